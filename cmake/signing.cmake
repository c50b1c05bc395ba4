# Authenticode signing of the Windows builds. A maker configures and builds
# with SETUP_SIGN_CERT and SETUP_SIGN_KEY naming PEM files (certificate chain,
# unencrypted key); optionally SETUP_SIGN_TIMESTAMP_URL names a time-stamping
# server. Without both files nothing is signed and the build is unchanged.
set(SETUP_SIGN_CERT "$ENV{SETUP_SIGN_CERT}")
set(SETUP_SIGN_KEY "$ENV{SETUP_SIGN_KEY}")
set(SETUP_SIGN_TIMESTAMP_URL "$ENV{SETUP_SIGN_TIMESTAMP_URL}")
set(SETUP_SIGNING OFF)
if(SETUP_SIGN_CERT AND SETUP_SIGN_KEY)
  foreach(file IN ITEMS ${SETUP_SIGN_CERT} ${SETUP_SIGN_KEY})
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "signing file ${file} does not exist")
    endif()
  endforeach()
  find_program(OSSLSIGNCODE_TOOL osslsigncode REQUIRED)
  set(SETUP_SIGNING ON)
  message(STATUS "Signing with ${SETUP_SIGN_CERT}")
elseif(SETUP_SIGN_CERT OR SETUP_SIGN_KEY)
  message(FATAL_ERROR "SETUP_SIGN_CERT and SETUP_SIGN_KEY go together")
endif()

# The signing time is the build date, as elsewhere, so a signed build is as
# reproducible as an unsigned one (unless a time-stamping server is asked).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(SETUP_SIGN_TIME $ENV{SOURCE_DATE_EPOCH})
else()
  set(SETUP_SIGN_TIME 1704067200)  # 2024-01-01, the package's default date
endif()

# The command lines that sign `in` (a PE image or a package) into `out` with
# SHA-256; empty when not signing. The result goes to the caller's out_var.
function(signing_commands out_var in out)
  if(NOT SETUP_SIGNING)
    set(${out_var} "" PARENT_SCOPE)
    return()
  endif()
  set(stamp)
  if(SETUP_SIGN_TIMESTAMP_URL)
    set(stamp -ts ${SETUP_SIGN_TIMESTAMP_URL})
  endif()
  set(${out_var}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${out}
    COMMAND ${OSSLSIGNCODE_TOOL} sign -certs ${SETUP_SIGN_CERT} -key ${SETUP_SIGN_KEY}
            -h sha256 -n "RAVILINK Serial Emulation Driver Setup" -time ${SETUP_SIGN_TIME} ${stamp}
            -in ${in} -out ${out}
    PARENT_SCOPE)
endfunction()
