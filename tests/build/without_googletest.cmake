# Configures the source tree as the README's install does, on a machine
# without GoogleTest and Google Benchmark, and builds the program.
# Run with -DSOURCE_DIR=... -DBUILD_DIR=... -DCXX=...
file(REMOVE_RECURSE "${BUILD_DIR}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${BUILD_DIR}"
          -DCMAKE_CXX_COMPILER=${CXX}
          -DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE
          -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=TRUE
  RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configure without GoogleTest failed: ${configured}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${BUILD_DIR}" --target relaydex -j4
                RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "build without GoogleTest failed: ${built}")
endif()
execute_process(COMMAND "${BUILD_DIR}/relaydex" --version
                OUTPUT_VARIABLE version RESULT_VARIABLE ran)
if(NOT ran EQUAL 0 OR NOT version STREQUAL "Relaydex 1.05\n")
  message(FATAL_ERROR "the program built without GoogleTest gave ${ran}: '${version}'")
endif()
file(REMOVE_RECURSE "${BUILD_DIR}")
