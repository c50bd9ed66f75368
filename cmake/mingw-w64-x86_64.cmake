# Cross-build for 64-bit Windows with Debian's MinGW-w64 (posix threads): a
# test build only (test-all.sh), which keeps the code right for 64-bit
# Windows; the exes that ship are 32-bit (mingw-w64-i686.cmake).
# Tests run under wine through CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
set(TAVO_WINE_NAMES wine wine64)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake")
