#include "console/screen.h"

#include <gtest/gtest.h>

#include "console/cp850.h"

namespace station {
namespace {

TEST(Cp850, LiteralsBecomeCodePage850) {
    EXPECT_EQ("é°│"_cp, std::string_view("\x82\xF8\xB3"));
    EXPECT_EQ(cp850::to_utf8("\x12"), "↕");
}

}  // namespace
}  // namespace station
