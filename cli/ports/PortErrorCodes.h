// The system error codes of a port that have words of their own, one table per system
// (ports/posix, ports/win32): a code, the step where it means them (or every step), the words.
#pragma once

#include <cstddef>

// Where a port failed.
enum class PortStep {
    OPEN,  // opening the device and taking it for our exclusive use
    USE,   // configuring it, waiting on it, reading and writing
};

inline constexpr char WORDS_PERMISSION[] = "permission denied";
inline constexpr char WORDS_IN_USE[] = "the port is in use by another program";
inline constexpr char WORDS_GONE[] = "the port went away (the adapter was unplugged or the device closed)";
inline constexpr char WORDS_NO_SUCH_PORT[] = "no such port (zarvik-cli ports lists the serial ports)";
inline constexpr char WORDS_NO_DEVICE[] = "the device does not answer (no such hardware, or the adapter was unplugged)";
inline constexpr char WORDS_NOT_SERIAL[] = "not a serial port";

struct CodeWords {
    unsigned long code;
    PortStep step;  // where the code means this
    bool anyStep;   // or everywhere
    const char* words;
};

// The table of this system, and its length.
const CodeWords* PortErrorCodes(std::size_t* count);
