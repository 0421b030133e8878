// Parsers for the command line's values, written out by hand so that no library's idea of a number
// (octal from a leading zero, exponents, "nan", blanks) reaches the camera.
#include "cli/host/ArgChecks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Turns command line text into an address or a duration, and finds the known word closest to a
// mistyped one. Both parsers check every character themselves, write the result only once the
// whole text has passed, and on a refusal return through Quoted, which fills why and gives false.
// NearestWord ranks its candidates by EditDistance. No state is kept between calls.
constexpr int LAST_ADDRESS = 255;
constexpr char ADDRESS_SYNTAX[] = "an address is 0..255 in decimal (leading zeros allowed) or 0x00..0xFF in hex";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Quoted(const std::string& text, const char* reason, std::string* why) {
    *why = "\"" + text + "\": " + reason;
    return false;
}

}  // namespace

bool ParseAddress(const std::string& text, int* address, std::string* why) {
    const bool hex = text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::size_t first = hex ? 2 : 0;
    const int base = hex ? 16 : 10;
    // Catches the empty text and a bare "0x", which has no digit after its prefix.
    if (text.size() == first) return Quoted(text, ADDRESS_SYNTAX, why);
    int value = 0;
    for (std::size_t i = first; i < text.size(); ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0 || digit >= base) return Quoted(text, ADDRESS_SYNTAX, why);
        value = value * base + digit;
        // Checked after each digit, so value is at most 255 before the next step and 255 * 16 + 15
        // = 4095 after it: no length of text can overflow the int.
        if (value > LAST_ADDRESS) return Quoted(text, "out of range: an address is 0..255 (0x00..0xFF)", why);
    }
    *address = value;
    return true;
}

bool ParseSeconds(const std::string& text, double* seconds, std::string* why) {
    // Digits with at most one point: strtod alone would also take "nan", "inf", "1e308" and hex.
    bool digit = false, point = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return Quoted(text, "not a number of seconds (for example 10 or 2.5)", why);
        }
    }
    if (!digit) return Quoted(text, "not a number of seconds (for example 10 or 2.5)", why);
    const double value = std::strtod(text.c_str(), nullptr);
    // A very long run of digits makes strtod return infinity, and "0" falls below the minimum;
    // both end here.
    if (!std::isfinite(value) || value < MIN_MONITOR_SECONDS || value > MAX_MONITOR_SECONDS)
        return Quoted(text, "out of range: 0.001 to 604800 seconds (a week)", why);
    *seconds = value;
    return true;
}

namespace {

// Edits between a and b, a neighbour swap counting as one (optimal string alignment).
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Turns "prot" into "port" at i = j = 3: the crossed letters match, so the cost is
            // d[1][1] + 1 = 1 instead of two changes.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

std::string NearestWord(const std::string& typed, const std::vector<std::string>& words) {
    // Four letters allow 1 edit, six allow 2. Starting bestDistance one above the limit makes the
    // strict comparison accept up to the limit, and the earlier word wins a tie.
    const std::size_t limit = std::max<std::size_t>(1, typed.size() / 3);
    std::string best;
    std::size_t bestDistance = limit + 1;
    for (const std::string& w : words) {
        const std::size_t d = EditDistance(typed, w);
        if (d < bestDistance) {
            best = w;
            bestDistance = d;
        }
    }
    return best;
}
