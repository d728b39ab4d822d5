# A fresh install of the build into PREFIX; of COMPONENT alone when given.
file(REMOVE_RECURSE ${PREFIX})
set(only "")
if(COMPONENT)
  set(only --component ${COMPONENT})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} ${only} OUTPUT_QUIET
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status})")
endif()
