# Part of the install of the kit (see CMakeLists.txt beside it): writes
# padagent-sandbox and the manual pages with the paths of this install and
# installs them with the changelog, compressed as Debian keeps them.

set(staging "${PAD_BINARY_DIR}/configured-devkit")
file(MAKE_DIRECTORY "${staging}")

set(version "${PAD_VERSION}")
set(kit_dir "${CMAKE_INSTALL_PREFIX}/${PAD_DEVKIT_PRIVATE_DIR}")
set(kit_doc_dir "${CMAKE_INSTALL_PREFIX}/${PAD_DEVKIT_DOC_DIR}")
set(bin_dir "${CMAKE_INSTALL_PREFIX}/${PAD_BINDIR}")

include("${PAD_SOURCE_DIR}/InstallSteps.cmake")

set(SANDBOX_AGENT "${CMAKE_INSTALL_PREFIX}/${PAD_PRIVATE_DIR}/padagent")
set(SANDBOX_PRELOAD "${kit_dir}/libvirtualpad.so")
set(SANDBOX_FINGERPRINT_MODULE "${kit_dir}/NorqFiveInch.dll")
set(SANDBOX_VPADCTL "${bin_dir}/vpadctl")
set(SANDBOX_PADHOST "${bin_dir}/padhost")
set(SANDBOX_DOC "${kit_doc_dir}/virtual-pad.md")
configure_file("${PAD_SANDBOX}" "${staging}/padagent-sandbox" @ONLY)
file(INSTALL "${staging}/padagent-sandbox" DESTINATION "${bin_dir}"
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install_manual_pages("${staging}" padagent-sandbox vpadctl)
install_changelog("${staging}" "${kit_doc_dir}")
