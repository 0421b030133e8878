// How a simulated camera behaves: its timing and the faults it can be asked to show. The defaults
// are a well-behaved camera at 38400 baud.
#pragma once

#include "protocol/BaudRates.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr std::uint8_t CAMSIM_DEFAULT_ADDRESS = 18;
constexpr unsigned CAMSIM_DEFAULT_BAUD = BAUD_DEFAULT;
// The text a camera sends once it is up again, after a reset or at power-on.
constexpr const char CAMSIM_DEFAULT_BANNER[] = "\r\nVer 1.0\r\nInit end\r\n";
// Bytes 5..15 of the query reply: the camera's version text, always 11 bytes.
constexpr const char CAMSIM_VERSION_TEXT[] = "ZRVK-1 1.00";
constexpr int CAMSIM_VERSION_LENGTH = 11;
// From the end of the reset reply to the first byte of the power-on text.
constexpr std::int64_t CAMSIM_REBOOT_US = 300000;
// A frame whose bytes stop for this long is abandoned; the parser waits for the next 0x56.
constexpr std::int64_t CAMSIM_FRAME_GAP_US = 20000;
// What --extra appends after the 16 bytes of a query reply (holds no "Init").
constexpr std::uint8_t CAMSIM_EXTRA_BYTE = 0x00;

// One camera that differs from the rest in its timing.
struct CameraQuirk {
    std::uint8_t address = 0;
    int replyLateUs = 0;  // its replies begin this much later than the others'
    int byteGapUs = 0;    // and leave this much between their bytes (a slow camera writing byte by byte)
};

// What else the line carries beside the cameras (camsim/ForeignTraffic).
struct ForeignKnobs {
    int pollerPeriodMs = 0;  // > 0: a master asks its slave this often; the slave answers
    bool noise = false;      // bursts of noise, some of them shaped like a camera's query reply
    std::uint32_t seed = 1;  // the noise's sequence
};

struct CameraKnobs {
    int replyDelayMs = 0;              // from the last byte of a frame to the first byte of its reply
    std::vector<std::uint8_t> stray;   // sent in front of the camera's first reply
    std::vector<std::uint8_t> glitch;  // sent right before every reply (a line at its turn-around)
    int truncate = -1;                 // the query reply is cut to this many bytes; -1: whole
    int extra = 0;                     // bytes sent after the 16 of a query reply
    bool badWriteReply = false;        // the write reply reports a failure (byte 4 not 00)
    bool noWriteReply = false;         // the write frame gets no reply (the address is still taken)
    bool noResetReply = false;         // the reset frame gets no reply (the camera still resets)
    int resetReplyDelayMs = 0;         // the reset reply comes this much later than the other replies;
                                       // the camera restarts on time all the same
    bool keepAddress = false;          // the write is acknowledged but the camera keeps its address
    int doneReplyAddress = -1;         // the write and reset replies name this address; -1: the camera's
    std::string banner = CAMSIM_DEFAULT_BANNER;
    bool powerOn = false;    // send the banner when the simulation starts...
    int powerOnDelayMs = 0;  // ...this long after the start
    bool echo = false;       // every byte heard is sent back, as some RS485 adapters do
    unsigned baud = CAMSIM_DEFAULT_BAUD;
    int plugInMs = 2000;  // when the late cameras are plugged in, after the start
    std::vector<CameraQuirk> quirks;
    ForeignKnobs foreign;
};
