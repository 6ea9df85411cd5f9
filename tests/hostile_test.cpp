#include <gtest/gtest.h>
int dummy_hostile_placeholder_for_build;
