# PADAGENT_SANITIZE=ON builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (scripts/test-sanitized.sh uses it). Tests that
# preload a library into a sanitized child put the sanitizer runtime first in
# LD_PRELOAD: SANITIZER_RUNTIME names it. Every test's reports are named
# after the test and the program that wrote them (pad_name_sanitizer_reports).
option(PADAGENT_SANITIZE "Build with -fsanitize=address,undefined" OFF)
if(PADAGENT_SANITIZE)
  set(sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${sanitizer_flags})
  add_link_options(${sanitizer_flags})
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE sanitizer_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(sanitizer_runtime "${sanitizer_runtime}" REALPATH)
  add_compile_definitions(SANITIZER_RUNTIME="${sanitizer_runtime}")
  # Libraries stay loaded until the leak check, so that every report names
  # the library it came from (cmake/sanitizer/KeepLibrariesLoaded.c).
  add_library(keep_libraries_loaded OBJECT ${CMAKE_CURRENT_LIST_DIR}/sanitizer/KeepLibrariesLoaded.c)
  link_libraries("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:keep_libraries_loaded>")
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:LINKER:--export-dynamic-symbol=dlclose>")
endif()

# Sends the sanitizer reports of the tests named, and of every process they
# start, to sanitizer-reports/<test>.asan.<program>.<pid> (and .ubsan.) in the
# build tree, so that a report says where it came from. Nothing without
# PADAGENT_SANITIZE.
function(pad_name_sanitizer_reports)
  if(NOT PADAGENT_SANITIZE)
    return()
  endif()
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/sanitizer-reports)
  foreach(test ${ARGN})
    set(prefix ${CMAKE_BINARY_DIR}/sanitizer-reports/${test})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
      "ASAN_OPTIONS=string_append::log_path=${prefix}.asan:log_exe_name=1"
      "UBSAN_OPTIONS=string_append::log_path=${prefix}.ubsan:log_exe_name=1")
  endforeach()
endfunction()
