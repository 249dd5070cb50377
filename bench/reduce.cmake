add_executable(reduce_bench reduce_bench.cpp)
target_include_directories(reduce_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(reduce_bench PRIVATE kovrantcore kovrantdisplay benchmark::benchmark)
