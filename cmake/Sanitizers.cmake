# PADAGENT_SANITIZE=ON builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (scripts/test-sanitized.sh uses it). Tests that
# preload a library into a sanitized child put the sanitizer runtime first in
# LD_PRELOAD: SANITIZER_RUNTIME names it.
option(PADAGENT_SANITIZE "Build with -fsanitize=address,undefined" OFF)
if(PADAGENT_SANITIZE)
  set(sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${sanitizer_flags})
  add_link_options(${sanitizer_flags})
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE sanitizer_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(sanitizer_runtime "${sanitizer_runtime}" REALPATH)
  add_compile_definitions(SANITIZER_RUNTIME="${sanitizer_runtime}")
endif()
