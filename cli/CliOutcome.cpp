// Rendering a command's outcome as words or as one JSON object.
#include "cli/CliOutcome.h"

#include "cli/PortTable.h"

#include "platform/TextCodec.h"
#include "protocol/AddressText.h"

#include <nlohmann/json.hpp>

namespace {

// Turns a finished CliOutcome into output, either one JSON object or plain lines of text. ToJson
// dumps the tree that JsonOf builds, and JsonOf calls itself for nested steps; ToWords starts from
// the message and appends a line for each entry of the port, attempt, camera and fault lists.
// Neither changes the outcome, and both take their wording from AddressText and FaultText, so an
// address or a fault reads the same in either form.
nlohmann::json JsonOf(const CliOutcome& o) {
    using nlohmann::json;
    json j;
    j["command"] = o.command;
    j["result"] = o.result;
    j["message"] = o.message;
    // A negative address means none. The key stays with null, so a reader can tell that from
    // address 0, which is valid.
    j["address"] = o.address >= 0 ? json(o.address) : json(nullptr);
    j["address_text"] = o.address >= 0 ? json(AddressText(o.address)) : json(nullptr);
    j["new_address"] = o.newAddress >= 0 ? json(o.newAddress) : json(nullptr);
    // Unlike address, this key is left out when there is no value.
    if (o.lastAddress >= 0) j["last_address"] = o.lastAddress;
    j["elapsed_ms"] = o.elapsedMs;
    j["status"] = o.status;
    j["rx_hex"] = o.rxHex;
    j["rx_bytes"] = o.rxBytes;
    if (!o.port.empty()) j["port"] = o.port;
    if (o.baud) j["baud"] = o.baud;
    // With the line above this makes three cases: a nonzero rate is written as a number, an
    // automatic search that ended with baud 0 gives null, and baud 0 without a search leaves the
    // key out.
    if (!o.baud && o.baudAuto) j["baud"] = nullptr;  // no rate answered
    j["power_on"] = o.powerOn.empty() ? json(nullptr) : json(o.powerOn);
    if (o.command == "monitor") j["verdicts"] = o.verdicts;
    j["port_errors"] = o.portErrors;
    j["echo_detected"] = o.echoSeen;
    if (o.baudAuto) {
        j["baud_auto"] = true;
        j["bauds_tried"] = o.baudsTried;
    }
    if (o.survey) {
        // Created before the loop so that a survey with no cameras still gives an empty array
        // instead of a missing key.
        j["cameras"] = json::array();
        for (const SurveyCamera& c : o.cameras)
            j["cameras"].push_back({{"address", c.address}, {"address_text", AddressText(c.address)},
                                    {"version", c.version},
                                    {"glitch", c.glitchHex.empty() ? json(nullptr) : json(c.glitchHex)}});
        j["faults"] = json::array();
        for (const SurveyFault& f : o.faults)
            j["faults"].push_back({{"address", f.address}, {"message", FaultText(f.address)}, {"rx_hex", f.rxHex}});
    }
    if (o.batch) {
        j["moves"] = json::array();
        for (const BatchMove& m : o.moves)
            j["moves"].push_back(
                {{"from", m.from}, {"to", m.to}, {"verified", m.verified}, {"message", m.message}});
    }
    if (o.command == "ports") {
        j["ports"] = json::array();
        for (const SerialPortInfo& p : o.ports)
            j["ports"].push_back({{"name", p.name}, {"description", p.description}, {"vid_pid", p.vidPid},
                                  {"serial", p.serial}, {"product", p.product}, {"manufacturer", p.manufacturer},
                                  {"by_id", p.byId},
                                  {"latency_ms", p.latencyMs >= 0 ? json(p.latencyMs) : json(nullptr)}});
    }
    if (o.command == "find") {
        j["found"] = json::array();
        j["tried"] = json::array();
        for (const FindAttempt& f : o.attempts) {
            // A port with a camera goes into both lists, here with its address and below with its
            // outcome; other ports appear in tried only.
            if (f.outcome == FIND_FOUND)
                j["found"].push_back({{"port", f.port}, {"baud", f.baud}, {"address", f.address},
                                      {"address_text", AddressText(f.address)}});
            j["tried"].push_back({{"port", f.port}, {"outcome", f.outcome}, {"bauds_tried", f.bauds},
                                  {"message", f.message}});
        }
    }
    if (!o.steps.empty()) {
        j["steps"] = json::array();
        // Each step is rendered by the same rules, so its optional keys depend on its own command
        // and flags, not on the parent's.
        for (const CliOutcome& s : o.steps) j["steps"].push_back(JsonOf(s));
    }
    return j;
}

}  // namespace

std::string AddressText(int address) {
    // The range is checked before the cast, which would otherwise wrap 256 to 0 and name a real
    // address; out of range gives an empty text.
    return address >= 0 && address <= 255 ? Cp936ToUtf8(FormatCameraAddress(std::uint8_t(address))) : "";
}

std::string FaultText(int address) { return "duplicate address or line fault at " + std::to_string(address); }

// The indent of -1 keeps the whole object on one line.
std::string ToJson(const CliOutcome& outcome) {
    // Bytes that are not UTF-8 (a device's odd description) are replaced, never a thrown dump.
    return JsonOf(outcome).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ToWords(const CliOutcome& o) {
    std::string s = o.message + "\n";
    if (!o.ports.empty()) s += PortTable(o.ports);
    for (const FindAttempt& f : o.attempts) s += FindAttemptLine(f) + "\n";
    for (const SurveyCamera& c : o.cameras)
        s += AddressText(c.address) + "  " + c.version +
             (c.glitchHex.empty() ? "" : "  (one stray byte after the reply: " + c.glitchHex + ")") + "\n";
    for (const SurveyFault& f : o.faults) s += FaultText(f.address) + "  (" + f.rxHex + ")\n";
    std::string tried;
    // Rates 9600 and 19200 become "9600, 19200"; the separator is skipped while the text is empty.
    for (unsigned b : o.baudsTried) tried += (tried.empty() ? "" : ", ") + std::to_string(b);
    if (o.baud) s += "baud " + std::to_string(o.baud) + (o.baudAuto ? " (--baud auto tried " + tried + ")" : "") + "\n";
    else if (o.baudAuto) s += "baud: none answered (--baud auto tried " + tried + ")\n";
    return s;
}
