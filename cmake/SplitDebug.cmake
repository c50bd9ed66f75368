# The Windows exes ship stripped; their debug information is kept beside them
# (NAME.exe.debug, named in the exe's .gnu_debuglink, which gdb follows).
function(tavo_split_debug target)
  if(NOT WIN32 OR NOT CMAKE_OBJCOPY)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "$<TARGET_FILE_NAME:${target}>" "$<TARGET_FILE_NAME:${target}>.debug"
    COMMAND "${CMAKE_OBJCOPY}" --strip-all "--add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug"
            "$<TARGET_FILE_NAME:${target}>"
    WORKING_DIRECTORY "$<TARGET_FILE_DIR:${target}>"
    COMMENT "Stripping $<TARGET_FILE_NAME:${target}>; debug information in $<TARGET_FILE_NAME:${target}>.debug"
    VERBATIM)
endfunction()
