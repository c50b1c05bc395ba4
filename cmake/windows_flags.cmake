# Compile and link flags of the Windows builds.
#
# Small: the program needs no exceptions or run-time type information, so
# libstdc++'s exception machinery, demangler and verbose terminate handler stay
# out (src/platform/windows/cxx_runtime.cpp stands in for the few helpers the
# headers still call). Link-time optimisation across the static layer
# libraries; no unwind tables on i686, where nothing unwinds, and none of
# libgcc's either (windows_sections.ld). -Oz: 288 B less code than -Os.
# No -ffunction-sections or -fdata-sections: link-time optimisation already
# drops what nothing uses, while a section per function pads each to 4 bytes
# and mingw-w64 puts each zero variable in a .data$ section (a .data block
# of its own).
#
# Reproducible: no time stamp in the PE header, no build folder in any string.
set(WINDOWS_DEFINES UNICODE _UNICODE)
# Benchmark builds only (bench/first_window.py): each step's time, see
# src/sys/step_trace.h.
option(SETUP_STEP_TRACE "Write each step's time to the file named by %SETUP_STEP_TRACE%" OFF)
if(SETUP_STEP_TRACE)
  list(APPEND WINDOWS_DEFINES SETUP_STEP_TRACE)
endif()
set(WINDOWS_COMPILE_FLAGS
  -Oz -Wall -Wextra
  -fno-exceptions -fno-rtti -flto
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.
  -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  # 32-bit Windows promises a 4-byte aligned stack and the program keeps no
  # data that needs more, so no call site pads the stack to 16; no frame
  # pointer either. Together 720 B of code.
  list(APPEND WINDOWS_COMPILE_FLAGS -fno-asynchronous-unwind-tables -fno-unwind-tables
       -mpreferred-stack-boundary=2 -fomit-frame-pointer)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows_sections.ld.in ${CMAKE_BINARY_DIR}/windows_sections.ld @ONLY)
set(WINDOWS_LINK_FLAGS
  -static -s -Oz -flto ${WINDOWS_COMPILE_FLAGS}
  -Wl,--gc-sections -Wl,--no-insert-timestamp
  -Wl,-T,${CMAKE_BINARY_DIR}/windows_sections.ld)

# The program's own entry point (src/app/main.cpp) replaces the C runtime's
# start-up code. The compiler driver takes its start files from the folder given
# with -B first, so that folder holds the entry point as crt2u.o and empty
# stand-ins for crtbegin.o and crtend.o (they only register unwind tables that
# nothing reads). Linking with -nostartfiles instead crashes binutils 2.40's ld
# under the LTO plugin. The entry object stays out of link-time optimisation:
# a start file is an ordinary object. Both presets use these file names
# (`gcc -dumpspecs`, *startfile with -municode).
function(add_setup_start_files target)
  set(dir ${CMAKE_BINARY_DIR}/start_files)
  add_library(${target}_entry OBJECT ${CMAKE_SOURCE_DIR}/src/app/main.cpp)
  target_include_directories(${target}_entry PRIVATE ${LAYER_INCLUDE_ROOT_app})
  target_compile_definitions(${target}_entry PRIVATE ${WINDOWS_DEFINES})
  target_compile_options(${target}_entry PRIVATE ${WINDOWS_COMPILE_FLAGS} -fno-lto)
  file(WRITE ${dir}/empty.c "")
  add_custom_command(OUTPUT ${dir}/crt2u.o ${dir}/crtbegin.o ${dir}/crtend.o
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_OBJECTS:${target}_entry> ${dir}/crt2u.o
    COMMAND ${CMAKE_C_COMPILER} -c ${dir}/empty.c -o ${dir}/crtbegin.o
    COMMAND ${CMAKE_COMMAND} -E copy ${dir}/crtbegin.o ${dir}/crtend.o
    DEPENDS $<TARGET_OBJECTS:${target}_entry>
    VERBATIM)
  add_custom_target(${target} DEPENDS ${dir}/crt2u.o ${dir}/crtbegin.o ${dir}/crtend.o)
  set(SETUP_START_FILES_DIR ${dir} PARENT_SCOPE)
endfunction()
