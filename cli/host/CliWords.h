// The language of zarvik-cli's status lines: Chinese where the user's locale is Chinese (the
// engine's own texts, as the dialog shows them), English elsewhere, or as --lang chooses. The
// engine names each of its texts once; the words here are keyed on which of them it is.
#pragma once

#include "protocol/AddressEngine.h"

#include <string>

enum class CliLanguage { English, Chinese };

// The language of the locale the environment names: the first of LC_ALL, LC_MESSAGES and LANG that
// is set and not empty decides (nullptr for one that is not set); "zh..." is Chinese.
CliLanguage LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang);
// The environment's (and on Windows the user interface's) language.
CliLanguage UserLanguage();
// --lang en|zh. False for any other text.
bool ParseLanguage(const std::string& text, CliLanguage* language);

// A status text or box text of the engine (code page 936, one of its named texts) as a line in
// UTF-8 in the language. A text the table does not know is shown as it is.
std::string EngineTextWords(const char* engineText, CliLanguage language);
// A power-on verdict in words (UTF-8): the engine's text in Chinese, its meaning in English.
std::string PowerOnWords(PowerOnResult result, const std::string& engineText, CliLanguage language);
