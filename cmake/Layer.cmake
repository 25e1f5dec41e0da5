# rollbook_layer(NAME DEPS...): one static library of every .cc file in the calling folder.
# New source files join the layer without an edit here (the glob is re-checked at build time).
function(rollbook_layer name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARGN)
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# rollbook_testing(NAME DEPS...): the test doubles of a layer, one static library of every .cc file
# in the calling folder (a layer's testing/ subfolder). Only tests, benchmarks and fuzz targets link
# it; it is built only for them.
function(rollbook_testing name)
  rollbook_layer(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
endfunction()

# rollbook_tests(NAME LIBS...): one test program of every *_test.cc in the calling folder.
function(rollbook_tests name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# rollbook_module(NAME SOURCES files... [HELPERS files...] LIBS libraries...): the part of a layer
# that needs a large library, built as the shared module rollbook-NAME.so, which the layer loads
# only when a command uses it (platform/shared_module.h). SOURCES (in the calling folder's
# subfolder) are the module's own code, also the object library NAME_module_code that the tests
# link in to call it directly; HELPERS are sources of the layers below that the module's code
# calls, compiled into the module a second time. The module goes into lib/rollbook/ of the build
# tree, where the programs look for it, and is installed into lib/rollbook/ of the prefix.
function(rollbook_module name)
  cmake_parse_arguments(M "" "" "SOURCES;HELPERS;LIBS" ${ARGN})
  add_library(${name}_module_code OBJECT ${M_SOURCES})
  target_include_directories(${name}_module_code PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name}_module_code PUBLIC ${M_LIBS})
  set_target_properties(${name}_module_code PROPERTIES POSITION_INDEPENDENT_CODE ON
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  add_library(rollbook-${name} MODULE ${M_HELPERS})
  target_include_directories(rollbook-${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(rollbook-${name} PRIVATE ${name}_module_code)
  target_link_options(rollbook-${name} PRIVATE -Wl,--no-undefined -Wl,--as-needed)
  set_target_properties(rollbook-${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                        VISIBILITY_INLINES_HIDDEN ON
                        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib/rollbook)
  install(TARGETS rollbook-${name} LIBRARY DESTINATION lib/rollbook)
endfunction()
