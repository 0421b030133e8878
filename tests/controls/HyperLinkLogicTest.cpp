// The hyperlink control's pure logic: fallback command assembly, error texts, fit-to-text arithmetic
// and the colour choice.
#include <gtest/gtest.h>

#include <string>

#include "controls/HyperLinkLogic.h"

namespace {

using namespace hyperlink;

// Checks the hyperlink control's pure functions without creating a window. The larger tests walk a
// table whose rows hold the inputs and the exact expected result, and the row's name or status is
// printed on a mismatch. Expected strings and rectangles are written out in full, so a changed
// blank, line break or rounding direction shows up here. The tests share no state of their own and
// do not depend on their order.
struct CommandCase {
    const char* name;
    const char* commandTemplate;
    const char* expected;
};

TEST(FallbackCommand, TheTemplateIsCutAtItsPlaceholderAndTheTargetAppendedAfterABlank) {
    const std::string target = "http://www.example.com/";
    // The cut keeps whatever stands before the placeholder, its blank included, and one more blank
    // goes in front of the target. So "C:\b.exe %1" ends up with two blanks, while "b.exe/%1" gets
    // one. Anything behind the placeholder, such as -nohome, is dropped.
    const CommandCase cases[] = {
        {"quoted placeholder with more arguments: cut before the quote, two blanks",
         "\"C:\\Browser\\b.exe\" \"%1\" -nohome", "\"C:\\Browser\\b.exe\"  http://www.example.com/"},
        {"plain placeholder", "C:\\b.exe %1", "C:\\b.exe  http://www.example.com/"},
        {"the quoted form is looked for first", "b.exe -url %1 \"%1\"", "b.exe -url %1  http://www.example.com/"},
        {"no placeholder: the whole template", "C:\\b.exe -new", "C:\\b.exe -new http://www.example.com/"},
        {"empty template: a blank and the target", "", " http://www.example.com/"},
        {"placeholder alone", "%1", " http://www.example.com/"},
        {"a placeholder without a blank before it", "b.exe/%1", "b.exe/ http://www.example.com/"},
        {"code page 936 path", "\"C:\\浏览器\\b.exe\" \"%1\"", "\"C:\\浏览器\\b.exe\"  http://www.example.com/"},
    };
    for (const CommandCase& c : cases) {
        std::string command;
        // A refused command leaves nothing to compare, so the test stops here instead of going on
        // to the next check.
        ASSERT_TRUE(BuildFallbackCommand(c.commandTemplate, target, COMMAND_CAPACITY, &command)) << c.name;
        EXPECT_EQ(c.expected, command) << c.name;
    }
}

TEST(FallbackCommand, ACommandThatDoesNotFitItsBufferIsRefusedAndLeftUntouched) {
    const std::string commandTemplate = "b.exe \"%1\"";  // cut: "b.exe " (6 bytes), then one blank
    // The longest target that fits has COMMAND_CAPACITY - 8 bytes: 6 + 1 + (COMMAND_CAPACITY - 8)
    // makes COMMAND_CAPACITY - 1 characters, and the terminator takes the last byte.
    const std::size_t fixed = 6 + 1 + 1;                 // cut template, blank, terminator
    std::string command = "unchanged";
    EXPECT_TRUE(
        BuildFallbackCommand(commandTemplate, std::string(COMMAND_CAPACITY - fixed, 'a'), COMMAND_CAPACITY, &command));
    EXPECT_EQ(COMMAND_CAPACITY - 1, command.size());

    // Set again because the successful call above overwrote it; a target one byte longer must
    // leave this marker alone.
    command = "unchanged";
    EXPECT_FALSE(BuildFallbackCommand(commandTemplate, std::string(COMMAND_CAPACITY - fixed + 1, 'a'), COMMAND_CAPACITY,
                                      &command));
    EXPECT_EQ("unchanged", command);
    // The refusal has a status of its own name but shares its wording with status 8.
    EXPECT_EQ(std::string("Unable to open hyperlink:\n\nThere was not enough memory to complete the operation."),
              OpenErrorMessage(STATUS_COMMAND_TOO_LONG));
}

struct ErrorCase {
    int status;
    const char* text;
};

TEST(OpenError, EveryStatusHasItsTextAndTheRestAreUnknownErrorsWithTheirNumber) {
    const ErrorCase known[] = {
        {0, "The operating system is out\nof memory or resources."},
        {2, "The specified file was not found."},
        {3, "The specified path was not found."},
        {5, "The operating system denied\naccess to the specified file."},
        {8, "There was not enough memory to complete the operation."},
        {11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
        {26, "A sharing violation occurred. "},
        {27, "The filename association is\nincomplete or invalid."},
        {28, "The DDE transaction could not\nbe completed because the request timed out."},
        {29, "The DDE transaction failed."},
        {30, "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."},
        {31, "There is no application associated\nwith the given filename extension."},
        {32, "The specified dynamic-link library was not found."},
    };
    for (const ErrorCase& c : known)
        EXPECT_EQ(std::string("Unable to open hyperlink:\n\n") + c.text, OpenErrorMessage(c.status)) << c.status;

    // Taken from the gaps between the known statuses, from just past the last one (33) and from
    // far outside, a negative number included.
    const int unknown[] = {1, 4, 6, 7, 9, 10, 12, 25, 33, -1, 1000};
    for (int status : unknown) {
        EXPECT_EQ(nullptr, OpenErrorText(status)) << status;
        EXPECT_EQ("Unable to open hyperlink:\n\nUnknown Error (" + std::to_string(status) + ") occurred.",
                  OpenErrorMessage(status));
    }
}

struct FitCase {
    const char* name;
    LinkRect rect;
    int cx, cy;
    std::uint32_t style;
    LinkRect expected;
};

// The size difference is halved with integer division and taken off both sides. A rectangle 105
// wide for a text of 100 has 5 / 2 = 2, so left 2 and right 103, 101 pixels. One 95 wide has -5 /
// 2 = -2, so left -2 and right 97, 99 pixels. Vertically, 10..31 for a text of 14 has 7 / 2 = 3
// and becomes 13..28.
TEST(FitToText, EachAlignmentKeepsItsEdgeOrCentreAndCentringTruncatesTowardZero) {
    const FitCase cases[] = {
        {"left: left and top stay, text size", {10, 20, 200, 40}, 90, 14, 0, {10, 20, 100, 34}},
        {"right: right edge stays", {10, 20, 200, 40}, 90, 14, STYLE_RIGHT, {110, 20, 200, 34}},
        {"centre, even difference", {10, 20, 110, 40}, 90, 14, STYLE_CENTER, {15, 20, 105, 34}},
        {"centre, wider by 5: one pixel more than the text", {0, 0, 105, 14}, 100, 14, STYLE_CENTER, {2, 0, 103, 14}},
        {"centre, narrower by 5: one pixel less than the text", {0, 0, 95, 14}, 100, 14, STYLE_CENTER, {-2, 0, 97, 14}},
        {"centre image, odd difference keeps the vertical centre",
         {0, 10, 50, 31},
         50,
         14,
         STYLE_CENTERIMAGE,
         {0, 13, 50, 28}},
        {"centre image, taller text enlarges", {0, 10, 50, 19}, 50, 14, STYLE_CENTERIMAGE, {0, 8, 50, 21}},
        {"centre wins over right", {0, 0, 104, 14}, 100, 14, STYLE_CENTER | STYLE_RIGHT, {2, 0, 102, 14}},
        {"both centrings", {0, 0, 105, 21}, 100, 14, STYLE_CENTER | STYLE_CENTERIMAGE, {2, 3, 103, 18}},
    };
    for (const FitCase& c : cases) {
        LinkRect got = FitRectToText(c.rect, c.cx, c.cy, c.style);
        EXPECT_TRUE(got == c.expected) << c.name << ": got " << got.left << "," << got.top << "," << got.right << ","
                                       << got.bottom;
    }
}

TEST(LinkColour, HotWinsOverFollowedAndFollowedOverNormal) {
    // Three different values, so each expectation tells which of them was chosen.
    const std::uint32_t normal = 0x00EE0000, followed = 0x008B1A55, hot = 0x00D77800;
    EXPECT_EQ(normal, ChooseTextColor(false, false, normal, followed, hot));
    EXPECT_EQ(followed, ChooseTextColor(false, true, normal, followed, hot));
    EXPECT_EQ(hot, ChooseTextColor(true, false, normal, followed, hot));
    EXPECT_EQ(hot, ChooseTextColor(true, true, normal, followed, hot));
}

}  // namespace

// The fault: a fixed 14 px link became small beside the dialog's 9-point font at 125-150 %.
TEST(LinkFont, Is14PixelsAt96DpiScaledByTheDpiToTheNearestPixel) {
    struct Case {
        int dpi, height;
    };
    for (const Case c : {Case{96, 14}, Case{120, 18}, Case{144, 21}, Case{168, 25}, Case{192, 28}, Case{72, 11},
                         Case{0, 14}, Case{-1, 14}})
        EXPECT_EQ(hyperlink::LinkFontHeight(c.dpi), c.height) << c.dpi << " DPI";
}
