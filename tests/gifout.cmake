# The GIF encoder library, checked byte for byte and through independent
# decoders: giflib (linked here only) and, labelled interop, the command-line
# decoders gif2rgb, giftopnm and gifsicle.
find_package(GIF REQUIRED)

# The library is linked statically, so that --wrap reaches its malloc and
# free: gifout_mallocwrap.cpp counts them and can refuse.
add_executable(gifout_tests
  gifout_packer.cpp
  gifout_lzw.cpp
  gifout_writer.cpp
  gifout_picture.cpp
  gifout_roundtrip.cpp
  gifout_mallocwrap.cpp)
target_include_directories(gifout_tests PRIVATE ${PROJECT_SOURCE_DIR}/src/gifout)
target_link_libraries(gifout_tests PRIVATE gifout GIF::GIF GTest::gtest_main)
target_link_options(gifout_tests PRIVATE -Wl,--wrap=malloc -Wl,--wrap=free)
gtest_discover_tests(gifout_tests TEST_PREFIX gifout. DISCOVERY_TIMEOUT 30
  PROPERTIES TIMEOUT 300)

add_executable(gifout_interop_tests gifout_interop.cpp)
target_link_libraries(gifout_interop_tests PRIVATE gifout GIF::GIF GTest::gtest_main)
gtest_discover_tests(gifout_interop_tests TEST_PREFIX gifout. DISCOVERY_TIMEOUT 30
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  PROPERTIES LABELS interop TIMEOUT 300 RESOURCE_LOCK gifout_interop_files)
