# The program's GIFs through the command-line decoders people use (label
# interop): giflib's gif2rgb, netpbm's giftopnm, gifsicle and ImageMagick's
# convert, from the Debian packages giflib-tools, netpbm, gifsicle and
# imagemagick.  A decoder that is not installed fails its test.
find_program(GIF2RGB_PROGRAM gif2rgb)
find_program(GIFTOPNM_PROGRAM giftopnm)
find_program(GIFSICLE_PROGRAM gifsicle)
find_program(CONVERT_PROGRAM convert)

add_executable(interop_tests interop_test.cpp)
target_include_directories(interop_tests PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(interop_tests PRIVATE GTest::gtest_main gif)
target_compile_definitions(interop_tests PRIVATE
  KOVRANT_PATH="$<TARGET_FILE:kovrant>"
  SAMPLE_PATH="${PROJECT_SOURCE_DIR}/examples/sample.tmp"
  GIF2RGB_PATH="${GIF2RGB_PROGRAM}"
  GIFTOPNM_PATH="${GIFTOPNM_PROGRAM}"
  GIFSICLE_PATH="${GIFSICLE_PROGRAM}"
  CONVERT_PATH="${CONVERT_PROGRAM}")
add_dependencies(interop_tests kovrant)
gtest_discover_tests(interop_tests TEST_PREFIX interop. DISCOVERY_TIMEOUT 30
  PROPERTIES LABELS interop TIMEOUT 300)
