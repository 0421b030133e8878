// zarvik-camsim's command line: the flags and their parsing into a simulation set-up.
#pragma once

#include "camsim/SimRunner.h"

#include <string>
#include <vector>

// "56 0a ff", "560AFF" or "56,0A": pairs of hex digits, blanks and commas between them allowed.
bool ParseHexBytes(const std::string& text, std::vector<std::uint8_t>* out);
// \r \n \t \\ and \xHH in a banner given on the command line.
std::string UnescapeText(const std::string& text);

// Parses argv into *config. Returns -1 to go on, else the exit code (0 after --help or --version,
// 2 after a usage error, which has been printed).
int ParseCamsimArgs(int argc, char** argv, SimConfig* config);
