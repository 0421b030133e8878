// What the CLI knows of a port of the machine, and what a search by find gave on one: the records of
// the port listing and of find, below the words that show them.
#pragma once

#include <string>
#include <vector>

struct SerialPortInfo {
    std::string name, description, vidPid, serial;
    std::string product, manufacturer;  // the USB device's own texts
    std::string byId;                   // its stable /dev/serial/by-id link (Linux)
    int latencyMs = -1;                 // the adapter's latency timer, -1 where none is known
};

// find: what one port gave. outcome is one of the FIND_* values.
struct FindAttempt {
    std::string port;
    std::vector<unsigned> bauds;  // the rates tried, in order; the last is the one that answered
    std::string outcome;
    std::string message;
    int address = -1;
    unsigned baud = 0;  // FIND_FOUND: the rate the camera answered at
};
constexpr char FIND_FOUND[] = "found";
constexpr char FIND_NO_ANSWER[] = "no_answer";
constexpr char FIND_BUSY[] = "busy";  // another program holds the port: skipped
constexpr char FIND_PORT_ERROR[] = "port_error";
constexpr char FIND_INTERRUPTED[] = "interrupted";  // Ctrl-C during this port's scan
constexpr char FIND_LINE_BUSY[] = "line_busy";      // the line never went quiet at any rate tried
