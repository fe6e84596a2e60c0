# Cross-compiling the Windows program (x86-64) with Debian's mingw-w64, posix thread
# model (std::thread, std::mutex over winpthreads). The runtime is linked in statically,
# so veskor.exe and the test programs need no DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VESKOR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VESKOR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VESKOR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VESKOR_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VESKOR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest runs the test programs through Wine when it is there, each in a Wine prefix of
# its own (scripts/with-wine.sh).
find_program(VESKOR_WINE NAMES wine64 wine)
if(VESKOR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR bash ${CMAKE_CURRENT_LIST_DIR}/../scripts/with-wine.sh ${VESKOR_WINE})
endif()

# GCC 12 warns falsely about overlapping copies inside libstdc++'s std::string when it
# inlines them at -O3 (GCC bug 105329); with warnings as errors that stops the build.
# <cmath> of mingw-w64 names M_PI and the like only on request, as the C runtime does on
# Windows; glibc names them by default.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict -D_USE_MATH_DEFINES")
