# pad_add_agent_library(<name> SOURCES file... [PUBLIC target...] [PRIVATE target...])
#
# One folder of agent/ as a static library: its headers are its interface
# (the folder is the public include path), moc runs on its sources, and what
# it links decides what its users may see.
function(pad_add_agent_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()
