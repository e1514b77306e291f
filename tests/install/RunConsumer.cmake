# Installs the build in BUILD_DIR into a fresh temporary prefix, then configures, builds and
# runs the consumer project in CONSUMER_DIR against that prefix alone (with a fresh data
# directory). Any step that fails fails the test, with its output.
# Usage: cmake -DBUILD_DIR=... -DCONSUMER_DIR=... -DGENERATOR=... -DCXX_COMPILER=... -DC_COMPILER=...
#              [-DCXX_FLAGS=...] -P RunConsumer.cmake
foreach(var BUILD_DIR CONSUMER_DIR GENERATOR CXX_COMPILER C_COMPILER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "RunConsumer.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(COMMAND mktemp -d /tmp/orvella-install-XXXXXX OUTPUT_VARIABLE work OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE made)
if(NOT made EQUAL 0 OR NOT IS_DIRECTORY "${work}")
  message(FATAL_ERROR "no temporary directory")
endif()

function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    file(REMOVE_RECURSE "${work}")
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

step("Installing" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${work}/prefix")

# What only tests use stays out of the prefix: neither the tests' driver of the screen, the
# animation log nor a registry of resets of the process state ships, as a header or as a symbol
# of an installed library.
file(GLOB_RECURSE installed_test_pieces "${work}/prefix/include/*/TestDriver.h" "${work}/prefix/include/*/SharedState.h")
file(GLOB_RECURSE installed_libraries "${work}/prefix/*.so")
foreach(library ${installed_libraries})
  step("Listing the symbols of ${library}" nm -DC "${library}")
  if(step_output MATCHES "TestDriver|[aA]nimationLog|lastOutcome|SharedState|registerReset|resetAll")
    list(APPEND installed_test_pieces "${library}: ${CMAKE_MATCH_0}")
  endif()
endforeach()
if(installed_test_pieces)
  file(REMOVE_RECURSE "${work}")
  message(FATAL_ERROR "test-only code is installed: ${installed_test_pieces}")
endif()
# Only the prefix: no package registry, no system prefixes where another Orvella could be.
step("Configuring the consumer" ${CMAKE_COMMAND} -S "${CONSUMER_DIR}" -B "${work}/build" -G "${GENERATOR}"
     -DCMAKE_BUILD_TYPE=Debug
     -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_C_COMPILER=${C_COMPILER}
     "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}"
     -DCMAKE_PREFIX_PATH=${work}/prefix -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
     -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF)
step("Building the consumer" ${CMAKE_COMMAND} --build "${work}/build")
file(MAKE_DIRECTORY "${work}/home")
step("Running the consumer" ${CMAKE_COMMAND} -E env "ORVELLA_HOME=${work}/home" "${work}/build/consumer")
message("${step_output}")
if(NOT step_output MATCHES "signed and verified")
  file(REMOVE_RECURSE "${work}")
  message(FATAL_ERROR "the consumer did not report a verified signature")
endif()
file(REMOVE_RECURSE "${work}")
