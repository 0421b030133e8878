// The result of one zarvik-cli command: its words for a person, its JSON object for a program, and
// its exit code.
#pragma once

#include "cli/bus/LineRecord.h"
#include "cli/ports/PortInfo.h"

#include <cstdint>
#include <string>
#include <vector>

// Exit codes.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;  // camera not found, or the operation failed or stalled
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_PORT_ERROR = 3;  // the port cannot be opened
constexpr int EXIT_PORT_LOST = 3;   // the port went away during the command

// Values of "result".
constexpr char RESULT_FOUND[] = "found";
constexpr char RESULT_NOT_FOUND[] = "not_found";
constexpr char RESULT_MODIFIED[] = "modified";
constexpr char RESULT_STALLED[] = "stalled";
constexpr char RESULT_PORT_ERROR[] = "port_error";
constexpr char RESULT_INTERRUPTED[] = "interrupted";
constexpr char RESULT_MONITORED[] = "monitored";
constexpr char RESULT_LISTED[] = "listed";
constexpr char RESULT_UNSUPPORTED[] = "unsupported";
constexpr char RESULT_SURVEYED[] = "surveyed";  // survey: at least one camera or fault
constexpr char RESULT_ECHO[] = "echo";          // our own frames came back: --echo is needed
constexpr char RESULT_VERIFIED[] = "verified";  // modify --verify: new answers, old silent
constexpr char RESULT_NOT_VERIFIED[] = "not_verified";
constexpr char RESULT_REFUSED[] = "refused";  // modify --next: the address is held already
constexpr char RESULT_BATCH_ENDED[] = "batch_ended";
constexpr char RESULT_PORT_LOST[] = "port_lost";          // the port went away: what was found until then
constexpr char RESULT_LINE_BUSY[] = "line_busy";          // the line never went quiet
constexpr char RESULT_UNKNOWN[] = "unknown";              // modify: sent, but where the camera answers is not known
constexpr char RESULT_FOREIGN_REPLY[] = "foreign_reply";  // modify: a reply named another camera
constexpr char RESULT_UNCONFIRMED[] = "unconfirmed";      // modify: the camera did not answer a second time alike
constexpr char RESULT_TIMED_OUT[] = "timed_out";          // the command's bound (--timeout) was reached
constexpr char RESULT_DEMO_OK[] = "ok";
constexpr char RESULT_DEMO_FAILED[] = "failed";
constexpr char RESULT_USAGE_ERROR[] = "usage_error";  // the command line is wrong: nothing was opened

// The "schema" of every JSON object: raised when a key changes its meaning or goes away.
constexpr int JSON_SCHEMA_VERSION = 1;

// Values of "power_on".
constexpr char POWER_ON_OK[] = "ok";  // the power-on text held "Init"
constexpr char POWER_ON_BAUD_SUSPECT[] = "baud_suspect";
constexpr char POWER_ON_OTHER_TRAFFIC[] = "other_traffic";  // monitor: no text, another device's frames

struct SurveyCamera {
    int address = 0;
    std::string version;
    std::string glitchHex;  // a lone byte right after its reply (the line settling), or empty
};

struct SurveyFault {
    int address = 0;
    std::string rxHex;  // what came back
};

// One camera of a batch: from its address on arrival to the one given. outcome is one of MOVE_*.
struct BatchMove {
    int from = 0;
    int to = 0;
    bool verified = false;
    std::string outcome;
    std::string message;
};
constexpr char MOVE_VERIFIED[] = "verified";          // the new address answers, the old is silent
constexpr char MOVE_NOT_VERIFIED[] = "not_verified";  // a reply missing or wrong, or the check failed
constexpr char MOVE_INTERRUPTED[] = "interrupted";    // Ctrl-C during the move: it may be done already
constexpr char MOVE_PORT_LOST[] = "port_lost";

// A failure of the port channel: the step that failed, the system's code and text, and the words.
struct PortErrorRecord {
    std::string step;        // the failed call ("read()", "ReadFile()")
    unsigned long code = 0;  // errno on POSIX, the Win32 code on Windows
    std::string systemText;  // the system's text for the code (UTF-8)
    std::string message;     // the CLI's words for it, with the device (UTF-8)
};

// The text of a survey fault, as the operator reads it.
std::string FaultText(int address);

struct CliOutcome {
    std::string command;
    std::string result;
    int exitCode = EXIT_OK;
    std::string message;  // the result in words (UTF-8)
    int address = -1;     // -1: none
    int newAddress = -1;
    int lastAddress = -1;  // port_lost, line_busy: the last address the scan reached
    std::int64_t elapsedMs = 0;
    std::string status;         // the last status text (UTF-8)
    std::string rxHex;          // "%02X " for each of the last bytes received (at most 4096)
    std::uint64_t rxBytes = 0;  // how many bytes were received in all
    std::string port;
    unsigned baud = 0;
    std::string powerOn;                      // POWER_ON_*, empty when no power-on check ran
    std::vector<std::string> verdicts;        // monitor: every power-on check's status text (UTF-8)
    std::vector<PortErrorRecord> portErrors;  // failures of the port channel
    std::vector<SerialPortInfo> ports;        // ports
    std::vector<FindAttempt> attempts;        // find: every port, in the order tried
    std::vector<SurveyCamera> cameras;
    std::vector<SurveyFault> faults;
    bool baudAuto = false;  // --baud auto: bauds tried, in order, the last in use
    std::vector<unsigned> baudsTried;
    bool echoSeen = false;  // our own frames came back from the adapter
    bool batch = false;     // modify --next: moves, not one address
    std::vector<BatchMove> moves;
    std::vector<CliOutcome> steps;  // demo
    std::int64_t boundMs = -1;      // the command's bound (its plan's, or --timeout); -1: none
    bool hasLine = false;           // the command listened to the line: `line` says what it carried
    bool sayLine = true;            // ...and the words say it too (monitor: only other devices' frames)
    LineSummary line;
};

// "018  (0x12)", or "" for none.
std::string AddressText(int address);
std::string ToJson(const CliOutcome& outcome);  // one line, no newline
// The words for stdout: the message, then what else there is to say (one item a line).
std::string ToWords(const CliOutcome& outcome);
