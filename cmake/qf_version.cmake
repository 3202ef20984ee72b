# The one version of the project (project(QuorinFTP VERSION ...)) and where it is
# repeated: the public header states it for C and C++ hosts, the Windows modules
# carry it as their version resource, the shared object as its SONAME.

# The header is read by compilers that know nothing of CMake, so it states the
# version itself; a header that disagrees with the project stops the configure.
function(qf_check_header_version header)
  file(STRINGS ${header} lines REGEX "^#define QUORINFTP_VERSION")
  foreach(part MAJOR MINOR PATCH)
    set(found "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^#define QUORINFTP_VERSION_${part} +([0-9]+)$")
        set(found ${CMAKE_MATCH_1})
      endif()
    endforeach()
    if(NOT found STREQUAL "${PROJECT_VERSION_${part}}")
      message(FATAL_ERROR "${header}: QUORINFTP_VERSION_${part} is '${found}', "
                          "the project's version is ${PROJECT_VERSION}")
    endif()
  endforeach()
  set(found "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#define QUORINFTP_VERSION +\"([^\"]*)\"$")
      set(found ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(NOT found STREQUAL "${PROJECT_VERSION}")
    message(FATAL_ERROR "${header}: QUORINFTP_VERSION is \"${found}\", "
                        "the project's version is ${PROJECT_VERSION}")
  endif()
  file(STRINGS ${header} soname REGEX "^#define QUORINFTP_LIBRARY_SONAME ")
  if(NOT soname MATCHES "\"libQuorinFTP\\.so\\.${PROJECT_VERSION_MAJOR}\"$")
    message(FATAL_ERROR "${header}: QUORINFTP_LIBRARY_SONAME (${soname}) is not "
                        "libQuorinFTP.so.${PROJECT_VERSION_MAJOR}")
  endif()
endfunction()

# qf_version_resource(<target> <file name> <description> VFT_DLL|VFT_APP): the
# VERSIONINFO resource of a Windows module, from the project's version.
function(qf_version_resource target filename description filetype)
  if(NOT WIN32)
    return()
  endif()
  set(QF_RC_FILENAME ${filename})
  set(QF_RC_DESCRIPTION ${description})
  set(QF_RC_FILETYPE ${filetype})
  get_filename_component(QF_RC_INTERNAL ${filename} NAME_WE)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/qf_version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
