# orvella_library(NAME SOURCES... [LINKS ...])
# A shared library whose headers are included as "<area>/<Class>.h" from the source root.
function(orvella_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
endfunction()

# orvella_test(NAME SOURCES... [LINKS ...])
# One test program per area; ctest runs it as one test with a fresh data directory per case.
# Its sources share one precompiled header of what nearly all of them include (GoogleTest, the
# dynamic value, the test environment): parsed once per program instead of once per source.
function(orvella_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE orvella_test_support GTest::gtest_main GTest::gmock ${ARG_LINKS})
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> "${CMAKE_SOURCE_DIR}/platform/foundation/Value.h"
                            "${CMAKE_SOURCE_DIR}/tests/support/TestEnvironment.h")
  target_compile_definitions(${name} PRIVATE ORVELLA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()
