# The kit's build helpers: test programs, each library's headers as its layer, and the check
# that every library a target links is one the kit defines.

# tarv_test(name [SERIAL] SOURCES a.cpp b.cpp LIBS lib1 lib2)
# A GoogleTest executable registered with CTest; test binaries live in build/tests. SERIAL
# tests (end-to-end runs of the real programs in tmux) run one at a time. Tests may include
# the headers of every layer, so they see the source root. Without GoogleTest the target still
# exists (so a folder's own settings for it apply) but is never built or registered.
function(tarv_test name)
  cmake_parse_arguments(T "SERIAL" "" "SOURCES;LIBS" ${ARGN})
  set(serial FALSE)
  if(T_SERIAL)
    set(serial TRUE)
  endif()
  if(NOT GTest_FOUND)
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS})
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Only one variable goes through here: gtest_discover_tests flattens a list of them into
  # separate property names. run-tests.sh exports the rest (the tests' lock directory).
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30
    PROPERTIES ENVIRONMENT "TARV_BIN=${CMAKE_BINARY_DIR}/bin"
               RUN_SERIAL ${serial})
endfunction()

# tarv_layer(target folder [RECURSE])
# The headers of `folder` (below it too with RECURSE) become the public include path of
# `target`, under their source-root names ("platform/screen.h"): build/layers/<target> holds a
# link to each. A unit thus reaches a header only through a library it links, and a wrong
# include fails at compile time. Layer rules across folders: cmake/check_layers.sh.
function(tarv_layer target folder)
  cmake_parse_arguments(L "RECURSE" "" "" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${root})
  if(L_RECURSE)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  else()
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  endif()
  foreach(header ${headers})
    file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${header})
    get_filename_component(dir ${root}/${name} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${header} ${root}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# Every name a target links must be a target of the kit or a system library named here: a
# library whose folder is missing, or a misspelt one, is a configure error, not a program that
# silently fails to link or disappears.
set(TARV_SYSTEM_LIBRARIES util pthread dl m)
function(tarv_check_links dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    foreach(item ${links} ${interface})
      if(item MATCHES "-NOTFOUND$" OR item STREQUAL "")
        continue()
      endif()
      if(TARGET ${item} OR item MATCHES "^-|/|^\\$<|::" OR item IN_LIST TARV_SYSTEM_LIBRARIES)
        continue()
      endif()
      message(FATAL_ERROR "${target} (in ${dir}) links ${item}, which no folder of the kit "
                          "defines: is a folder missing from the root CMakeLists.txt?")
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    tarv_check_links(${sub})
  endforeach()
endfunction()
