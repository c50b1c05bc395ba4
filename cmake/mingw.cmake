# Cross build for Windows with mingw-w64. SETUP_MINGW_ARCH picks the target
# (the presets set it): i686 for the shipping program, x86_64 for the build
# Wine runs here.
if(NOT SETUP_MINGW_ARCH MATCHES "^(i686|x86_64)$")
  message(FATAL_ERROR "SETUP_MINGW_ARCH must be i686 or x86_64, not '${SETUP_MINGW_ARCH}'")
endif()
# The compiler checks read this file again in projects of their own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SETUP_MINGW_ARCH)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${SETUP_MINGW_ARCH})
set(MINGW_PREFIX ${SETUP_MINGW_ARCH}-w64-mingw32)
# The win32 thread model: the posix one links winpthreads, whose imports
# (GetTickCount64, AddVectoredExceptionHandler) keep the program from loading
# on Windows 2000, XP and Server 2003.
find_program(CMAKE_C_COMPILER NAMES ${MINGW_PREFIX}-gcc-win32 REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${MINGW_PREFIX}-g++-win32 REQUIRED)
# The gcc-ar wrappers load the LTO plugin, so static layer libraries keep
# their intermediate code for the link.
find_program(CMAKE_AR NAMES ${MINGW_PREFIX}-gcc-ar-win32 REQUIRED)
find_program(CMAKE_RANLIB NAMES ${MINGW_PREFIX}-gcc-ranlib-win32 REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${MINGW_PREFIX}-windres REQUIRED)
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
