# Whole runs of the program under hostile conditions: closed standard streams,
# an input rewritten between the passes (by a shim preloaded into the
# program), names at the system's limits, full devices, refused permissions,
# output pipes.  Some cases need root or a display and are skipped without.
add_library(hostile_changeshim MODULE hostile_changeshim.cpp)
target_link_libraries(hostile_changeshim PRIVATE ${CMAKE_DL_LIBS})

# Kills the X server at a chosen moment of a run with a window.
add_library(hostile_displayshim MODULE hostile_displayshim.cpp)
target_link_libraries(hostile_displayshim PRIVATE ${CMAKE_DL_LIBS})

add_executable(hostile_tests hostile_test.cpp)
target_link_libraries(hostile_tests PRIVATE GTest::gtest_main gif)
target_compile_definitions(hostile_tests PRIVATE
  KOVRANT_PATH="$<TARGET_FILE:kovrant>"
  CHANGESHIM_PATH="$<TARGET_FILE:hostile_changeshim>"
  DISPLAYSHIM_PATH="$<TARGET_FILE:hostile_displayshim>")
add_dependencies(hostile_tests kovrant hostile_changeshim hostile_displayshim)
# Under LeakSanitizer the runs with a window need the display's suppressions.
set(hostileenvironment "")
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/display_lsan.supp)
  set(hostileenvironment
    "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/display_lsan.supp:print_suppressions=0")
endif()
gtest_discover_tests(hostile_tests TEST_PREFIX hostile. DISCOVERY_TIMEOUT 30
  PROPERTIES LABELS hostile TIMEOUT 300 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
  ENVIRONMENT "${hostileenvironment}")
