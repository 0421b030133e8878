// Code page 936 <-> the platform's wide text, the form the framework hands to the Win32 W calls.
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

namespace {

// The literals of this file are compiled to code page 936 bytes (-fexec-charset=GBK); the wide
// literals hold the characters themselves.
TEST(TextCodecWide, SystemTextsBecomeWideAndBack) {
    struct Case {
        const char* name;
        std::string cp936;
        std::wstring wide;
    };
    const Case cases[] = {
        {"status text", "上电成功！收到Init End！", L"\u4E0A\u7535\u6210\u529F\uFF01\u6536\u5230Init End\uFF01"},
        {"caption", "RS485串口摄像头序号修改工具v1.0",
         L"RS485\u4E32\u53E3\u6444\u50CF\u5934\u5E8F\u53F7\u4FEE\u6539\u5DE5\u5177v1.0"},
        {"ASCII", "018  (0x12)", L"018  (0x12)"},
        {"empty", "", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp936ToWide(c.cp936.c_str()), c.wide) << c.name;
        EXPECT_EQ(WideToCp936(c.wide.c_str()), c.cp936) << c.name;
    }
}

TEST(TextCodecWide, ALengthCountsUnitsAndKeepsNuls) {
    const char bytes[] = {'a', '\0', 'b', 'c'};
    EXPECT_EQ(Cp936ToWide(bytes, 4), std::wstring(L"a\0bc", 4));
    EXPECT_EQ(Cp936ToWide("串口", 2), L"\u4E32") << "the length counts bytes";
    const wchar_t wide[] = {L'x', L'\0', L'y'};
    EXPECT_EQ(WideToCp936(wide, 3), std::string("x\0y", 3));
    EXPECT_EQ(Cp936ToWide(nullptr), L"");
    EXPECT_EQ(WideToCp936(nullptr), "");
}

TEST(TextCodecWide, WhatDoesNotConvertIsMarkedAndTheRestKept) {
    const std::wstring fromBad = Cp936ToWide(
        "ok\xFF"
        "end");
    EXPECT_EQ(fromBad.substr(0, 2), L"ok");
    EXPECT_NE(fromBad.find(L"end"), std::wstring::npos);
    EXPECT_GT(fromBad.size(), 5u) << "the bad byte leaves a mark";
    // Code page 936 has no Thai.
    EXPECT_EQ(WideToCp936(L"a\u0E01b"), "a?b");
}

}  // namespace
