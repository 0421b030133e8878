// Rendering a command's outcome as words or as one JSON object.
#include "cli/host/CliOutcome.h"

#include "cli/ports/PortTable.h"

#include "platform/TextCodec.h"
#include "protocol/AddressText.h"

#include <nlohmann/json.hpp>

namespace {

// The groups of keys a command's object carries: every object has schema, command, result, message
// and elapsed_ms; the rest belong to some commands only (README: "JSON results").
enum KeyGroup : unsigned {
    KEYS_LINE = 1u << 0,          // port, baud, status, rx_hex, rx_bytes, port_errors, echo_detected
    KEYS_BAUD_SEARCH = 1u << 1,   // baud_auto, bauds_tried
    KEYS_ADDRESS = 1u << 2,       // address, address_text
    KEYS_NEW_ADDRESS = 1u << 3,   // new_address
    KEYS_LAST_ADDRESS = 1u << 4,  // last_address
    KEYS_POWER_ON = 1u << 5,      // power_on
    KEYS_VERDICTS = 1u << 6,      // verdicts
    KEYS_SURVEY = 1u << 7,        // cameras, faults
    KEYS_MOVES = 1u << 8,         // moves
    KEYS_PORTS = 1u << 9,         // ports
    KEYS_FIND = 1u << 10,         // found, tried
    KEYS_STEPS = 1u << 11,        // steps
};

// The command name, and for modify the batch flag, decides which optional keys JsonOf writes. An
// empty or unlisted command gets 0 and so just the common keys; a new command needs a row here, or
// its data stays out of the JSON.
unsigned KeysOf(const CliOutcome& o) {
    const std::string& c = o.command;
    const unsigned onPort = KEYS_LINE | KEYS_BAUD_SEARCH;
    if (c == "query") return onPort | KEYS_ADDRESS | KEYS_LAST_ADDRESS;
    // Must stand before the plain modify test, which matches a batch as well. A batch reports its
    // addresses per camera in moves, so address, last_address and power_on are left out.
    if (c == "modify" && o.batch) return onPort | KEYS_NEW_ADDRESS | KEYS_MOVES;
    if (c == "modify") return onPort | KEYS_ADDRESS | KEYS_NEW_ADDRESS | KEYS_LAST_ADDRESS | KEYS_POWER_ON;
    if (c == "survey") return onPort | KEYS_LAST_ADDRESS | KEYS_SURVEY;
    if (c == "monitor") return onPort | KEYS_ADDRESS | KEYS_POWER_ON | KEYS_VERDICTS;
    // No KEYS_BAUD_SEARCH here: find gives the rates per port, as bauds_tried inside each entry of
    // tried.
    if (c == "find") return KEYS_LINE | KEYS_ADDRESS | KEYS_FIND;
    if (c == "demo") return KEYS_LINE | KEYS_ADDRESS | KEYS_NEW_ADDRESS | KEYS_STEPS;
    if (c == "ports") return KEYS_PORTS;
    return 0;
}

// Only negative values mean "none". 0 is a valid address and stays a number: OrNull(0) gives 0,
// OrNull(-1) gives null.
nlohmann::json OrNull(int value) { return value >= 0 ? nlohmann::json(value) : nlohmann::json(nullptr); }
// Empty text becomes null, so a reader can test for a missing value. Fields written without this
// helper, such as status and rx_hex, stay "" when empty.
nlohmann::json OrNull(const std::string& text) { return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text); }

