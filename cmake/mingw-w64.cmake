# Cross build of ankieta.exe for 64-bit Windows with MinGW-w64 on Linux:
#   cmake --preset windows   (CMakePresets.json; the build lands in build/windows)
#
# The posix thread model gives the standard library its full std::thread and
# std::mutex; the program links statically (see the top CMakeLists.txt), so
# ankieta.exe needs no DLL beyond those of Windows itself.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ANKIETA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ANKIETA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ANKIETA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ANKIETA_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ANKIETA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime libraries of the compiler go into the executable.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest runs the Windows test binaries through Wine when it is installed
# (and lists the unit tests through it), their line ends made LF.
find_program(ANKIETA_WINE NAMES wine64 wine
             PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ANKIETA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh ${ANKIETA_WINE})
endif()
