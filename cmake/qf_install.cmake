# What `cmake --install` puts where (GNUInstallDirs), the packages for users of the
# library (CMake's find_package and pkg-config), and CPack: a Debian package of the
# native build, a zip of the Windows build.
#
# Native tree (LIB: lib/<multiarch>):   Windows zip:
#   bin/quorinftp                         bin/QuorinFTP.dll, bin/quorinftp.exe
#   LIB/libQuorinFTP.so.<v>, .so.<M>, .so include/QuorinFTP.h
#   include/QuorinFTP.h                   lib/QuorinFTP.def, lib/libQuorinFTP.dll.a
#   LIB/cmake/QuorinFTP/*.cmake             (mingw), lib/QuorinFTP.lib (MSVC)
#   LIB/pkgconfig/quorinftp.pc            README.md, CHANGELOG.md, LICENSE, examples/
#   share/man/man1/quorinftp.1
#   share/doc/quorinftp/ README.md, CHANGELOG.md, copyright, examples/
include(CMakePackageConfigHelpers)

set(QF_DOC_FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set(QF_EXAMPLES_DIR ${PROJECT_SOURCE_DIR}/examples)

if(WIN32)
  set(qf_docdir .)
else()
  set(qf_docdir ${CMAKE_INSTALL_DOCDIR})
endif()

install(TARGETS quorinftp RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/QuorinFTP.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${QF_DOC_FILES} DESTINATION ${qf_docdir})
# The licence: LICENSE in the zip, Debian's copyright file in the package's docs.
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${qf_docdir})
else()
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${qf_docdir} RENAME copyright)
endif()
install(DIRECTORY ${QF_EXAMPLES_DIR}/ DESTINATION ${qf_docdir}/examples
        FILES_MATCHING PATTERN "*.ini" PATTERN "README.md")

if(WIN32)
  # The DLL beside the host, which loads it from its own folder.
  install(TARGETS QuorinFTP RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # Import libraries for programs that link the DLL instead of loading it by name.
  # RunFTP is stdcall and exported undecorated, while a caller's compiler asks for
  # _RunFTP@4: dlltool's --kill-at makes the import of _RunFTP@4 bind the export
  # RunFTP. mingw's ld and MSVC's link.exe both read this archive form; the copy
  # for MSVC bears the name its users look for.
  find_program(QF_DLLTOOL NAMES i686-w64-mingw32-dlltool dlltool REQUIRED)
  set(def ${PROJECT_SOURCE_DIR}/src/library/QuorinFTP-import.def)
  set(implib ${PROJECT_BINARY_DIR}/libQuorinFTP.dll.a)
  set(msvclib ${PROJECT_BINARY_DIR}/QuorinFTP.lib)
  add_custom_command(OUTPUT ${implib} ${msvclib}
    COMMAND ${QF_DLLTOOL} --machine i386 --kill-at --input-def ${def}
            --dllname QuorinFTP.dll --output-lib ${implib}
    COMMAND ${CMAKE_COMMAND} -E copy ${implib} ${msvclib}
    DEPENDS ${def} VERBATIM)
  add_custom_target(QuorinFTP_import_libraries ALL DEPENDS ${implib} ${msvclib})
  install(FILES ${def} DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME QuorinFTP.def)
  install(FILES ${implib} ${msvclib} DESTINATION ${CMAKE_INSTALL_LIBDIR})
else()
  install(TARGETS QuorinFTP EXPORT QuorinFTPTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  configure_file(${PROJECT_SOURCE_DIR}/docs/quorinftp.1.in ${PROJECT_BINARY_DIR}/quorinftp.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/quorinftp.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # find_package(QuorinFTP): the imported target QuorinFTP::QuorinFTP.
  set(cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/QuorinFTP)
  install(EXPORT QuorinFTPTargets NAMESPACE QuorinFTP:: DESTINATION ${cmakedir})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuorinFTPConfig.cmake.in
    ${PROJECT_BINARY_DIR}/QuorinFTPConfig.cmake INSTALL_DESTINATION ${cmakedir})
  # A newer minor version keeps RunFTP and its codes; a new major may not.
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuorinFTPConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/QuorinFTPConfig.cmake
                ${PROJECT_BINARY_DIR}/QuorinFTPConfigVersion.cmake DESTINATION ${cmakedir})

  # pkg-config: found relative to the .pc file, so an installed tree may move
  # (a staging folder, `cmake --install --prefix`, the Debian package).
  set(pcdir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  file(RELATIVE_PATH QF_PC_PREFIX_FROM_PCDIR ${CMAKE_INSTALL_PREFIX}/${pcdir} ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" QF_PC_PREFIX_FROM_PCDIR "${QF_PC_PREFIX_FROM_PCDIR}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/quorinftp.pc.in ${PROJECT_BINARY_DIR}/quorinftp.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/quorinftp.pc DESTINATION ${pcdir})
endif()

# --- CPack: `cpack -G DEB` in build/native, `cpack -G ZIP` in build/win32 ---
# (packing is the project's own business, not that of a parent that builds it)
if(NOT QF_TOP_LEVEL)
  return()
endif()
set(CPACK_PACKAGE_NAME quorinftp)
set(CPACK_PACKAGE_VENDOR "QuorinFTP")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "QuorinFTP runs one unattended FTP job (upload, download or both, optionally over\n"
    "TLS) described by an INI file. This package holds the host program quorinftp,\n"
    "the library libQuorinFTP with its header, CMake and pkg-config files, the\n"
    "manual page and example jobs.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES OFF)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # The DLL and the host without their symbol tables (the version resources stay).
  set(CPACK_STRIP_FILES ON)
  set(CPACK_SYSTEM_NAME win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "QuorinFTP developers <quorinftp@localhost>")
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  # The dependencies are what the binaries are linked with, found by dpkg-shlibdeps
  # (dpkg-dev) with the versions their symbols need: nothing written by hand.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Stripped binaries in the package, their debug symbols in quorinftp-dbgsym
  # (a .ddeb beside the .deb, found by build-id under /usr/lib/debug).
  set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
endif()
include(CPack)
