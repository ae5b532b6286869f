# Runs the program once on the example data, in a fresh copy under the build folder.
# Called as: cmake -DPROGRAM=... -DEXAMPLES=... -DRUN_DIR=... -P run-example.cmake
file(REMOVE_RECURSE "${RUN_DIR}")
file(COPY "${EXAMPLES}/" DESTINATION "${RUN_DIR}" PATTERN "README.md" EXCLUDE)
# With the names and the summary page: the page is what a person opens first.
execute_process(COMMAND "${PROGRAM}" --names names.txt --html WORKING_DIRECTORY "${RUN_DIR}" INPUT_FILE /dev/null
                RESULT_VARIABLE status)
message("\nExit status ${status}. The results are in ${RUN_DIR}; open QSM_R_benzenes.html in a browser:")
file(GLOB results RELATIVE "${RUN_DIR}" "${RUN_DIR}/*")
foreach(name ${results})
  message("  ${name}")
endforeach()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the example run failed")
endif()
