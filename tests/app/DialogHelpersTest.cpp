// The dialog's portable helpers: the minimised icon's place and the bytes of its texts.
#include "app/DialogTexts.h"
#include "app/IconPlacement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct IconCase {
    int clientWidth, clientHeight, iconWidth, iconHeight;
    int x, y;
};

class CenteredIconOriginTest : public ::testing::TestWithParam<IconCase> {};

TEST_P(CenteredIconOriginTest, RoundsHalfAPixelTowardsBottomRightAndTruncatesTowardZero) {
    const IconCase c = GetParam();
    const IconOrigin origin = CenteredIconOrigin(c.clientWidth, c.clientHeight, c.iconWidth, c.iconHeight);
    EXPECT_EQ(origin.x, c.x);
    EXPECT_EQ(origin.y, c.y);
}

INSTANTIATE_TEST_SUITE_P(Cases, CenteredIconOriginTest,
                         ::testing::Values(IconCase{36, 36, 32, 32, 2, 2},   // even margin
                                           IconCase{33, 36, 32, 32, 1, 2},   // odd margin rounds up
                                           IconCase{32, 32, 32, 32, 0, 0},   // icon fills the client
                                           IconCase{20, 30, 32, 32, -5, 0},  // smaller client: -11/2 = -5
                                           IconCase{0, 0, 32, 32, -15, -15}));

TEST(HelpText, IsTwoHundredAndSixBytesOfCodePage936) {
    EXPECT_EQ(std::strlen(dialogtext::kHelpText), 206u);
    EXPECT_EQ(sizeof(dialogtext::kHelpText), 207u);  // no zero byte inside
}

TEST(HelpText, HasFiveLinesWithTheirTrailingBlanksAndTabsAndNoFinalBreak) {
    const std::string help = dialogtext::kHelpText;
    std::size_t breaks = 0;
    for (std::size_t at = help.find("\r\n"); at != std::string::npos; at = help.find("\r\n", at + 2)) ++breaks;
    EXPECT_EQ(breaks, 4u);
    EXPECT_NE(help.find("        \r\n2."), std::string::npos);  // eight blanks end line 2
    EXPECT_NE(help.find("!\t\t\r\n3."), std::string::npos);
    EXPECT_NE(help.find("\t\t\r\n  "), std::string::npos);  // line 5 starts with two blanks
    EXPECT_NE(help.substr(help.size() - 2), "\r\n");
    // "注意：" in code page 936, the first line.
    EXPECT_EQ(help.compare(0, 6, "\xD7\xA2\xD2\xE2\xA3\xBA"), 0);
}

TEST(DialogTexts, AreCodePage936Bytes) {
    // "关闭串口" is B9 D8 B1 D5 B4 AE BF DA in code page 936; the open step compares these bytes.
    EXPECT_STREQ(dialogtext::kClosePort, "\xB9\xD8\xB1\xD5\xB4\xAE\xBF\xDA");
    // The full-width colon of the status texts is A3 BA.
    EXPECT_EQ(std::string(dialogtext::kStatusClosed).compare(0, 8, "STATUS\xA3\xBA"), 0);
}

}  // namespace
