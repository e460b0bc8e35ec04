# pad_add_test(<suite> <TestName>
#              [SOURCES file...] [LIBRARIES target...]
#              [TIMEOUT seconds] [LABELS extra...] [ENVIRONMENT VAR=value...]
#              [RESOURCE_LOCK name] [DATA_FUNCTION function CASES row...]
#              [LAUNCHER command...])
#
# One QtTest executable per class, registered as <suite>.<TestName> with the
# suite as its label, so that `ctest -L <suite>` selects exactly that suite.
# SOURCES defaults to <TestName>.cpp. Tests run headless unless ENVIRONMENT
# says otherwise. With DATA_FUNCTION and CASES each data row runs in a process
# of its own, registered as <suite>.<TestName>.<row>. LAUNCHER runs the test
# through a command (dbus-run-session -- for a private bus).
function(pad_add_test suite name)
  cmake_parse_arguments(ARG "" "TIMEOUT;RESOURCE_LOCK;DATA_FUNCTION" "SOURCES;LIBRARIES;LABELS;ENVIRONMENT;CASES;LAUNCHER" ${ARGN})
  if(NOT ARG_SOURCES)
    set(ARG_SOURCES ${name}.cpp)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} Qt5::Test)

  set(tests)
  if(ARG_CASES)
    foreach(row ${ARG_CASES})
      add_test(NAME ${suite}.${name}.${row} COMMAND ${ARG_LAUNCHER} $<TARGET_FILE:${name}> ${ARG_DATA_FUNCTION}:${row})
      list(APPEND tests ${suite}.${name}.${row})
    endforeach()
  else()
    add_test(NAME ${suite}.${name} COMMAND ${ARG_LAUNCHER} $<TARGET_FILE:${name}>)
    list(APPEND tests ${suite}.${name})
  endif()
  set_tests_properties(${tests} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${suite};${ARG_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENVIRONMENT}")
  pad_name_sanitizer_reports(${tests})
  if(ARG_RESOURCE_LOCK)
    set_tests_properties(${tests} PROPERTIES RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
endfunction()
