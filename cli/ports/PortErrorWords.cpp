// One table from system error codes to the operator's words; the channel's failure record gives the
// step and the code.
#include "cli/ports/PortErrorWords.h"

namespace {

std::string TrimEnd(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

std::string PortErrorWords(PortStep step, unsigned long osError) {
    // Code 0 gives no words before the table is asked, so callers fall back on the system's text.
    if (osError == 0) return "";
    std::size_t count = 0;
    const CodeWords* table = PortErrorCodes(&count);
    // The first matching row wins, so where a code has both a row for one step and a row for every
    // step, their order in the table decides.
    for (std::size_t k = 0; k < count; ++k)
        if (table[k].code == osError && (table[k].anyStep || table[k].step == step)) return table[k].words;
    return "";
}

std::string OpenFailureText(const std::string& device, unsigned long osError, const std::string& systemText) {
    std::string words = PortErrorWords(PortStep::OPEN, osError);
    // Compares the text, not the code, so each code the table maps to these words gets the group
    // hint.
    if (words == WORDS_PERMISSION) {
        const std::string hint = PermissionGroupHint(device);
        if (!hint.empty()) words += ": " + hint;
    }
    const std::string text = TrimEnd(systemText);
    std::string s = "cannot open the port " + device + ": ";
    // With neither words nor system text, the number is all that is left: code 5 ends the message
    // in "error 5".
    if (words.empty()) return s + (text.empty() ? "error " + std::to_string(osError) : text);
    return s + words + (text.empty() ? "" : " (" + text + ")");
}

std::string PortFailureDetail(const std::string& step, unsigned long osError, const std::string& systemText) {
    const std::string words = PortErrorWords(PortStep::USE, osError);
    std::string text = TrimEnd(systemText);
    // Works only after TrimEnd: in "Access is denied.\r\n" the full stop is not last until the
    // line end is gone.
    if (!text.empty() && text.back() == '.') text.pop_back();  // Windows ends its texts with one
    const std::string detail = step + ": " + (text.empty() ? "error" : text) + ", code " + std::to_string(osError);
    return words.empty() ? detail : words + " [" + detail + "]";
}

std::string PortFailureText(const std::string& device, const std::string& step, unsigned long osError,
                            const std::string& systemText) {
    return "port error on " + device + ": " + PortFailureDetail(step, osError, systemText);
}

bool PermissionGroupHelps(unsigned mode, bool userInGroup) {
    constexpr unsigned GROUP_READ_WRITE = 060;
    // Both group bits must be set: 0660 leaves 060 and passes, 0640 leaves 040 and fails, since
    // joining the group would not give write access.
    return (mode & GROUP_READ_WRITE) == GROUP_READ_WRITE && !userInGroup;
}
