# Debian's Python with numpy and pandas, the tools users read the exports with.
# The first python3 on a PATH may be another one without them, so only
# /usr/bin is searched. Sets QSM_DEBIAN_PYTHON or stops the configure.
find_program(QSM_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
execute_process(COMMAND ${QSM_DEBIAN_PYTHON} -c "import numpy, pandas"
                RESULT_VARIABLE qsm_python_modules OUTPUT_QUIET ERROR_QUIET)
if(NOT QSM_DEBIAN_PYTHON OR NOT qsm_python_modules EQUAL 0)
  message(FATAL_ERROR "the export tests need Debian's Python with numpy and pandas: "
                      "apt-get install python3-numpy python3-pandas")
endif()
