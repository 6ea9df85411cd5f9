# velmark-run's tests: the conditions file's reader, one condition's steps, and whole runs of the built
# programs against the same steps by hand (run_test.cpp).
add_executable(velmark_run_unit_tests ${PROJECT_SOURCE_DIR}/src/run/conditions_test.cpp
                                      ${PROJECT_SOURCE_DIR}/src/run/condition_run_test.cpp)
target_link_libraries(velmark_run_unit_tests PRIVATE velmark_run_core velmark_test_support GTest::gtest_main)
target_compile_definitions(velmark_run_unit_tests PRIVATE VELMARK_EXAMPLES="${PROJECT_SOURCE_DIR}/examples")
velmark_unit_tests(velmark_run_unit_tests run_unit)

# The whole-program tests write their audio through libsndfile, as velmark-cut's do.
if(VELMARK_TEST_SNDFILE_INCLUDE AND VELMARK_TEST_SNDFILE_LIBRARY)
  velmark_program_tests(velmark_run_tests
    SOURCES run_test.cpp support/playout.cpp support/audio_files.cpp
    PROGRAMS velmark velmark-cut velmark-report velmark-run
    DEFINITIONS VELMARK_CUT_HEADERED=$<BOOL:${VELMARK_CUT_HEADERED}>
    INCLUDES ${VELMARK_TEST_SNDFILE_INCLUDE}
    LIBRARIES ${VELMARK_TEST_SNDFILE_LIBRARY})

  # The experiment's page in headless Chromium, on experiments made by the play-out
  # simulator; its screenshots stay in Testing/screenshots of the build tree.
  add_executable(velmark_page_experiment support/page_experiment.cpp support/playout.cpp support/audio_files.cpp)
  target_include_directories(velmark_page_experiment PRIVATE support ${VELMARK_TEST_SNDFILE_INCLUDE})
  target_link_libraries(velmark_page_experiment PRIVATE velmark_test_support ${VELMARK_TEST_SNDFILE_LIBRARY})
  add_test(NAME run.browser COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/run_browser_test.sh ${PROJECT_SOURCE_DIR}
           ${PROJECT_BINARY_DIR} $<TARGET_FILE:velmark_page_experiment>)
endif()
