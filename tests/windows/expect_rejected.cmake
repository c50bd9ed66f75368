# Runs check_imports.cmake (same -D arguments) and fails unless it fails too,
# naming each of EXPECT ("|"-separated): a checker that passes everything
# would otherwise go unnoticed.
cmake_minimum_required(VERSION 3.22)
execute_process(COMMAND "${CMAKE_COMMAND}" -DOBJDUMP=${OBJDUMP} -DEXE=${EXE} -DSUBSYSTEM=${SUBSYSTEM} -DLIST=${LIST}
                        -P "${CMAKE_CURRENT_LIST_DIR}/check_imports.cmake"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result EQUAL 0)
  message(FATAL_ERROR "check_imports.cmake passed ${EXE}:\n${out}")
endif()
string(REPLACE "|" ";" EXPECT "${EXPECT}")
foreach(text IN LISTS EXPECT)
  string(FIND "${out}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "check_imports.cmake did not say \"${text}\":\n${out}")
  endif()
endforeach()
message(STATUS "rejected, naming each problem:\n${out}")
