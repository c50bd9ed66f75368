# Short fuzz runs as tests: the fuzz targets are built in a separate clang
# build of this tree (sanitizers need the whole engine instrumented), then each
# runs for a little while over the seeds and the kept regression inputs.
option(TAVO_FUZZ_SMOKE "Run each fuzz target briefly as a test (needs clang)" OFF)
set(TAVO_FUZZ_SECONDS 30 CACHE STRING "Seconds each fuzz smoke run lasts")
set(TAVO_FUZZ_WRITE_SECONDS 8 CACHE STRING "Seconds the write-path fuzz smoke run lasts")
find_program(TAVO_CLANGXX NAMES clang++ clang++-14)
if(NOT TAVO_FUZZ_SMOKE OR NOT TAVO_CLANGXX)
  message(STATUS "Fuzz smoke runs: off (no clang++ or TAVO_FUZZ_SMOKE=OFF)")
  return()
endif()

include(ExternalProject)
set(fuzz_bin "${CMAKE_BINARY_DIR}/fuzz-build")
ExternalProject_Add(fuzzers
  SOURCE_DIR "${CMAKE_SOURCE_DIR}"
  BINARY_DIR "${fuzz_bin}"
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${TAVO_CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
             -DTAVO_BUILD_FUZZ=ON -DTAVO_BUILD_APP=OFF -DTAVO_BUILD_TESTS=OFF -DTAVO_BUILD_BENCH=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build "${fuzz_bin}" --target jet_open_fuzz jet_write_fuzz sql_parser_fuzz
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)

# `ctest -R fuzz_` alone must work too, so building the targets is a test the
# smoke runs require (a no-op when the build already made them).
add_test(NAME fuzz_build COMMAND ${CMAKE_COMMAND} --build "${CMAKE_BINARY_DIR}" --target fuzzers)
set_tests_properties(fuzz_build PROPERTIES FIXTURES_SETUP fuzz_targets TIMEOUT 1800)

set(work "${CMAKE_BINARY_DIR}/fuzz-work")
set(open_seeds "${CMAKE_SOURCE_DIR}/fuzz/regressions/open")
if(EXISTS "${TAVO_CORPUS_DIR}")
  list(APPEND open_seeds "${TAVO_CORPUS_DIR}")
endif()
# Each run starts from the seeds again: what a run adds is not kept, so the
# work folder does not grow from run to run.
add_test(NAME fuzz_clean COMMAND ${CMAKE_COMMAND} -E rm -rf "${work}")
add_test(NAME fuzz_work COMMAND ${CMAKE_COMMAND} -E make_directory "${work}/open" "${work}/sql" "${work}/write")
set_tests_properties(fuzz_clean PROPERTIES FIXTURES_SETUP fuzz_targets)
set_tests_properties(fuzz_work PROPERTIES FIXTURES_SETUP fuzz_targets DEPENDS fuzz_clean)
add_test(NAME fuzz_open_smoke
  COMMAND "${fuzz_bin}/fuzz/jet_open_fuzz" -max_total_time=${TAVO_FUZZ_SECONDS} -timeout=20 -rss_limit_mb=2048
          -max_len=4194304 -dict=${CMAKE_SOURCE_DIR}/fuzz/jet.dict "${work}/open" ${open_seeds})
# Seeds: the corpus files as they are, else the sample files (slow: whole files).
# A whole file takes seconds under the sanitizers on a slow machine, hence the
# long per-input timeout: a smoke run is not the place to hunt slow inputs.
set(write_seeds "${CMAKE_SOURCE_DIR}/fuzz/regressions/write")
if(EXISTS "${TAVO_CORPUS_DIR}")
  list(APPEND write_seeds "${TAVO_CORPUS_DIR}")
else()
  list(APPEND write_seeds "${CMAKE_SOURCE_DIR}/tests/data")
endif()
add_test(NAME fuzz_write_smoke
  COMMAND "${fuzz_bin}/fuzz/jet_write_fuzz" -max_total_time=${TAVO_FUZZ_WRITE_SECONDS} -timeout=120 -rss_limit_mb=2048
          -max_len=3500000 -entropic=0 "${work}/write" ${write_seeds})
add_test(NAME fuzz_sql_smoke
  COMMAND "${fuzz_bin}/fuzz/sql_parser_fuzz" -max_total_time=${TAVO_FUZZ_SECONDS} -timeout=10
          -dict=${CMAKE_SOURCE_DIR}/fuzz/sql.dict
          "${work}/sql" "${CMAKE_SOURCE_DIR}/fuzz/regressions/sql" "${CMAKE_SOURCE_DIR}/fuzz/seeds/sql")
set_tests_properties(fuzz_open_smoke fuzz_write_smoke fuzz_sql_smoke PROPERTIES FIXTURES_REQUIRED fuzz_targets)
