# The preview: display calls of whole runs through a recording backend, runs
# without a display, and a real window on an X server (label "window").

# The program with the recording backend in place of a real display.
add_executable(kovrant_recording ${PROJECT_SOURCE_DIR}/src/kovrant.cpp display_recorder.cpp)
target_link_libraries(kovrant_recording PRIVATE kovrantcore)
target_include_directories(kovrant_recording PRIVATE ${PROJECT_SOURCE_DIR}/src/display)

# The program as a build without SDL2 makes it.
if(NOT TARGET kovrant_headless)
  add_executable(kovrant_headless ${PROJECT_SOURCE_DIR}/src/kovrant.cpp)
  target_link_libraries(kovrant_headless PRIVATE kovrantcore kovrantheadless)
endif()

set(displayprograms
  KOVRANT_PROGRAM="$<TARGET_FILE:kovrant>"
  KOVRANT_HEADLESS="$<TARGET_FILE:kovrant_headless>"
  KOVRANT_RECORDING="$<TARGET_FILE:kovrant_recording>"
  CHANGESHIM_PATH="$<TARGET_FILE:hostile_changeshim>")
if(KOVRANT_WINDOW)
  list(APPEND displayprograms KOVRANT_WINDOW=1)
endif()

# Leaks that system libraries leave for the end of the process are theirs.
set(displayenvironment "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/display_lsan.supp:print_suppressions=0")

add_executable(display_calls_test display_calls_test.cpp)
target_link_libraries(display_calls_test PRIVATE GTest::gtest_main kovrantcore kovrantheadless)
target_compile_definitions(display_calls_test PRIVATE ${displayprograms})
add_dependencies(display_calls_test kovrant_recording hostile_changeshim)
gtest_discover_tests(display_calls_test PROPERTIES ENVIRONMENT "${displayenvironment}")

add_executable(display_nodisplay_test display_nodisplay_test.cpp)
target_link_libraries(display_nodisplay_test PRIVATE GTest::gtest_main)
target_compile_definitions(display_nodisplay_test PRIVATE ${displayprograms})
add_dependencies(display_nodisplay_test kovrant kovrant_headless kovrant_recording)
gtest_discover_tests(display_nodisplay_test PROPERTIES ENVIRONMENT "${displayenvironment}")

# Needs an X server in DISPLAY (Xvfb), ImageMagick's import and xwininfo;
# every case is skipped when DISPLAY is not set.
if(KOVRANT_WINDOW)
  find_package(X11 REQUIRED)
  add_executable(display_window_test display_window_test.cpp)
  target_link_libraries(display_window_test PRIVATE GTest::gtest_main X11::X11)
  target_compile_definitions(display_window_test PRIVATE ${displayprograms})
  add_dependencies(display_window_test kovrant kovrant_headless)
  gtest_discover_tests(display_window_test
    PROPERTIES LABELS window SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" ENVIRONMENT "${displayenvironment}")
else()
  message(STATUS "Built without the SDL2 window: no window tests")
endif()
