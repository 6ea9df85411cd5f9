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

# The real chain (tests/support/real_chain.hpp): opus, speexdsp's jitter buffer and
# espeak-ng, for the tests alone (the programs never link them); scripts/test installs
# them. A host build needs them unless VELMARK_REAL_CHAIN=OFF skips these tests.
if(CMAKE_CROSSCOMPILING)
  set(velmark_real_chain_default OFF)
else()
  set(velmark_real_chain_default ON)
endif()
option(VELMARK_REAL_CHAIN "Build the tests on the real chain (needs opus, speexdsp, espeak-ng)" ${velmark_real_chain_default})
if(NOT VELMARK_REAL_CHAIN)
  message(STATUS "velmark-cut real-chain tests: skipped (VELMARK_REAL_CHAIN=OFF)")
  return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELMARK_CHAIN IMPORTED_TARGET opus speexdsp)
find_program(VELMARK_ESPEAK espeak-ng)
if(NOT VELMARK_CHAIN_FOUND OR NOT VELMARK_ESPEAK)
  message(FATAL_ERROR "velmark-cut real-chain tests: need opus and speexdsp (libopus-dev, libspeexdsp-dev) and "
                      "espeak-ng; scripts/test installs them, or configure with -DVELMARK_REAL_CHAIN=OFF to skip these tests")
endif()
velmark_program_tests(velmark_cut_real_chain_tests
  SOURCES cut_real_chain_test.cpp report_real_chain_test.cpp support/real_chain.cpp support/playout.cpp
          support/audio_files.cpp
  PROGRAMS velmark velmark-cut velmark-report
  DEFINITIONS VELMARK_CUT_HEADERED=$<BOOL:${VELMARK_CUT_HEADERED}>
  INCLUDES ${VELMARK_TEST_SNDFILE_INCLUDE}
  LIBRARIES ${VELMARK_TEST_SNDFILE_LIBRARY} PkgConfig::VELMARK_CHAIN)

# The sweep that measures the verification's figures on the real chain: run by hand,
# not one of the suite's tests.
add_executable(velmark_cut_real_chain_sweep cut_real_chain_sweep.cpp support/real_chain.cpp support/playout.cpp
               support/audio_files.cpp support/shell_support.cpp)
target_include_directories(velmark_cut_real_chain_sweep PRIVATE ${VELMARK_TEST_SNDFILE_INCLUDE})
target_link_libraries(velmark_cut_real_chain_sweep PRIVATE velmark_test_support ${VELMARK_TEST_SNDFILE_LIBRARY}
                      PkgConfig::VELMARK_CHAIN GTest::gtest_main)
target_compile_definitions(velmark_cut_real_chain_sweep PRIVATE VELMARK_BINARY="$<TARGET_FILE:velmark>"
                           VELMARK_CUT_BINARY="$<TARGET_FILE:velmark-cut>" VELMARK_CUT_HEADERED=$<BOOL:${VELMARK_CUT_HEADERED}>
                           VELMARK_VERSION="${PROJECT_VERSION}" VELMARK_SANITIZED=$<BOOL:${VELMARK_SANITIZE}>)
add_dependencies(velmark_cut_real_chain_sweep velmark velmark-cut)
