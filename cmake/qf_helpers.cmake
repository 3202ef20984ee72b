# Helpers shared by the area CMake files.

# qf_area_library(<target> [ONLY globs...] [EXCLUDE globs...] [DEPS ...]): a static
# library of every .cpp of the current folder plus its posix/ or win32/ backend
# folder. ONLY takes the files of the folder that match the globs instead; EXCLUDE
# leaves out those that match (an area split into two targets names the same globs
# once in each, so that a new file matching them lands on the right side).
function(qf_area_library target)
  cmake_parse_arguments(A "" "" "DEPS;ONLY;EXCLUDE" ${ARGN})
  if(A_ONLY)
    set(srcs)
    foreach(g IN LISTS A_ONLY)
      file(GLOB matched CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${g})
      list(APPEND srcs ${matched})
    endforeach()
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  foreach(g IN LISTS A_EXCLUDE)
    file(GLOB matched CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${g})
    if(matched)
      list(REMOVE_ITEM srcs ${matched})
    endif()
  endforeach()
  set(resources)
  if(WIN32)
    file(GLOB backend CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win32/*.cpp)
    file(GLOB resources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win32/*.rc)
  else()
    file(GLOB backend CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/posix/*.cpp)
  endif()
  if(A_ONLY)
    # A part of an area has no backend of its own.
    set(backend)
    set(resources)
  endif()
  list(APPEND srcs ${backend})
  if(NOT srcs)
    # An area that has no sources yet still gives a (empty) library to link.
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${empty} "// empty\n")
    set(srcs ${empty})
  endif()
  add_library(${target} STATIC ${srcs})
  target_link_libraries(${target} PUBLIC ${A_DEPS})
  if(resources)
    # The linker takes nothing from a static archive that no symbol asks for, so
    # resources in one would be lost. They are compiled into every module that
    # links the area instead: the DLL and each test program.
    target_sources(${target} INTERFACE
      $<$<NOT:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,STATIC_LIBRARY>>:${resources}>)
  endif()
endfunction()

# GoogleTest from Debian's sources (/usr/src/googletest), built by the target's own
# compiler, so the cross build gets Windows test programs.
macro(qf_add_googletest)
  set(QF_GTEST_SRC /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${QF_GTEST_SRC} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endmacro()

# qf_add_gtest(<name> SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s]): one test program
# whose cases are each a CTest test of their own, named <name>.<Suite>.<Case>, so
# that CTest spreads them over every core and a long case never waits behind its
# neighbours (run one with `ctest -R '^<name>\.Suite\.Case$'`, all with `-R ^<name>\.`).
#
# How: after each link the program lists its cases (--gtest_list_tests, under the
# cross build's emulator), and CTest adds one test per listed case when it starts.
# Each case runs from a hard link of its own beside the program (<name>-case<N>),
# so the activity log and the error file that the library writes beside its host
# program belong to that case alone, while the library and any other file beside
# the program are still found there.
#
# The test <name> itself checks that the cases CTest knows are the cases the
# program holds. Properties set on it with set_tests_properties() in the same
# folder (ENVIRONMENT, RESOURCE_LOCK, RUN_SERIAL, PROCESSORS, LABELS, TIMEOUT...)
# are given to every case too: they are read when the folder has been processed.
function(qf_add_gtest name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} qf_test_support gtest gtest_main)
  qf_gtest_cases(${name} ${name} LABELS ${A_LABELS} TIMEOUT ${A_TIMEOUT})
endfunction()

# qf_gtest_cases(<test> <target> [LABELS ...] [TIMEOUT s]): registers the cases of
# the GoogleTest program <target> one by one, as qf_add_gtest does (for programs
# made with add_executable directly).
function(qf_gtest_cases test target)
  cmake_parse_arguments(A "" "TIMEOUT" "LABELS" ${ARGN})
  set(cases ${CMAKE_CURRENT_BINARY_DIR}/${test}_cases.cmake)
  set(helpers ${PROJECT_SOURCE_DIR}/cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DMODE=list -DPROGRAM=$<TARGET_FILE:${target}>
            "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -DCASES=${cases}
            -P ${helpers}/qf_gtest_cases.cmake
    VERBATIM)
  add_test(NAME ${test}
    COMMAND ${CMAKE_COMMAND} -DMODE=check -DPROGRAM=$<TARGET_FILE:${target}>
            "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -DCASES=${cases}
            -P ${helpers}/qf_gtest_cases.cmake)
  set_tests_properties(${test} PROPERTIES WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
  if(A_TIMEOUT)
    set_tests_properties(${test} PROPERTIES TIMEOUT ${A_TIMEOUT})
  else()
    set_tests_properties(${test} PROPERTIES TIMEOUT 600)
  endif()
  if(A_LABELS)
    set_tests_properties(${test} PROPERTIES LABELS "${A_LABELS}")
  endif()
  # The cases take the test's properties once the whole folder is read, so that
  # set_tests_properties() after this call reaches them too.
  # (The arguments of a deferred call are read when it runs, so they are put in now.)
  cmake_language(EVAL CODE
    "cmake_language(DEFER CALL _qf_gtest_case_file [==[${test}]==] [==[${target}]==] [==[${cases}]==])")
endfunction()

# The file CTest reads when it starts: one test per case listed in <cases>, each
# run through cmake/qf-case.sh from its own hard link, with the properties of the
# program's own test.
function(_qf_gtest_case_file test target cases)
  set(props)
  foreach(p ENVIRONMENT RESOURCE_LOCK RUN_SERIAL PROCESSORS LABELS TIMEOUT WORKING_DIRECTORY
            COST SKIP_RETURN_CODE FIXTURES_REQUIRED)
    get_test_property(${test} ${p} v)
    if(NOT v STREQUAL "NOTFOUND")
      string(APPEND props " ${p} [==[${v}]==]")
    endif()
  endforeach()
  set(emulator)
  foreach(e IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND emulator " [==[${e}]==]")
  endforeach()
  list(LENGTH CMAKE_CROSSCOMPILING_EMULATOR n_emulator)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${test}_include.cmake)
  file(GENERATE OUTPUT ${include} CONTENT "# Cases of ${test}, one test each (see cmake/qf_helpers.cmake).
set(qf_cases)
if(EXISTS [==[${cases}]==])
  include([==[${cases}]==])
endif()
set(qf_n 0)
foreach(qf_case IN LISTS qf_cases)
  math(EXPR qf_n \"\${qf_n} + 1\")
  add_test(\"${test}.\${qf_case}\" \"${PROJECT_SOURCE_DIR}/cmake/qf-case.sh\"
    \"$<TARGET_FILE:${target}>\"
    \"$<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>-case\${qf_n}$<TARGET_FILE_SUFFIX:${target}>\"
    ${n_emulator}${emulator} \"--gtest_filter=\${qf_case}\" --gtest_color=no)
  set_tests_properties(\"${test}.\${qf_case}\" PROPERTIES${props}
    SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