// Fills the object group by group. A key of a chosen group is written even when it has no value,
// as null, an empty string or an empty array, so the set of top-level keys follows from the
// command and not from how it ended. The order of the assignments does not show in the output,
// because nlohmann::json sorts object keys by name.
nlohmann::json JsonOf(const CliOutcome& o) {
    using nlohmann::json;
    const unsigned keys = KeysOf(o);
    json j;
    j["schema"] = JSON_SCHEMA_VERSION;
    j["command"] = OrNull(o.command);  // null: a usage error before any command was named
    j["result"] = o.result;
    j["message"] = o.message;
    j["elapsed_ms"] = o.elapsedMs;
    if (keys & KEYS_LINE) {
        j["port"] = OrNull(o.port);
        j["baud"] = o.baud ? json(o.baud) : json(nullptr);  // null: no rate answered (--baud auto, find)
        j["status"] = o.status;
        j["rx_hex"] = o.rxHex;
        j["rx_bytes"] = o.rxBytes;
        // The array is made before the loop: without this a run with no failures would leave the
        // key null instead of []. The other lists below do the same.
        j["port_errors"] = json::array();
        for (const PortErrorRecord& e : o.portErrors)
            j["port_errors"].push_back(
                {{"step", e.step}, {"code", e.code}, {"system_text", e.systemText}, {"message", e.message}});
        j["echo_detected"] = o.echoSeen;
    }
    // bound_ms and line belong to the KEYS_LINE group too. A bound of 0 stays a number; only a
    // negative one becomes null.
    if (keys & KEYS_LINE) {
        j["bound_ms"] = o.boundMs >= 0 ? json(o.boundMs) : json(nullptr);
        if (!o.hasLine) {
            // null tells a command that did not listen from one that listened and heard nothing,
            // which gets an object.
            j["line"] = nullptr;
        } else {
            const LineSummary& l = o.line;
            j["line"] = {{"state", l.state},
                         {"bytes", l.bytes},
                         {"bursts", l.bursts},
                         {"sample", OrNull(l.sample)},
                         {"rhythm_ms", l.rhythmMs > 0 ? json(l.rhythmMs) : json(nullptr)},
                         {"framing", l.modbus ? json("modbus_rtu") : json(nullptr)},
                         {"anomalies", l.anomalies}};
        }
    }
    if (keys & KEYS_BAUD_SEARCH) {
        j["baud_auto"] = o.baudAuto;
        j["bauds_tried"] = o.baudsTried;
    }
    if (keys & KEYS_ADDRESS) {
        j["address"] = OrNull(o.address);
        // With no address (-1) AddressText returns "", which OrNull turns into null, so both keys
        // are null together. Address 18 gives 18 and "018  (0x12)".
        j["address_text"] = OrNull(AddressText(o.address));
    }
    if (keys & KEYS_NEW_ADDRESS) j["new_address"] = OrNull(o.newAddress);
    if (keys & KEYS_LAST_ADDRESS) j["last_address"] = OrNull(o.lastAddress);
    if (keys & KEYS_POWER_ON) j["power_on"] = OrNull(o.powerOn);
    if (keys & KEYS_VERDICTS) j["verdicts"] = o.verdicts;
    if (keys & KEYS_SURVEY) {
        j["cameras"] = json::array();
        for (const SurveyCamera& c : o.cameras)
            j["cameras"].push_back({{"address", c.address},
                                    {"address_text", AddressText(c.address)},
                                    {"version", c.version},
                                    {"glitch", OrNull(c.glitchHex)}});
        j["faults"] = json::array();
        for (const SurveyFault& f : o.faults)
            j["faults"].push_back({{"address", f.address}, {"message", FaultText(f.address)}, {"rx_hex", f.rxHex}});
    }
    if (keys & KEYS_MOVES) {
        j["moves"] = json::array();
        for (const BatchMove& m : o.moves)
            j["moves"].push_back({{"from", m.from},
                                  {"to", m.to},
                                  {"outcome", m.outcome},
                                  {"verified", m.verified},
                                  {"message", m.message}});
    }
    if (keys & KEYS_PORTS) {
        j["ports"] = json::array();
        for (const SerialPortInfo& p : o.ports)
            j["ports"].push_back({{"name", p.name},
                                  {"description", OrNull(p.description)},
                                  {"vid_pid", OrNull(p.vidPid)},
                                  {"serial", OrNull(p.serial)},
                                  {"product", OrNull(p.product)},
                                  {"manufacturer", OrNull(p.manufacturer)},
                                  {"by_id", OrNull(p.byId)},
                                  {"latency_ms", OrNull(p.latencyMs)}});
    }
    if (keys & KEYS_FIND) {
        j["found"] = json::array();
        j["tried"] = json::array();
        // Each attempt goes into tried, and a successful one into found as well: two ports with a
        // camera on one give two entries in tried and one in found.
        for (const FindAttempt& f : o.attempts) {
            if (f.outcome == FIND_FOUND)
                j["found"].push_back({{"port", f.port},
                                      {"baud", f.baud},
                                      {"address", f.address},
                                      {"address_text", AddressText(f.address)}});
            j["tried"].push_back(
                {{"port", f.port}, {"outcome", f.outcome}, {"bauds_tried", f.bauds}, {"message", f.message}});
        }
    }
    if (keys & KEYS_STEPS) {
        j["steps"] = json::array();
        // A step is rendered by the same function, so it is a complete object with its own schema
        // and the key groups of its own command.
        for (const CliOutcome& s : o.steps) j["steps"].push_back(JsonOf(s));
    }
    return j;
}

}  // namespace

// The range is checked before the cast to a byte, which would otherwise wrap: -1 would read as
// address 255, and 256 as address 0. The formatter's text is code page 936 and is converted, since
// the outcome's texts are UTF-8.
std::string AddressText(int address) {
    return address >= 0 && address <= 255 ? Cp936ToUtf8(FormatCameraAddress(std::uint8_t(address))) : "";
}

std::string FaultText(int address) { return "duplicate address or line fault at " + std::to_string(address); }

std::string ToJson(const CliOutcome& outcome) {
    // Bytes that are not UTF-8 (a device's odd description) are replaced, never a thrown dump.
    return JsonOf(outcome).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Unlike JsonOf this does not look at the command: a section appears when its data is filled in.
// Addresses, moves, verdicts, port errors and demo steps have no section here, so a person sees
// them only if message tells of them.
std::string ToWords(const CliOutcome& o) {
    std::string s = o.message + "\n";
    // sayLine is true by default, so hasLine has to be tested too; a line summary without words
    // adds no blank line.
    if (o.hasLine && o.sayLine && !o.line.Words().empty()) s += o.line.Words() + "\n";
    if (!o.ports.empty()) s += PortTable(o.ports);
    for (const FindAttempt& f : o.attempts) s += FindAttemptLine(f) + "\n";
    for (const SurveyCamera& c : o.cameras)
        s += AddressText(c.address) + "  " + c.version +
             (c.glitchHex.empty() ? "" : "  (one stray byte after the reply: " + c.glitchHex + ")") + "\n";
    for (const SurveyFault& f : o.faults) s += FaultText(f.address) + "  (" + f.rxHex + ")\n";
    std::string tried;
    // Joins the rates in the order tried: 115200 and 9600 give "115200, 9600".
    for (unsigned b : o.baudsTried) tried += (tried.empty() ? "" : ", ") + std::to_string(b);
    // A baud of 0 means no rate is in use. With baud 9600 found by the search above, the line
    // reads "baud 9600 (--baud auto tried 115200, 9600)"; with 0 and no search nothing is said
    // about the rate.
    if (o.baud)
        s += "baud " + std::to_string(o.baud) + (o.baudAuto ? " (--baud auto tried " + tried + ")" : "") + "\n";
    else if (o.baudAuto)
        s += "baud: none answered (--baud auto tried " + tried + ")\n";
    return s;
}
