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
  gifout_threads.cpp
  gifout_mallocwrap.cpp)
target_include_directories(gifout_tests PRIVATE ${PROJECT_SOURCE_DIR}/src/gifout)
target_link_libraries(gifout_tests PRIVATE gifout GIF::GIF GTest::gtest_main)
target_link_options(gifout_tests PRIVATE -Wl,--wrap=malloc -Wl,--wrap=free)
gtest_discover_tests(gifout_tests TEST_PREFIX gifout. DISCOVERY_TIMEOUT 30
  PROPERTIES TIMEOUT 300)

# The threads test once more under ThreadSanitizer, the library compiled
# into it from its source with the same flag.  Not beside AddressSanitizer,
# which it cannot share a program with, nor where the compiler cannot link it.
if(NOT KOVRANT_SANITIZE)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -fsanitize=thread)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=thread)
  check_cxx_source_compiles("#include <thread>
    int main() { std::thread t([] {}); t.join(); }" gifout_tsan_links)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(gifout_tsan_links)
    add_executable(gifout_threads_tsan gifout_threads.cpp ${PROJECT_SOURCE_DIR}/src/gifout/writer.cpp)
    target_include_directories(gifout_threads_tsan PRIVATE ${PROJECT_SOURCE_DIR}/src/gifout)
    target_compile_options(gifout_threads_tsan PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(gifout_threads_tsan PRIVATE -fsanitize=thread)
    target_link_libraries(gifout_threads_tsan PRIVATE GIF::GIF GTest::gtest_main)
    gtest_discover_tests(gifout_threads_tsan TEST_PREFIX gifout.tsan. DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300 ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 exitcode=66")
  else()
    message(STATUS "gifout threads test without ThreadSanitizer: the compiler cannot link -fsanitize=thread")
  endif()
endif()

# Only the two entry points are global names, in the shared library (built
# by the install rules) and in the static one.
add_test(NAME gifout.symbols
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/gifout_symbols_test.sh $<TARGET_FILE:gifoutshared> $<TARGET_FILE:gifout>)

add_executable(gifout_interop_tests gifout_interop.cpp)
target_link_libraries(gifout_interop_tests PRIVATE gifout GIF::GIF GTest::gtest_main)
gtest_discover_tests(gifout_interop_tests TEST_PREFIX gifout. DISCOVERY_TIMEOUT 30
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  PROPERTIES LABELS interop TIMEOUT 300 RESOURCE_LOCK gifout_interop_files)
