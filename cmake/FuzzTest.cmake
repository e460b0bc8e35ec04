# pad_add_fuzz_test(<name> FUZZER <executable> OF <target>...
#                   [SEEDS <program>] [ENVIRONMENT VAR=value...] [OPTIONS libFuzzer option...])
#
# A libFuzzer target in the fuzz/ folder beside the calling CMakeLists.txt,
# built on its own with clang (the main build uses g++) from the sources of
# the targets named after OF, and run for a bounded time by
# tests/support/run_fuzz.sh. SEEDS names a program that writes the first
# corpus. Slow, so it exists only for the configuration Fuzz:
#   ctest -C Fuzz -L fuzz
function(pad_add_fuzz_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "FUZZER;SEEDS" "OF;ENVIRONMENT;OPTIONS")
  set(sources_file ${CMAKE_CURRENT_BINARY_DIR}/fuzz-sources.cmake)
  pad_write_source_list(${sources_file} FUZZ ${ARG_OF})
  set(seeds)
  if(ARG_SEEDS)
    set(seeds --seeds=$<TARGET_FILE:${ARG_SEEDS}>)
  endif()
  add_test(NAME ${name} CONFIGURATIONS Fuzz
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/run_fuzz.sh ${CMAKE_CURRENT_SOURCE_DIR}/fuzz
            ${CMAKE_CURRENT_BINARY_DIR}/fuzz ${sources_file} ${ARG_FUZZER} ${seeds} ${ARG_OPTIONS})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 900 ENVIRONMENT "${ARG_ENVIRONMENT}")
endfunction()

# pad_write_source_list(<file> <prefix> <target>...)
#
# Writes <prefix>_SOURCES and <prefix>_INCLUDE_DIRS, taken from the targets
# themselves, into <file>, for the fuzzer's own build that compiles the same
# code: a source added to a target reaches it unasked.
function(pad_write_source_list file prefix)
  set(all_sources)
  set(all_includes)
  foreach(target ${ARGN})
    # A header-only target has no sources, only its include path.
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
      set(sources)
    endif()
    get_target_property(folder ${target} SOURCE_DIR)
    foreach(source ${sources})
      if(IS_ABSOLUTE ${source})
        list(APPEND all_sources ${source})
      else()
        list(APPEND all_sources ${folder}/${source})
      endif()
    endforeach()
    get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
    if(includes)
      list(APPEND all_includes ${includes})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES all_includes)
  file(GENERATE OUTPUT ${file} CONTENT
    "set(${prefix}_SOURCES \"${all_sources}\")\nset(${prefix}_INCLUDE_DIRS \"${all_includes}\")\n")
endfunction()
