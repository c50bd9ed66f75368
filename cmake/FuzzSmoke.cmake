# The fuzz targets as tests. They are built in a separate clang build of this
# tree (sanitizers need the whole engine instrumented). The default run gives
# each target its kept inputs (fuzz/regressions/<target>/) as files, so each
# runs once, under the sanitizers: quick and the same every time. The timed
# runs, which mutate the seeds for a while and find something only by chance,
# carry the label `fuzz`: `ctest -L fuzz` runs them, scripts/test-all.sh
# leaves them out (fuzz/README.md).
option(TAVO_FUZZ_SMOKE "Build the fuzz targets with sanitizers (needs clang): kept inputs replayed, timed runs under the label fuzz" OFF)
set(TAVO_FUZZ_SECONDS 30 CACHE STRING "Seconds each timed fuzz run (label fuzz) lasts")
set(TAVO_FUZZ_WRITE_SECONDS 8 CACHE STRING "Seconds the timed write-path fuzz run (label fuzz) lasts")
find_program(TAVO_CLANGXX NAMES clang++ clang++-14)
if(NOT TAVO_FUZZ_SMOKE OR NOT TAVO_CLANGXX)
  message(STATUS "Fuzz targets: off (no clang++ or TAVO_FUZZ_SMOKE=OFF)")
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

# `ctest -R fuzz_` or `ctest -L fuzz` alone must work too, so building the
# targets is a test the others require (a no-op when the build already made them).
add_test(NAME fuzz_build COMMAND ${CMAKE_COMMAND} --build "${CMAKE_BINARY_DIR}" --target fuzzers)
set_tests_properties(fuzz_build PROPERTIES FIXTURES_SETUP fuzz_targets TIMEOUT 1800)

set(targets open write sql)
set(exe_open jet_open_fuzz)
set(exe_write jet_write_fuzz)
set(exe_sql sql_parser_fuzz)

# Replay: libFuzzer runs each input it is given as a file once and stops at the
# first that fails. jet/tests/table/fuzz_regressions_test.cpp replays the same
# inputs without sanitizers, on every platform.
foreach(t IN LISTS targets)
  file(GLOB inputs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/fuzz/regressions/${t}/*")
  list(FILTER inputs EXCLUDE REGEX "/\\.[^/]*$")
  if(inputs)
    add_test(NAME fuzz_replay_${t} COMMAND "${fuzz_bin}/fuzz/${exe_${t}}" -timeout=60 -rss_limit_mb=2048 ${inputs})
    # A failing input is written again as an artifact: there, not in the build folder.
    set_tests_properties(fuzz_replay_${t} PROPERTIES FIXTURES_REQUIRED fuzz_targets WORKING_DIRECTORY "${fuzz_bin}")
  endif()
endforeach()

# Timed runs (label fuzz). Each starts from the seeds again: what a run adds is
# not kept, so the work folder does not grow from run to run.
set(work "${CMAKE_BINARY_DIR}/fuzz-work")
add_test(NAME fuzz_clean COMMAND ${CMAKE_COMMAND} -E rm -rf "${work}")
add_test(NAME fuzz_work COMMAND ${CMAKE_COMMAND} -E make_directory "${work}/open" "${work}/sql" "${work}/write")
set_tests_properties(fuzz_clean PROPERTIES FIXTURES_SETUP fuzz_work_dirs LABELS fuzz)
set_tests_properties(fuzz_work PROPERTIES FIXTURES_SETUP fuzz_work_dirs DEPENDS fuzz_clean LABELS fuzz)

set(open_seeds "${CMAKE_SOURCE_DIR}/fuzz/regressions/open")
if(EXISTS "${TAVO_CORPUS_DIR}")
  list(APPEND open_seeds "${TAVO_CORPUS_DIR}")
endif()
add_test(NAME fuzz_open_smoke
  COMMAND "${fuzz_bin}/fuzz/jet_open_fuzz" -max_total_time=${TAVO_FUZZ_SECONDS} -timeout=20 -rss_limit_mb=2048
          -max_len=4194304 -dict=${CMAKE_SOURCE_DIR}/fuzz/jet.dict "${work}/open" ${open_seeds})
# Seeds: the corpus files as they are, else the sample files (slow: whole files).
# A whole file takes seconds under the sanitizers on a slow machine, hence the
# long per-input timeout: a timed run is not the place to hunt slow inputs.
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
set_tests_properties(fuzz_open_smoke fuzz_write_smoke fuzz_sql_smoke PROPERTIES
  FIXTURES_REQUIRED "fuzz_targets;fuzz_work_dirs" LABELS fuzz)
