# The areas' include roots, one per area, so that a file sees only the areas its
# target links.
#
# Sources include headers as "area/name.h" from src/. A single include root (src)
# would let any file include any area; instead each area gets a root of its own,
# <build>/layers/<area>, that holds only a link named <area> to src/<area>. An
# area's target adds its own root PUBLIC, so its headers reach the targets that
# link it, and only those: platform sees platform; net sees net and platform; ftp,
# sftp and ras see themselves, net and platform; job sees ftp, ras and below; library
# sees everything. An include that points upward (or between ftp, sftp and ras)
# finds no file and fails to compile. tools/check-layers.sh checks the same order
# over the sources, where a compiler would not look (headers no target includes).

# qf_area_include_root(<target> <area>): the include root of src/<area>, added to
# <target> with <scope> (PUBLIC by default; INTERFACE for interface targets).
function(qf_area_include_root target area)
  cmake_parse_arguments(A "" "SCOPE" "" ${ARGN})
  if(NOT A_SCOPE)
    set(A_SCOPE PUBLIC)
  endif()
  set(root ${PROJECT_BINARY_DIR}/layers/${area})
  file(MAKE_DIRECTORY ${root})
  if(NOT IS_SYMLINK ${root}/${area})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${area} ${root}/${area} SYMBOLIC)
  endif()
  target_include_directories(${target} ${A_SCOPE} ${root})
endfunction()

# qf_write_link_closure(<target> <file>): every library <target> links, directly or
# through the libraries it links, one name a line, into <file> (written when CMake
# configures). tools/check-layers.sh reads the host program's to check that it
# links --check and not the job.
function(qf_write_link_closure target file)
  set(seen)
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(direct ${t} LINK_LIBRARIES)
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS direct iface)
      # A static library's private links appear as $<LINK_ONLY:name>.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
      if(l AND NOT l MATCHES "^\\$<" AND NOT l IN_LIST seen)
        list(APPEND seen ${l})
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  list(SORT seen)
  list(JOIN seen "\n" text)
  file(WRITE ${file} "${text}\n")
endfunction()
