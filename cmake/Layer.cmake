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
