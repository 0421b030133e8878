// The command line's own value syntax, checked before the port is touched: camera addresses and the
// monitor's duration. Each parser gives the value, or false with the reason in words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Addresses are decimal, leading zeros allowed ("012" is 12, "08" is 8), or hexadecimal with a
// 0x prefix ("0x0C"); 0..255. Nothing else: no sign, no blank, no other base, no exponent.
bool ParseAddress(const std::string& text, int* address, std::string* why);

// monitor --seconds: a plain positive decimal number of seconds, at least a millisecond and at
// most MAX_MONITOR_SECONDS, so that the time in milliseconds always fits an int.
constexpr double MIN_MONITOR_SECONDS = 0.001;
constexpr double MAX_MONITOR_SECONDS = 7 * 24 * 3600.0;  // a week
bool ParseSeconds(const std::string& text, double* seconds, std::string* why);

// The word of words nearest to typed, for "did you mean": at most a third of typed's letters (and at
// least one) inserted, dropped, changed or swapped with a neighbour; "" where none is that near.
std::string NearestWord(const std::string& typed, const std::vector<std::string>& words);
