# writegif against giflib's encoder on the same pictures, in one run.
find_package(GIF REQUIRED)
add_executable(gifout_bench gifout_bench.cpp)
target_link_libraries(gifout_bench PRIVATE gifout GIF::GIF benchmark::benchmark)
