# Cross-compiles the frei0r plug-in and its loader test for 64-bit Windows with Debian's
# mingw-w64, as 64-bit frei0r hosts (ffmpeg, Kdenlive and Shotcut for Windows) load it.
# The posix thread model gives std::mutex; everything links statically, so only system
# DLLs are imported. Tests run under 64-bit Wine, in a prefix of their own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
# scripts/wine-run and scripts/with-wine read it from the cache: a 64-bit prefix.
set(TOLVANE_WINEARCH win64 CACHE STRING "The Wine prefix architecture the tests need")
