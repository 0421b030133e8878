// The engine's texts are the code page 936 bytes the operator sees, and the address, byte and
// trace formats give the texts the dialog's list and log use.
#include <gtest/gtest.h>

#include <string>

#include "protocol/AddressText.h"
#include "protocol/EngineTexts.h"

namespace {

// Compares engine texts byte for byte with their expected bytes, then checks three formatting
// functions at their edge values. A row supplies the text and its bytes, and its name serves
// twice: in the failure message and, with blanks replaced, in the test's own name. Another text
// needs one more row and no new test code.
struct TextCase {
    const char* name;
    const char* text;
    const char* gbkBytes;  // written as escapes so the expectation does not depend on this file's charset
};

class EngineTextBytes : public ::testing::TestWithParam<TextCase> {};

TEST_P(EngineTextBytes, AreCodePage936Bytes) {
    // Wrapping both pointers in std::string compares their contents; two const char* would be
    // compared as addresses.
    EXPECT_EQ(std::string(GetParam().text), std::string(GetParam().gbkBytes)) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    AllTexts, EngineTextBytes,
    ::testing::Values(
        TextCase{"querying", ENGINE_TEXT_QUERYING, "\xd5\xfd\xd4\xda\xb2\xe9\xd1\xaf..."},
        TextCase{"modifying", ENGINE_TEXT_MODIFYING, "\xd5\xfd\xd4\xda\xd0\xde\xb8\xc4..."},
        TextCase{"query ok", ENGINE_TEXT_QUERY_OK, "\xb2\xe9\xd1\xaf\xb3\xc9\xb9\xa6"},
        TextCase{"modify ok", ENGINE_TEXT_MODIFY_OK, "\xd0\xde\xb8\xc4\xb3\xc9\xb9\xa6"},
        TextCase{"power on ok", ENGINE_TEXT_POWER_ON_OK,
                 "\xc9\xcf\xb5\xe7\xb3\xc9\xb9\xa6\xa3\xa1\xca\xd5\xb5\xbd"
                 "Init End"
                 "\xa3\xa1"},
        TextCase{"baud suspect", ENGINE_TEXT_BAUD_SUSPECT,
                 "\xb2\xa8\xcc\xd8\xc2\xca\xbf\xc9\xc4\xdc\xb2\xbb\xd5\xfd\xc8\xb7\xa3\xa1"},
        TextCase{"query failed", ENGINE_BOX_QUERY_FAILED, "\xb2\xe9\xd1\xaf\xca\xa7\xb0\xdc!"},
        TextCase{"modify failed", ENGINE_BOX_MODIFY_FAILED, "\xd0\xde\xb8\xc4\xca\xa7\xb0\xdc!"},
        TextCase{"modify done", ENGINE_BOX_MODIFY_DONE,
                 "\xd0\xde\xb8\xc4\xb3\xc9\xb9\xa6,\xc9\xe8\xb1\xb8\xd2\xd1\xb8\xb4\xce\xbb\xc9\xfa\xd0\xa7!"}),
    [](const ::testing::TestParamInfo<TextCase>& info) {
        // GoogleTest accepts only letters, digits and underscores here and needs unique names, so
        // "power on ok" becomes "power_on_ok".
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

TEST(AddressText, MatchesTheNewAddressListRows) {
    EXPECT_EQ(FormatCameraAddress(0), "000  (0x00)");
    EXPECT_EQ(FormatCameraAddress(18), "018  (0x12)");
    // 171 is 10 * 16 + 11, so both hex digits are letters and this row pins their upper case.
    EXPECT_EQ(FormatCameraAddress(171), "171  (0xAB)");
    EXPECT_EQ(FormatCameraAddress(255), "255  (0xFF)");
}

TEST(AddressText, ReceivedByteIsTwoUpperCaseDigitsAndABlank) {
    EXPECT_EQ(FormatReceivedByte(0x00), "00 ");
    EXPECT_EQ(FormatReceivedByte(0x0A), "0A ");
    EXPECT_EQ(FormatReceivedByte(0xFF), "FF ");
}

TEST(AddressText, TraceLineCarriesTheRowIndexWithCrLf) {
    EXPECT_EQ(FormatTraceIndex(42), "index -- 42\r\n");
    EXPECT_EQ(FormatTraceIndex(-1), "index -- -1\r\n");
    // The lowest 32-bit int is written as a subtraction because the literal 2147483648 does not
    // fit that type before the minus sign is applied.
    EXPECT_EQ(FormatTraceIndex(-2147483647 - 1), "index -- -2147483648\r\n");
}

}  // namespace
