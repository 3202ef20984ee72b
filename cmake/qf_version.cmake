# The one version of the project (project(QuorinFTP VERSION ...)) and where it is
# repeated: the public header states it for C and C++ hosts, the Windows modules
# carry it as their version resource, the shared object as its SONAME.

# The value of `#define <name> <value>` in <header> ("" when there is none).
function(_qf_header_define header name out)
  file(STRINGS ${header} lines REGEX "^#define ${name} ")
  set(value "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#define ${name} +(.*)$")
      set(value "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The header is read by compilers that know nothing of CMake, so it states the
# version itself; a header that disagrees with the project stops the configure.
function(qf_check_header_version header)
  set(expected
    "QUORINFTP_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}"
    "QUORINFTP_VERSION_MINOR=${PROJECT_VERSION_MINOR}"
    "QUORINFTP_VERSION_PATCH=${PROJECT_VERSION_PATCH}"
    "QUORINFTP_VERSION=\"${PROJECT_VERSION}\""
    "QUORINFTP_LIBRARY_SONAME=\"libQuorinFTP.so.${PROJECT_VERSION_MAJOR}\"")
  foreach(pair IN LISTS expected)
    string(REGEX MATCH "^([A-Z_]+)=(.*)$" matched "${pair}")
    set(macro ${CMAKE_MATCH_1})
    set(want "${CMAKE_MATCH_2}")
    _qf_header_define(${header} ${macro} found)
    if(NOT found STREQUAL want)
      message(FATAL_ERROR "${header}: ${macro} is ${found}; the project's version "
                          "${PROJECT_VERSION} needs ${want}")
    endif()
  endforeach()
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
