# velmark-cut's whole-program tests (host builds): the play-out simulator writes the
# audio through libsndfile, as velmark-cut reads it.
find_path(VELMARK_TEST_SNDFILE_INCLUDE sndfile.h)
find_library(VELMARK_TEST_SNDFILE_LIBRARY sndfile)
if(NOT VELMARK_TEST_SNDFILE_INCLUDE OR NOT VELMARK_TEST_SNDFILE_LIBRARY)
  message(STATUS "velmark-cut tests: no libsndfile to write their audio, not built")
  return()
endif()
velmark_program_tests(velmark_cut_tests
  SOURCES cut_test.cpp cut_pipeline_test.cpp cut_verify_test.cpp cut_refusal_test.cpp cut_hostile_test.cpp
          support/playout.cpp support/audio_files.cpp
  PROGRAMS velmark velmark-cut
  DEFINITIONS VELMARK_EXAMPLES="${PROJECT_SOURCE_DIR}/examples" VELMARK_CUT_HEADERED=$<BOOL:${VELMARK_CUT_HEADERED}>
  INCLUDES ${VELMARK_TEST_SNDFILE_INCLUDE}
  LIBRARIES ${VELMARK_TEST_SNDFILE_LIBRARY})

# The parts of velmark-cut with tests of their own.
add_executable(velmark_cut_unit_tests
  ${PROJECT_SOURCE_DIR}/src/cut/trim_file_test.cpp
  ${PROJECT_SOURCE_DIR}/src/cut/verify_test.cpp
  ${PROJECT_SOURCE_DIR}/src/cut/audio_file_test.cpp)
target_include_directories(velmark_cut_unit_tests PRIVATE ${VELMARK_TEST_SNDFILE_INCLUDE})
target_link_libraries(velmark_cut_unit_tests PRIVATE velmark_cut_core ${VELMARK_TEST_SNDFILE_LIBRARY} GTest::gtest_main)
velmark_unit_tests(velmark_cut_unit_tests cut_unit)

# Makes the audio of the bundled example (examples/concat.raw, concat_dec.raw).
add_executable(velmark_make_example support/make_example.cpp support/playout.cpp support/audio_files.cpp)
target_include_directories(velmark_make_example PRIVATE support ${VELMARK_TEST_SNDFILE_INCLUDE})
target_link_libraries(velmark_make_example PRIVATE velmark_test_support ${VELMARK_TEST_SNDFILE_LIBRARY})
