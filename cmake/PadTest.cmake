# pad_add_test(<suite> <TestName>
#              [SOURCES file...] [LIBRARIES target...]
#              [TIMEOUT seconds] [LABELS extra...] [ENVIRONMENT VAR=value...])
#
# One QtTest executable per class, registered as <suite>.<TestName> with the
# suite as its label, so that `ctest -L <suite>` selects exactly that suite.
# SOURCES defaults to <TestName>.cpp. Tests run headless unless ENVIRONMENT
# says otherwise.
function(pad_add_test suite name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBRARIES;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_SOURCES)
    set(ARG_SOURCES ${name}.cpp)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} Qt5::Test)
  add_test(NAME ${suite}.${name} COMMAND ${name})
  set_tests_properties(${suite}.${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${suite};${ARG_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENVIRONMENT}")
endfunction()
