# Part of the install (see CMakeLists.txt beside it): writes the manual pages,
# the desktop entries, the D-Bus service file, the changelog and the message contract with the paths
# of this install and installs them. Manual pages and the changelog are compressed, as Debian
# keeps them.

set(staging "${PAD_BINARY_DIR}/configured")
file(MAKE_DIRECTORY "${staging}")

set(version "${PAD_VERSION}")
set(private_dir "${CMAKE_INSTALL_PREFIX}/${PAD_PRIVATE_DIR}")
set(session_launcher "${private_dir}/padagent-session")
set(udev_rules_dir "${CMAKE_INSTALL_PREFIX}/${PAD_UDEV_RULES_DIR}")
set(doc_dir "${CMAKE_INSTALL_PREFIX}/${PAD_DOCDIR}")

include("${PAD_SOURCE_DIR}/InstallSteps.cmake")

install_manual_pages("${staging}" padagent padhost updfinish)

configure_file("${PAD_SOURCE_DIR}/desktop/padagent.desktop.in" "${staging}/padagent.desktop" @ONLY)
install_readable("${staging}/padagent.desktop" "${PAD_AUTOSTART_DIR}")
configure_file("${PAD_SOURCE_DIR}/desktop/padagent-console.desktop.in" "${staging}/padagent-console.desktop" @ONLY)
install_readable("${staging}/padagent-console.desktop" "${CMAKE_INSTALL_PREFIX}/${PAD_DATADIR}/applications")

if(PAD_DBUS_SERVICE)
  configure_file("${PAD_DBUS_SERVICE}" "${staging}/org.padagent.SigningPad1.service" @ONLY)
  install_readable("${staging}/org.padagent.SigningPad1.service" "${CMAKE_INSTALL_PREFIX}/${PAD_DATADIR}/dbus-1/services")
endif()

install_changelog("${staging}" "${CMAKE_INSTALL_PREFIX}/${PAD_DOCDIR}")

# The contract names the build tree's padhost; installed, it names the installed one.
file(READ "${PAD_CONTRACT}" contract)
string(REPLACE "build/bin/padhost" "${CMAKE_INSTALL_PREFIX}/${PAD_BINDIR}/padhost" contract "${contract}")
file(WRITE "${staging}/window-messages.md" "${contract}")
install_readable("${staging}/window-messages.md" "${CMAKE_INSTALL_PREFIX}/${PAD_DOCDIR}")
