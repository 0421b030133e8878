// Line settings on POSIX: the port definition text onto a DCB, and the DCB to and from termios.
#include "serial/posix/PosixLine.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
struct BaudSpeed {
    DWORD baud;
    speed_t speed;
};

const BaudSpeed kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B921600
    {921600, B921600},
#endif
};

bool ParseParity(const std::string& v, BYTE* parity) {
    if (v.size() != 1) return false;
    switch (std::toupper(static_cast<unsigned char>(v[0]))) {
    case 'N': *parity = NOPARITY; return true;
    case 'O': *parity = ODDPARITY; return true;
    case 'E': *parity = EVENPARITY; return true;
    case 'M': *parity = MARKPARITY; return true;
    case 'S': *parity = SPACEPARITY; return true;
    default: return false;
    }
}

bool ParseNumber(const std::string& v, long* out) {
    if (v.empty()) return false;
    char* end = nullptr;
    *out = std::strtol(v.c_str(), &end, 10);
    return end != nullptr && *end == '\0';
}
}  // namespace

bool SpeedFromBaud(DWORD baud, speed_t* speed) {
    for (const BaudSpeed& s : kSpeeds) {
        if (s.baud == baud) {
            *speed = s.speed;
            return true;
        }
    }
    return false;
}

DWORD BaudFromSpeed(speed_t speed) {
    for (const BaudSpeed& s : kSpeeds) {
        if (s.speed == speed) return s.baud;
    }
    return 0;
}

bool ParseDefinition(const char* definition, DCB* dcb) {
    if (definition == nullptr) return false;
    DCB result = *dcb;
    const char* p = definition;
    bool any = false;
    while (*p != '\0') {
        while (*p == ' ') ++p;
        if (*p == '\0') break;
        const char* start = p;
        while (*p != '\0' && *p != ' ') ++p;
        const std::string token(start, p);
        const std::size_t eq = token.find('=');
        if (eq == std::string::npos) return false;
        std::string key = token.substr(0, eq);
        const std::string value = token.substr(eq + 1);
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        long n = 0;
        if (key == "baud") {
            if (!ParseNumber(value, &n) || n <= 0) return false;
            result.BaudRate = static_cast<DWORD>(n);
        } else if (key == "parity") {
            if (!ParseParity(value, &result.Parity)) return false;
            result.fParity = result.Parity != NOPARITY;
        } else if (key == "data") {
            if (!ParseNumber(value, &n) || n < 5 || n > 8) return false;
            result.ByteSize = static_cast<BYTE>(n);
        } else if (key == "stop") {
            if (value == "1") result.StopBits = ONESTOPBIT;
            else if (value == "1.5") result.StopBits = ONE5STOPBITS;
            else if (value == "2") result.StopBits = TWOSTOPBITS;
            else return false;
        } else {
            return false;
        }
        any = true;
    }
    if (!any) return false;
    *dcb = result;
    return true;
}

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
    if (!(tio.c_cflag & PARENB)) dcb->Parity = NOPARITY;
    else dcb->Parity = (tio.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
#ifdef CMSPAR
    if ((tio.c_cflag & PARENB) && (tio.c_cflag & CMSPAR))
        dcb->Parity = (tio.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
#endif
    dcb->StopBits = (tio.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    dcb->fOutxCtsFlow = (tio.c_cflag & CRTSCTS) ? 1 : 0;
    dcb->fRtsControl = RTS_CONTROL_ENABLE;
    dcb->XonChar = static_cast<char>(tio.c_cc[VSTART]);
    dcb->XoffChar = static_cast<char>(tio.c_cc[VSTOP]);
}

bool TermiosFromDcb(const DCB& dcb, termios* tio) {
    speed_t speed = 0;
    if (!SpeedFromBaud(dcb.BaudRate, &speed)) return false;

    tcflag_t size = CS8;
    switch (dcb.ByteSize) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return false;
    }
    tcflag_t parity = 0;
    switch (dcb.Parity) {
    case NOPARITY: break;
    case ODDPARITY: parity = PARENB | PARODD; break;
    case EVENPARITY: parity = PARENB; break;
#ifdef CMSPAR
    case MARKPARITY: parity = PARENB | PARODD | CMSPAR; break;
    case SPACEPARITY: parity = PARENB | CMSPAR; break;
#endif
    default: return false;
    }
    if (dcb.StopBits == ONE5STOPBITS && dcb.ByteSize != 5) return false;  // as on Windows

    // Raw bytes both ways: no line editing, echo, signals, translation or software flow control.
    tio->c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                           IXOFF | IXANY | INPCK);
    tio->c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio->c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tcflag_t clear = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS;
#ifdef CMSPAR
    clear |= CMSPAR;
#endif
    tio->c_cflag &= ~clear;
    tio->c_cflag |= size | parity | CLOCAL | CREAD;
    if (dcb.StopBits != ONESTOPBIT) tio->c_cflag |= CSTOPB;
    if (dcb.fOutxCtsFlow) tio->c_cflag |= CRTSCTS;
    if (parity != 0) tio->c_iflag |= INPCK;
    tio->c_cc[VMIN] = 0;
    tio->c_cc[VTIME] = 0;
    return cfsetispeed(tio, speed) == 0 && cfsetospeed(tio, speed) == 0;
}
