# velmark-run's tests: the conditions file's reader, and whole runs of the built
# programs against the same steps by hand (run_test.cpp).
add_executable(velmark_run_unit_tests ${PROJECT_SOURCE_DIR}/src/run/conditions_test.cpp)
target_link_libraries(velmark_run_unit_tests PRIVATE velmark_run_core GTest::gtest_main)
gtest_discover_tests(velmark_run_unit_tests DISCOVERY_TIMEOUT 60)

# The whole-program tests write their audio through libsndfile, as velmark-cut's do.
if(VELMARK_TEST_SNDFILE_INCLUDE AND VELMARK_TEST_SNDFILE_LIBRARY)
  add_executable(velmark_run_tests run_test.cpp support/playout.cpp support/audio_files.cpp support/shell_support.cpp)
  target_include_directories(velmark_run_tests PRIVATE ${VELMARK_TEST_SNDFILE_INCLUDE})
  target_link_libraries(velmark_run_tests PRIVATE velmark_test_support ${VELMARK_TEST_SNDFILE_LIBRARY} GTest::gtest_main)
  target_compile_definitions(velmark_run_tests PRIVATE
    VELMARK_BINARY="$<TARGET_FILE:velmark>"
    VELMARK_CUT_BINARY="$<TARGET_FILE:velmark-cut>"
    VELMARK_REPORT_BINARY="$<TARGET_FILE:velmark-report>"
    VELMARK_RUN_BINARY="$<TARGET_FILE:velmark-run>"
    VELMARK_VERSION="${PROJECT_VERSION}"
    VELMARK_CUT_HEADERED=$<BOOL:${VELMARK_CUT_HEADERED}>
    VELMARK_SANITIZED=$<BOOL:${VELMARK_SANITIZE}>)
  add_dependencies(velmark_run_tests velmark velmark-cut velmark-report velmark-run)
  gtest_discover_tests(velmark_run_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endif()

# The experiment's page in headless Chromium.
add_test(NAME run.browser COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/run_browser_test.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
