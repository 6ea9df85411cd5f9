#include "version.hpp"

#include <gtest/gtest.h>

#include <string>

#include "velmark.h"

namespace velmark {
namespace {

// The project's version as CMake has it, given to this test on its own.
TEST(Version, EveryFormIsTheProjectsOneVersion) {
  const std::string project = VELMARK_PROJECT_VERSION;
  EXPECT_EQ(std::to_string(VELMARK_VERSION_MAJOR) + "." + std::to_string(VELMARK_VERSION_MINOR) + "." +
                std::to_string(VELMARK_VERSION_PATCH),
            project);
  EXPECT_EQ(VELMARK_VERSION_STRING, project);
  EXPECT_EQ(version(), project);
  EXPECT_EQ(velmark_version(), project);
}

}  // namespace
}  // namespace velmark
