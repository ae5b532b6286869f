# GoogleTest built from Debian's sources (package googletest) with the cross
# compiler, for a build whose test programs cannot link the host's libraries.
# Included right after project() by the Windows toolchain file. The tests'
# find_package(GTest) is redirected here, so they link the targets built below.
if(DEFINED QSM_TESTS AND NOT QSM_TESTS)
  return()
endif()

include(FetchContent)

set(QSM_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for the target")
if(NOT EXISTS ${QSM_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${QSM_GOOGLETEST_SOURCE} (apt-get install googletest)")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)

FetchContent_Declare(GTest SOURCE_DIR ${QSM_GOOGLETEST_SOURCE} OVERRIDE_FIND_PACKAGE)
FetchContent_MakeAvailable(GTest)
