// The port definition text onto a DCB on POSIX: what is accepted, what is refused.
#include "serial/posix/PosixLine.h"

#include "protocol/BaudRates.h"

#include <gtest/gtest.h>

namespace {

struct DefinitionCase {
    const char* text;
    bool accepted;
    DWORD baud;
    BYTE parity;
    BYTE size;
    BYTE stop;
};

class Definition : public ::testing::TestWithParam<DefinitionCase> {};

TEST_P(Definition, ParsesOntoTheDcbOrLeavesItUnchanged) {
    const DefinitionCase& c = GetParam();
    DCB dcb{};
    dcb.BaudRate = 1;
    dcb.ByteSize = 7;
    dcb.Parity = MARKPARITY;
    dcb.StopBits = ONE5STOPBITS;
    EXPECT_EQ(c.accepted, ParseDefinition(c.text, &dcb));
    EXPECT_EQ(c.baud, dcb.BaudRate);
    EXPECT_EQ(c.parity, dcb.Parity);
    EXPECT_EQ(c.size, dcb.ByteSize);
    EXPECT_EQ(c.stop, dcb.StopBits);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Definition,
    ::testing::Values(DefinitionCase{"baud=38400 parity=N data=8 stop=1", true, 38400, NOPARITY, 8, ONESTOPBIT},
                      DefinitionCase{"baud=9600 parity=e data=7 stop=2", true, 9600, EVENPARITY, 7, TWOSTOPBITS},
                      DefinitionCase{"parity=O", true, 1, ODDPARITY, 7, ONE5STOPBITS},
                      DefinitionCase{"baud=38400 parity=X data=8 stop=1", false, 1, MARKPARITY, 7, ONE5STOPBITS},
                      DefinitionCase{"baud=38400 parity=N data=9 stop=1", false, 1, MARKPARITY, 7, ONE5STOPBITS},
                      DefinitionCase{"baud=38400 parity=N data=8 stop=3", false, 1, MARKPARITY, 7, ONE5STOPBITS},
                      DefinitionCase{"baud=fast", false, 1, MARKPARITY, 7, ONE5STOPBITS},
                      DefinitionCase{"speed=9600", false, 1, MARKPARITY, 7, ONE5STOPBITS},
                      DefinitionCase{"", false, 1, MARKPARITY, 7, ONE5STOPBITS}));

TEST(LineSpeed, EveryDialogRateHasATermiosSpeedAndAnOddRateHasNone) {
    for (DWORD baud : BAUD_RATES) {
        speed_t speed = 0;
        ASSERT_TRUE(SpeedFromBaud(baud, &speed)) << baud;
        EXPECT_EQ(baud, BaudFromSpeed(speed));
    }
    speed_t speed = 0;
    EXPECT_FALSE(SpeedFromBaud(12345, &speed));
}

}  // namespace
