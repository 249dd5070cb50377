add_executable(reduce_bench reduce_bench.cpp)
target_include_directories(reduce_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(reduce_bench PRIVATE kovrantcore kovrantdisplay benchmark::benchmark)

# The cost of starting a process at all: a C++ program that does nothing,
# built with the same compiler and flags as the program.
add_executable(emptyprogram emptyprogram.cpp)
add_executable(program_bench program_bench.cpp)
target_include_directories(program_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(program_bench PRIVATE
  KOVRANT_PATH="$<TARGET_FILE:kovrant>" EMPTY_PATH="$<TARGET_FILE:emptyprogram>")
target_link_libraries(program_bench PRIVATE GIF::GIF benchmark::benchmark)
add_dependencies(program_bench kovrant emptyprogram)
