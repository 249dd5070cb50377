# maketmp, the maker of .tmp pictures: PPM depths and headers, malformed
# PPMs, its output file.  netpbm (pnmdepth, pamdepth) for the 16-bit cases.
add_executable(maketmp_test maketmp_test.cpp)
target_link_libraries(maketmp_test PRIVATE GTest::gtest_main)
target_compile_definitions(maketmp_test PRIVATE
  MAKETMP="$<TARGET_FILE:maketmp>" SOURCEDIR="${PROJECT_SOURCE_DIR}")
add_dependencies(maketmp_test maketmp)
gtest_discover_tests(maketmp_test PROPERTIES LABELS maketmp)
