// Line settings on POSIX: the line's speed and framing onto termios, and termios read back as a DCB.
#include "serial/posix/PosixLine.h"

#include <cctype>
#include <cstring>

// Translates line settings between plain numbers and termios, in both directions. TermiosFromLine
// edits a termios the caller has already read from the device, and the caller then applies it;
// DcbFromTermios turns the settings read back afterwards into a DCB. Neither calls the device or
// keeps state.
void DcbFromTermios(const termios& tio, DCB* dcb) {
    std::memset(dcb, 0, sizeof *dcb);
    dcb->DCBlength = sizeof *dcb;
    dcb->BaudRate = BaudFromSpeed(cfgetospeed(&tio));
    dcb->fBinary = 1;
    dcb->fParity = (tio.c_cflag & PARENB) ? 1 : 0;
    switch (tio.c_cflag & CSIZE) {
    case CS5: dcb->ByteSize = 5; break;
    case CS6: dcb->ByteSize = 6; break;
    case CS7: dcb->ByteSize = 7; break;
    default: dcb->ByteSize = 8; break;
    }
    if (!(tio.c_cflag & PARENB))
        dcb->Parity = NOPARITY;
    else
        dcb->Parity = (tio.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
#ifdef CMSPAR
    // With CMSPAR set, PARODD selects mark instead of odd and its absence space instead of even,
    // so this overrides the choice above.
    if ((tio.c_cflag & PARENB) && (tio.c_cflag & CMSPAR))
        dcb->Parity = (tio.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
#endif
    dcb->StopBits = (tio.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    dcb->fOutxCtsFlow = (tio.c_cflag & CRTSCTS) ? 1 : 0;
    dcb->fRtsControl = RTS_CONTROL_ENABLE;
    dcb->XonChar = static_cast<char>(tio.c_cc[VSTART]);
    dcb->XoffChar = static_cast<char>(tio.c_cc[VSTOP]);
}

// The arguments are checked before tio is touched, so a rejected one leaves it unchanged; only a
// failing speed call at the end returns with the flags already edited.
LineStep TermiosFromLine(UINT baud, char parity, UINT dataBits, UINT stopBits, termios* tio) {
    speed_t speed = 0;
    if (!SpeedFromBaud(baud, &speed)) return LineStep::Speed;

    tcflag_t size = CS8;
    switch (dataBits) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return LineStep::Framing;
    }
    tcflag_t parityBits = 0;
    switch (std::toupper(static_cast<unsigned char>(parity))) {
    case 'N': break;
    case 'O': parityBits = PARENB | PARODD; break;
    case 'E': parityBits = PARENB; break;
#ifdef CMSPAR
    case 'M': parityBits = PARENB | PARODD | CMSPAR; break;
    case 'S': parityBits = PARENB | CMSPAR; break;
#endif
    default: return LineStep::Framing;
    }
    if (stopBits != 1 && stopBits != 2) return LineStep::Framing;

    // Raw bytes both ways: no line editing, echo, signals, translation or software flow control.
    tio->c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                           IXANY | INPCK);
    tio->c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio->c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tcflag_t clear = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS;
#ifdef CMSPAR
    clear |= CMSPAR;
#endif
    // The old size bits must go first: CS7 OR-ed onto a line still at CS8 would stay CS8.
    tio->c_cflag &= ~clear;
    // For example, 7 data bits with 'e' add CS7 | PARENB here.
    tio->c_cflag |= size | parityBits | CLOCAL | CREAD;
    if (stopBits == 2) tio->c_cflag |= CSTOPB;
    if (parityBits != 0) tio->c_iflag |= INPCK;
    // With both at zero, read() returns 0 at once on an empty queue, which ReadQueued tells from a
    // hang-up by polling.
    tio->c_cc[VMIN] = 0;
    tio->c_cc[VTIME] = 0;
    if (cfsetispeed(tio, speed) != 0 || cfsetospeed(tio, speed) != 0) return LineStep::Speed;
    return LineStep::Done;
}
