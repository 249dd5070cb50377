add_executable(reduce_bench reduce_bench.cpp)
target_include_directories(reduce_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(reduce_bench PRIVATE kovrantcore kovrantdisplay benchmark::benchmark)

add_executable(program_bench program_bench.cpp)
target_include_directories(program_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(program_bench PRIVATE KOVRANT_PATH="$<TARGET_FILE:kovrant>")
target_link_libraries(program_bench PRIVATE benchmark::benchmark)
add_dependencies(program_bench kovrant)
