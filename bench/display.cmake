# The start-up cost of the window: a no-display run of the SDL2 build against
# a build without SDL2, and a run with the window against one without.
if(NOT TARGET kovrant_headless)
  add_executable(kovrant_headless ${PROJECT_SOURCE_DIR}/src/kovrant.cpp)
  target_link_libraries(kovrant_headless PRIVATE kovrantcore kovrantheadless)
  linkcxxruntime(kovrant_headless)
endif()

add_executable(display_bench display_startup.cpp)
target_compile_definitions(display_bench PRIVATE
  KOVRANT_PROGRAM="$<TARGET_FILE:kovrant>"
  KOVRANT_HEADLESS="$<TARGET_FILE:kovrant_headless>"
  KOVRANT_SAMPLE="${PROJECT_SOURCE_DIR}/examples/sample.tmp")
target_link_libraries(display_bench PRIVATE benchmark::benchmark)
add_dependencies(display_bench kovrant kovrant_headless)

# For comparison only: the window build with SDL2 linked at load time, as it
# would be without dlopen.
if(KOVRANT_WINDOW)
  find_package(SDL2 REQUIRED)
  add_executable(kovrant_sdllinked ${PROJECT_SOURCE_DIR}/src/kovrant.cpp)
  target_link_libraries(kovrant_sdllinked PRIVATE kovrantcore kovrantdisplay "-Wl,--no-as-needed" SDL2::SDL2)
  linkcxxruntime(kovrant_sdllinked)
  target_compile_definitions(display_bench PRIVATE KOVRANT_SDLLINKED="$<TARGET_FILE:kovrant_sdllinked>")
  add_dependencies(display_bench kovrant_sdllinked)
endif()
