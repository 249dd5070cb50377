# gifout's two entry points against giflib's encoder and cgif's on the same
# pictures, in one run.  cgif is optional: without it the benchmark leaves out
# its rows.  The benchmark brings its own malloc family to count the heap each
# encoder asks for, and reads its outputs back with the tests' giflib decoder.
find_package(GIF REQUIRED)
find_path(CGIF_INCLUDE_DIR cgif.h)
find_library(CGIF_LIBRARY cgif)
add_executable(gifout_bench gifout_bench.cpp gifout_alloccount.c)
target_include_directories(gifout_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(gifout_bench PRIVATE gifout GIF::GIF benchmark::benchmark)
if(CGIF_INCLUDE_DIR AND CGIF_LIBRARY)
  target_include_directories(gifout_bench PRIVATE ${CGIF_INCLUDE_DIR})
  target_link_libraries(gifout_bench PRIVATE ${CGIF_LIBRARY})
  target_compile_definitions(gifout_bench PRIVATE GIFOUT_BENCH_CGIF)
else()
  message(STATUS "gifout_bench: cgif not found (sudo apt-get install libcgif-dev); built without its rows")
endif()
