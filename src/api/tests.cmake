# The interface's unit tests, through the installed library alone (the static one:
# it holds the core's objects too, so nothing else is linked beside it).
add_executable(velmark_api_tests
  ${PROJECT_SOURCE_DIR}/src/api/error_code_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/trace_data_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/item_mapping_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/segments_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/report_summary_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/version_test.cpp
  ${PROJECT_SOURCE_DIR}/src/api/c_api_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/capture_stderr.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/fault_streams_${VELMARK_FAULT_STREAMS}.cpp
)
target_include_directories(velmark_api_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(velmark_api_tests PRIVATE velmark_static GTest::gtest_main)
target_compile_definitions(velmark_api_tests PRIVATE VELMARK_PROJECT_VERSION="${PROJECT_VERSION}")
velmark_unit_tests(velmark_api_tests api)
