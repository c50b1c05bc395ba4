# The program's resources are compiled once into a .res file. The Windows builds
# link it (converted to COFF); the native build hands the very same bytes to the
# simulated platform, so string tables and version blocks are tested as shipped.
function(compile_setup_resources out_var)
  if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(windres ${CMAKE_RC_COMPILER})
  else()
    find_program(WINDRES_TOOL NAMES x86_64-w64-mingw32-windres i686-w64-mingw32-windres REQUIRED)
    set(windres ${WINDRES_TOOL})
  endif()
  set(res ${CMAKE_BINARY_DIR}/setup.res)
  file(GLOB rc_inputs CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/resources/*.rc
    ${CMAKE_SOURCE_DIR}/resources/*.manifest
    ${CMAKE_SOURCE_DIR}/resources/*.ico)
  add_custom_command(OUTPUT ${res}
    COMMAND ${windres} -c 65001 -I ${CMAKE_SOURCE_DIR}/resources
            -i ${CMAKE_SOURCE_DIR}/resources/setup.rc -O res -o ${res}
    DEPENDS ${rc_inputs}
    COMMENT "Compiling the program's resources"
    VERBATIM)
  set(${out_var} ${res} PARENT_SCOPE)
  if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(obj ${CMAKE_BINARY_DIR}/setup_res.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${windres} -i ${res} -o ${obj}
      DEPENDS ${res}
      VERBATIM)
    set(${out_var}_OBJ ${obj} PARENT_SCOPE)
  endif()
endfunction()
