// Code page 936 <-> UTF-8, as the command line converts at its edge: the system's texts, and bytes
// that are not text.
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

namespace {

// The literals of this file are compiled to code page 936 bytes (-fexec-charset=GBK).
TEST(TextCodec, SystemTextsBecomeUtf8AndBack) {
    const std::string cp936 = "上电成功！收到Init End！";
    const std::string utf8 =
        "\xE4\xB8\x8A\xE7\x94\xB5\xE6\x88\x90\xE5\x8A\x9F\xEF\xBC\x81\xE6\x94\xB6\xE5\x88\xB0"
        "Init End\xEF\xBC\x81";
    EXPECT_EQ(Cp936ToUtf8(cp936), utf8);
    EXPECT_EQ(Utf8ToCp936(utf8), cp936);
    EXPECT_EQ(Cp936ToUtf8("018  (0x12)"), "018  (0x12)");
    EXPECT_EQ(Cp936ToUtf8(""), "");
}

TEST(TextCodec, InvalidBytesAreReplacedAndTheRestKept) {
    const std::string out = Cp936ToUtf8(std::string("ok\xFF") + "end");
    EXPECT_EQ(out.rfind("ok", 0), 0u);
    EXPECT_NE(out.find("end"), std::string::npos) << out;
    EXPECT_GT(out.size(), 5u) << "the bad byte leaves a mark";
    const std::string cut = Cp936ToUtf8("ab\xC9");  // a lead byte without its second byte
    EXPECT_EQ(cut.rfind("ab", 0), 0u);
    EXPECT_GT(cut.size(), 2u);
}

}  // namespace
