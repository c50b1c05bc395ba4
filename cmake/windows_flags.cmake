# Compile and link flags of the Windows builds.
#
# Small: the program needs no exceptions or run-time type information, so
# libstdc++'s exception machinery, demangler and verbose terminate handler stay
# out (src/platform/windows/cxx_runtime.cpp stands in for the few helpers the
# headers still call). Link-time optimisation across the static layer
# libraries; no unwind tables on i686, where nothing unwinds.
#
# Reproducible: no time stamp in the PE header, no build folder in any string.
set(WINDOWS_DEFINES UNICODE _UNICODE)
set(WINDOWS_COMPILE_FLAGS
  -Os -ffunction-sections -fdata-sections -Wall -Wextra
  -fno-exceptions -fno-rtti -flto
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.
  -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  list(APPEND WINDOWS_COMPILE_FLAGS -fno-asynchronous-unwind-tables -fno-unwind-tables)
endif()
set(WINDOWS_LINK_FLAGS
  -static -s -Os -flto ${WINDOWS_COMPILE_FLAGS}
  -Wl,--gc-sections -Wl,--no-insert-timestamp)
