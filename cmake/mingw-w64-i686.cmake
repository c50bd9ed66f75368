# Cross-build for Windows with Debian's MinGW-w64 (posix threads): 32-bit
# (PE32, i386), so the one exe runs on the laboratories' 32-bit Windows 7 and
# on 64-bit Windows alike.
# Tests run under wine through CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TOOLCHAIN_PREFIX i686-w64-mingw32)
# wine, not wine64: only Debian's wine32 runs a 32-bit program.
set(TAVO_WINE_NAMES wine)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake")
