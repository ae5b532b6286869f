# Runs the program once on the example data, in a fresh copy under the build folder.
# Called as: cmake -DPROGRAM=... -DEXAMPLES=... -DRUN_DIR=... -P run-example.cmake
file(REMOVE_RECURSE "${RUN_DIR}")
file(COPY "${EXAMPLES}/" DESTINATION "${RUN_DIR}" PATTERN "README.md" EXCLUDE)
execute_process(COMMAND "${PROGRAM}" WORKING_DIRECTORY "${RUN_DIR}" INPUT_FILE /dev/null
                RESULT_VARIABLE status)
message("\nExit status ${status}. The results are in ${RUN_DIR}:")
file(GLOB results RELATIVE "${RUN_DIR}" "${RUN_DIR}/*")
foreach(name ${results})
  message("  ${name}")
endforeach()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the example run failed")
endif()
