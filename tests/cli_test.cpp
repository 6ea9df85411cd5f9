#include <gtest/gtest.h>
int dummy_cli_placeholder_for_build;
