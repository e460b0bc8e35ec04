# pad_warn_targets(<folder>)
#
# Gives every target built below <folder> the warnings as an option of its own
# (no global flag, so a target made elsewhere, such as a fuzzer's separate
# build, chooses for itself). Code of others (PADAGENT_FOREIGN) keeps its own.
function(pad_warn_targets folder)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(foreign ${target} PADAGENT_FOREIGN)
    if(foreign)
      continue()
    endif()
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${target} PRIVATE -Wall -Wextra)
    endif()
  endforeach()
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder ${subfolders})
    pad_warn_targets(${subfolder})
  endforeach()
endfunction()
