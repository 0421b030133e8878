// zarvik-camsim's flag texts: hex byte lists and banner escapes.
#include "camsim/CamsimOptions.h"

#include <gtest/gtest.h>

namespace {

// Checks the parsing of hex byte lists, with or without separators, and the turning of backslash
// escapes into bytes.
TEST(CamsimOptions, HexByteListsParseOrAreRefused) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"FF 00", true, {0xFF, 0x00}},
        {"560aff", true, {0x56, 0x0A, 0xFF}},
        {"56,0A", true, {0x56, 0x0A}},
        {"5", false, {}},
        {"5G", false, {}},
        {"56 0", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> got;
        EXPECT_EQ(ParseHexBytes(c.text, &got), c.ok) << c.text;
        // The output is compared only after success; what a refused text leaves in it is not
        // pinned down here.
        if (c.ok) {
            EXPECT_EQ(got, c.bytes) << c.text;
        }
    }
}

TEST(CamsimOptions, BannerEscapesBecomeTheirBytes) {
    EXPECT_EQ(UnescapeText("\\r\\nInit end\\x21\\\\"), "\r\nInit end!\\");
    // A lone backslash at the end stays, while a bad hex escape loses only its backslash.
    EXPECT_EQ(UnescapeText("tail\\"), "tail\\");
    EXPECT_EQ(UnescapeText("\\xZZ"), "xZZ");
}

}  // namespace
