// The English words of the engine's status and box texts, and how the language is chosen.
#include "cli/host/CliWords.h"

#include "platform/TextCodec.h"
#include "protocol/EngineTexts.h"

#include <cstdlib>

namespace {

// Pairs an engine text with its English words. engineText serves as a key by its address, not by
// its characters; see EngineTextWords.
struct EngineWords {
    const char* engineText;
    const char* english;
};

// One row per text the engine names (protocol/EngineTexts.h).
const EngineWords ENGINE_WORDS[] = {
    {ENGINE_TEXT_QUERYING, "querying addresses 0..255 ..."},
    {ENGINE_TEXT_MODIFYING, "looking for the camera to modify ..."},
    {ENGINE_TEXT_QUERY_OK, "a camera answered"},
    {ENGINE_TEXT_MODIFY_OK, "new address written, camera reset"},
    {ENGINE_TEXT_POWER_ON_OK, "power-on text received (Init End)"},
    {ENGINE_TEXT_BAUD_SUSPECT, "power-on text not recognised: the baud rate may be wrong"},
    {ENGINE_BOX_QUERY_FAILED, "query failed: no camera answered"},
    {ENGINE_BOX_MODIFY_FAILED, "modify failed: no camera answered"},
    {ENGINE_BOX_MODIFY_DONE, "modified: the camera was reset and takes its new address"},
};

// A variable set to the empty string counts as not set, so the next one in line is asked.
bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

// The first non-empty value decides alone, in the order given: an lcAll of "C" gives English even
// when lang is "zh_CN". Only the first two letters count, and the second is read only after a z,
// so a one-letter value is never read past its terminator.
CliLanguage LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang) {
    const char* locale = IsSet(lcAll) ? lcAll : IsSet(lcMessages) ? lcMessages : lang;
    if (!IsSet(locale)) return CliLanguage::English;
    return (locale[0] == 'z' || locale[0] == 'Z') && (locale[1] == 'h' || locale[1] == 'H') ? CliLanguage::Chinese
                                                                                            : CliLanguage::English;
}

// Matches exactly, so "EN" is refused. On false *language keeps its value.
bool ParseLanguage(const std::string& text, CliLanguage* language) {
    if (text == "en") {
        *language = CliLanguage::English;
        return true;
    }
    if (text == "zh") {
        *language = CliLanguage::Chinese;
        return true;
    }
    return false;
}

std::string EngineTextWords(const char* engineText, CliLanguage language) {
    // The pointers are compared, so callers must pass the engine's own constant. A copy with the
    // same characters matches no row and falls through to the converted engine text, even in
    // English.
    if (language == CliLanguage::English)
        for (const EngineWords& w : ENGINE_WORDS)
            if (w.engineText == engineText) return w.english;
    return Cp936ToUtf8(engineText);
}

// engineText is a copy here and could not match a row by address, so the English words are chosen
// from result. Any result but Recognised reads as the baud rate warning.
std::string PowerOnWords(PowerOnResult result, const std::string& engineText, CliLanguage language) {
    if (language == CliLanguage::Chinese) return Cp936ToUtf8(engineText);
    return EngineTextWords(result == PowerOnResult::Recognised ? ENGINE_TEXT_POWER_ON_OK : ENGINE_TEXT_BAUD_SUSPECT,
                           language);
}
