# The steps both packages' install scripts take with the files they write:
# manual pages and the changelog compressed as Debian keeps them, every file
# readable by all and writable by root alone.

function(compress file)
  execute_process(COMMAND gzip -9 -n -f "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${file}")
  endif()
endfunction()

function(install_readable file destination)
  file(INSTALL "${file}" DESTINATION "${destination}"
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

# The pages in man/, written with the calling script's variables.
function(install_manual_pages staging)
  foreach(page ${ARGN})
    configure_file("${PAD_SOURCE_DIR}/man/${page}.1" "${staging}/${page}.1" @ONLY)
    compress("${staging}/${page}.1")
    install_readable("${staging}/${page}.1.gz" "${CMAKE_INSTALL_PREFIX}/${PAD_MANDIR}/man1")
  endforeach()
endfunction()

function(install_changelog staging destination)
  configure_file("${PAD_BINARY_DIR}/changelog.Debian" "${staging}/changelog.Debian" COPYONLY)
  compress("${staging}/changelog.Debian")
  install_readable("${staging}/changelog.Debian.gz" "${destination}")
endfunction()
