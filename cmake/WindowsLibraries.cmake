# zlib and minizip for a Windows build made on Debian with MinGW-w64
# (cmake/MinGW-w64.cmake): zlib is libz-mingw-w64-dev's, linked statically;
# minizip is compiled here from Debian's own source package of the version the
# Linux build uses, which scripts/setup.sh unpacks.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

execute_process(COMMAND dpkg-query -W -f=\${Version} libminizip-dev
  OUTPUT_VARIABLE linux_minizip_version RESULT_VARIABLE query_status ERROR_QUIET)
if(NOT query_status EQUAL 0)
  message(FATAL_ERROR "libminizip-dev is not installed, so the minizip version for Windows is unknown: bash scripts/setup.sh")
endif()
set(PADAGENT_MINIZIP_SOURCE /usr/local/src/debian-minizip/${linux_minizip_version}
  CACHE PATH "Debian's minizip source, the version of the Linux build")
if(NOT EXISTS ${PADAGENT_MINIZIP_SOURCE}/unzip.c)
  message(FATAL_ERROR "no minizip ${linux_minizip_version} source in ${PADAGENT_MINIZIP_SOURCE}: bash scripts/setup.sh")
endif()

# Only the reading half: updfinish writes no archives.
add_library(minizip STATIC ${PADAGENT_MINIZIP_SOURCE}/ioapi.c ${PADAGENT_MINIZIP_SOURCE}/unzip.c)
target_include_directories(minizip SYSTEM PUBLIC ${PADAGENT_MINIZIP_SOURCE})
target_link_libraries(minizip PUBLIC ZLIB::ZLIB)
# Debian's code, built as Debian builds it: not held to this project's warnings.
set_target_properties(minizip PROPERTIES PADAGENT_FOREIGN ON)
add_library(minizip::minizip ALIAS minizip)
message(STATUS "minizip ${linux_minizip_version} for Windows from ${PADAGENT_MINIZIP_SOURCE}")
