// The line settings onto termios on POSIX: what is accepted, what is refused and which part of it.
#include "serial/posix/PosixLine.h"

#include "protocol/BaudRates.h"

#include <gtest/gtest.h>

namespace {

// Passes line settings to TermiosFromLine and checks either the step that refused them or the
// resulting termios flags and speed. A second test takes the dialog's rates through SpeedFromBaud
// and back through BaudFromSpeed, which checks the speed mapping the first test relies on for its
// expected value.
struct LineCase {
    UINT baud;
    char parity;
    UINT dataBits;
    UINT stopBits;
    LineStep step;
    tcflag_t cflags;  // the framing bits expected when accepted
};

class Line : public ::testing::TestWithParam<LineCase> {};

TEST_P(Line, MapsOntoRawTermiosOrNamesThePartThatHasNoSetting) {
    const LineCase& c = GetParam();
    termios tio{};
    // These flags start set so that the zero checks below prove they were cleared; in an empty
    // termios they would pass anyway.
    tio.c_lflag = ICANON | ECHO | ISIG;
    tio.c_iflag = ICRNL | IXON;
    tio.c_oflag = OPOST;
    ASSERT_EQ(c.step, TermiosFromLine(c.baud, c.parity, c.dataBits, c.stopBits, &tio));
    // Refused rows end here, so their cflags value of 0 is never compared.
    if (c.step != LineStep::Done) return;
    // The mask keeps bits outside the framing, such as CLOCAL and CREAD, out of the comparison
    // with the row's cflags.
    tcflag_t framing = CSIZE | PARENB | PARODD | CSTOPB;
#ifdef CMSPAR
    framing |= CMSPAR;
#endif
    EXPECT_EQ(c.cflags, tio.c_cflag & framing);
    EXPECT_EQ(static_cast<tcflag_t>(CLOCAL | CREAD), tio.c_cflag & (CLOCAL | CREAD));
    EXPECT_EQ(0u, tio.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_EQ(0u, tio.c_iflag & (ICRNL | IXON));
    EXPECT_EQ(0u, tio.c_oflag & OPOST);
    speed_t speed = 0;
    ASSERT_TRUE(SpeedFromBaud(c.baud, &speed));
    EXPECT_EQ(speed, cfgetospeed(&tio));
}

// Even parity is PARENB alone and odd adds PARODD; the lower-case 'e' shows that case does not
// matter there. The last four rows each spoil one setting of an otherwise accepted line: 12345
// baud stops at Speed, while parity 'X', 9 data bits and 3 stop bits stop at Framing.
INSTANTIATE_TEST_SUITE_P(Settings, Line,
                         ::testing::Values(LineCase{38400, 'N', 8, 1, LineStep::Done, CS8},
                                           LineCase{9600, 'e', 7, 2, LineStep::Done, CS7 | PARENB | CSTOPB},
                                           LineCase{115200, 'O', 8, 1, LineStep::Done, CS8 | PARENB | PARODD},
                                           LineCase{12345, 'N', 8, 1, LineStep::Speed, 0},
                                           LineCase{38400, 'X', 8, 1, LineStep::Framing, 0},
                                           LineCase{38400, 'N', 9, 1, LineStep::Framing, 0},
                                           LineCase{38400, 'N', 8, 3, LineStep::Framing, 0}));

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
