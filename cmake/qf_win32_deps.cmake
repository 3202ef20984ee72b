# The win32 build's libssh2, libssl and libcrypto (OpenSSL 3): static libraries
# cross-built from Debian's source packages by tools/build-win32-deps.sh (which
# tools/setup.sh runs) and kept in its cache. They link into QuorinFTP.dll.
#
# The prefix is the script's cache folder for its current version, asked of the
# script at every configure (it never builds then); QF_WIN32_DEPS names another
# prefix with the same layout (include/, lib/libssh2.a, lib/libssl.a, lib/libcrypto.a).
#
# Targets: qf_libssh2 (with libcrypto and the Winsock stubs behind it), qf_libssl
# (with libcrypto; the TLS engine of the platform layer).
set(QF_WIN32_DEPS "" CACHE PATH "Prefix of the cross-built libssh2 and libcrypto (empty: the cache of tools/build-win32-deps.sh)")
set(deps_script ${PROJECT_SOURCE_DIR}/tools/build-win32-deps.sh)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${deps_script})
if(QF_WIN32_DEPS)
  set(deps_prefix ${QF_WIN32_DEPS})
else()
  execute_process(COMMAND ${deps_script} --print-prefix
                  OUTPUT_VARIABLE deps_prefix RESULT_VARIABLE deps_rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT deps_rc EQUAL 0)
    message(FATAL_ERROR "The win32 build links libssh2 and libcrypto cross-built for it, "
      "and none are cached for this version of the build script: run "
      "tools/build-win32-deps.sh (tools/setup.sh does), or set QF_WIN32_DEPS.")
  endif()
endif()
foreach(f include/libssh2.h include/openssl/evp.h include/openssl/ssl.h lib/libssh2.a lib/libssl.a lib/libcrypto.a)
  if(NOT EXISTS ${deps_prefix}/${f})
    message(FATAL_ERROR "${deps_prefix} has no ${f}: not a prefix of tools/build-win32-deps.sh")
  endif()
endforeach()
message(STATUS "win32 libssh2 and libcrypto: ${deps_prefix}")

add_library(qf_libcrypto STATIC IMPORTED GLOBAL)
# System libraries libcrypto calls into (all on the DLL's allowed list): the
# random source (advapi32) and the service check of its error output (user32).
set_target_properties(qf_libcrypto PROPERTIES
  IMPORTED_LOCATION ${deps_prefix}/lib/libcrypto.a
  INTERFACE_INCLUDE_DIRECTORIES ${deps_prefix}/include
  INTERFACE_LINK_LIBRARIES "advapi32;user32;kernel32")

add_library(qf_libssl STATIC IMPORTED GLOBAL)
set_target_properties(qf_libssl PROPERTIES
  IMPORTED_LOCATION ${deps_prefix}/lib/libssl.a
  INTERFACE_INCLUDE_DIRECTORIES ${deps_prefix}/include
  INTERFACE_LINK_LIBRARIES "qf_libcrypto")

# libssh2's renamed Winsock references, resolved inside the module that links it.
add_library(qf_libssh2_winsock_stubs STATIC
  ${PROJECT_SOURCE_DIR}/src/platform/win32/libssh2/libssh2_winsock_stubs.cpp)

add_library(qf_libssh2 STATIC IMPORTED GLOBAL)
set_target_properties(qf_libssh2 PROPERTIES
  IMPORTED_LOCATION ${deps_prefix}/lib/libssh2.a
  INTERFACE_INCLUDE_DIRECTORIES ${deps_prefix}/include
  INTERFACE_LINK_LIBRARIES "qf_libcrypto;qf_libssh2_winsock_stubs")
