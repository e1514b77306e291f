# The project's namespaces. A library exports the symbols of the namespaces it is given (all of
# them unless it says otherwise) and keeps everything else to itself (see orvella_exports).
set(ORVELLA_NAMESPACES platform keystead zephal orvella services)

# orvella_exports(TARGET NAMESPACE...)
# Hides every symbol of a shared library but those of the given namespaces, with a linker
# version script: what other libraries, programs and tests call stays visible, the rest (the
# library's copies of standard-library templates, its anonymous helpers) is bound inside the
# library at link time and costs the dynamic loader nothing. Headers need no export macros.
function(orvella_exports target)
  set(patterns "")
  foreach(ns IN LISTS ARGN)
    # "ns::..." and anything naming it after a blank: "typeinfo for ns::...", "vtable for ...",
    # "non-virtual thunk to ...", "guard variable for ...", a template's return type before it.
    string(APPEND patterns "      ${ns}::*;\n      *?${ns}::*;\n")
  endforeach()
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map)
  file(CONFIGURE OUTPUT ${map} CONTENT "{\n  global:\n    extern \"C++\" {\n${patterns}    };\n  local: *;\n};\n")
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  # Calls from the library to its own functions are bound when it is linked, not looked up by the
  # dynamic loader at start or on first call. Only functions: data (singletons, type information,
  # virtual tables) is still looked up, so every process keeps one of each.
  target_link_options(${target} PRIVATE "LINKER:-Bsymbolic-functions")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

# The link items of a library: the project's own libraries as they are; imported ones (OpenSSL::,
# CURL::, PkgConfig::, ...) only in the build tree, so that an installed library asks its users
# for nothing but the project's libraries (it records its own dependencies itself).
function(orvella_link_items out)
  set(items "")
  foreach(item IN LISTS ARGN)
    if(item MATCHES "::")
      list(APPEND items "$<BUILD_INTERFACE:${item}>")
    else()
      list(APPEND items "${item}")
    endif()
  endforeach()
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

# Sources per batch of a unity build (orvella_unity), measured on a cold build on two cores: the
# libraries' (compiled with the build's optimisation) and the test programs' (-O0, with a
# precompiled header). ORVELLA_UNITY_BATCH_SIZE, when set, puts one size on every target.
set(ORVELLA_LIBRARY_BATCH 16)
set(ORVELLA_TEST_BATCH 16)

# orvella_unity(TARGET BATCH_SIZE)
# Compiles the target's sources in batches (CMake's unity build): each batch is one translation
# unit that includes BATCH_SIZE of the sources, so the headers they share (the standard library,
# the platform's, OpenSSL's, GoogleTest's) are parsed and their inline code compiled once per batch
# instead of once per source. A batch is not too large either: the last batches of a build on two
# cores run alone, and a library links only when all of its batches are done. Every source in a
# target may therefore meet any other: file-local helpers (anonymous namespaces, statics) have
# names of their own in their target, and helpers that several sources share have one home (an
# internal header). A source that must stay alone says why with SKIP_UNITY_BUILD_INCLUSION.
# ORVELLA_UNITY_BUILD=OFF compiles every source on its own (to see that each includes what it uses).
function(orvella_unity target batch)
  if(ORVELLA_UNITY_BUILD)
    if(DEFINED ORVELLA_UNITY_BATCH_SIZE)
      set(batch ${ORVELLA_UNITY_BATCH_SIZE})
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    # GCC warns when a class of a source has a member whose type lies in that source's anonymous
    # namespace, unless the source is the main file: in a batch it no longer is, and the warning
    # says nothing about the code (the batch is still one translation unit).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# orvella_library(NAME SOURCES... [LINKS ...] [NAMESPACES ...])
# A shared library whose headers are included as "<area>/<Class>.h" from the source root; it
# exports the symbols of NAMESPACES (default: all of the project's).
function(orvella_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;NAMESPACES" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  orvella_unity(${name} ${ORVELLA_LIBRARY_BATCH})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}> $<INSTALL_INTERFACE:include/orvella>)
  orvella_link_items(links ${ARG_LINKS})
  target_link_libraries(${name} PUBLIC ${links})
  if(NOT ARG_NAMESPACES)
    set(ARG_NAMESPACES ${ORVELLA_NAMESPACES})
  endif()
  orvella_exports(${name} ${ARG_NAMESPACES})
endfunction()

# orvella_platform_area(platform_<area> SOURCES... [LINKS ...])
# One area of the platform. Every area goes into the one shared library orvella_platform (made
# by platform/CMakeLists.txt), so its singletons exist once per process and a program loads one
# object for the whole platform; platform_<area> names that library, so users link the areas
# they use by name.
function(orvella_platform_area name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  target_sources(orvella_platform PRIVATE ${ARG_SOURCES})
  orvella_link_items(links ${ARG_LINKS})
  list(FILTER links EXCLUDE REGEX "^platform_")
  target_link_libraries(orvella_platform PUBLIC ${links})
  add_library(${name} ALIAS orvella_platform)
endfunction()

# orvella_link_process_state(TARGET LIBRARIES...)
# Links into a test program (or a benchmark) the part of the tests' process state
# (tests/support/ProcessState.h) of each library above the platform that it links, directly or
# through the app or the SDK, so that a fresh case drops those libraries' singletons too.
function(orvella_link_process_state target)
  set(parts)
  if("orvella_app" IN_LIST ARGN)
    set(parts App Sdk Keystead)
  elseif("ZephalMobileSDK" IN_LIST ARGN)
    set(parts Sdk Keystead)
  elseif("Keystead" IN_LIST ARGN)
    set(parts Keystead)
  endif()
  foreach(part ${parts})
    target_link_libraries(${target} PRIVATE orvella_process_state_${part})
  endforeach()
endfunction()

# orvella_test(NAME SOURCES... [LINKS ...])
# One test program per area; ctest runs it as one test with a fresh data directory per case.
# Its sources share one precompiled header of what nearly all of them include (GoogleTest, the
# dynamic value, the test environment): parsed once per program instead of once per source.
# The test programs' own code is compiled without optimisation in every build type (the code
# under test keeps the build's): it does little work, and optimising it took about half of a
# cold build's compile time.
function(orvella_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  orvella_unity(${name} ${ORVELLA_TEST_BATCH})
  target_compile_options(${name} PRIVATE -O0)
  target_link_libraries(${name} PRIVATE orvella_test_support GTest::gtest_main GTest::gmock ${ARG_LINKS})
  orvella_link_process_state(${name} ${ARG_LINKS})
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> "${CMAKE_SOURCE_DIR}/platform/foundation/Value.h"
                            "${CMAKE_SOURCE_DIR}/tests/support/TestEnvironment.h")
  target_compile_definitions(${name} PRIVATE ORVELLA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()
