add_executable(kovrant_tests records_test.cpp passes_test.cpp reduce_test.cpp driver_test.cpp)
target_link_libraries(kovrant_tests PRIVATE kovrantcore kovrantdisplay GTest::gtest_main gif)
target_compile_definitions(kovrant_tests PRIVATE
  KOVRANT_PATH="$<TARGET_FILE:kovrant>"
  SAMPLE_PATH="${PROJECT_SOURCE_DIR}/examples/sample.tmp")
add_dependencies(kovrant_tests kovrant)
gtest_discover_tests(kovrant_tests DISCOVERY_TIMEOUT 30)
