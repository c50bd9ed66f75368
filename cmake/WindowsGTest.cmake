# GoogleTest for the Windows cross build: Debian ships no MinGW build of it,
# only its sources, so it is built here with the rest.
set(TAVO_GTEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources for the cross build")
if(NOT EXISTS "${TAVO_GTEST_SOURCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "GoogleTest sources not found at ${TAVO_GTEST_SOURCE_DIR} (Debian package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory("${TAVO_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
foreach(lib gtest gtest_main gmock gmock_main)
  # Its sources and headers are not ours to keep warning-clean.
  if(NOT lib STREQUAL gtest_main)
    set_property(TARGET ${lib} PROPERTY COMPILE_OPTIONS "")
  endif()
  get_target_property(_dirs ${lib} INTERFACE_INCLUDE_DIRECTORIES)
  set_property(TARGET ${lib} PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${_dirs}")
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()
# Our main() instead of GoogleTest's, in its gtest_main: it waits for the
# thread GoogleTest starts before any test runs (the source says why).
set_property(TARGET gtest_main PROPERTY SOURCES "${CMAKE_SOURCE_DIR}/tests/windows/gtest_main.cpp"
                                                "${CMAKE_SOURCE_DIR}/tests/windows/gtest_thread.cpp")
target_include_directories(gtest_main PUBLIC "${CMAKE_SOURCE_DIR}/tests/windows")

# ctest lists each test program's tests by running it under wine, with a short
# time limit: make the build's wine prefix now, not on the first listing.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  message(STATUS "Preparing the wine prefix for the tests")
  execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} cmd /c exit
                  RESULT_VARIABLE _wine_result OUTPUT_QUIET ERROR_QUIET TIMEOUT 300)
  if(NOT _wine_result EQUAL 0)
    message(WARNING "wine did not start (${_wine_result}): the tests will not run")
  endif()
endif()

# Listing a program's tests starts it under wine, which on a busy machine takes
# longer than the 5 seconds gtest_discover_tests allows by default.
function(gtest_discover_tests target)
  _gtest_discover_tests(${target} ${ARGN} DISCOVERY_TIMEOUT 120)
endfunction()
