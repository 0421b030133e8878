// Natural order of port names and the words of the port table and of find's attempts.
#include "cli/ports/PortTable.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

constexpr char EMPTY_CELL[] = "-";
constexpr char COLUMN_GAP[] = "  ";

// What a device says goes to a terminal: its control characters (C0, DEL, and C1 in UTF-8, which
// start escape sequences too) are shown as \xNN, never sent raw.
std::string Escaped(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const bool c1 = c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(s[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1) {
            const unsigned char shown = c1 ? static_cast<unsigned char>(s[++i]) : c;
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", shown);
            out += hex;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string Cell(const std::string& s) { return s.empty() ? EMPTY_CELL : Escaped(s); }

// Terminal columns of UTF-8 text: one per code point (the texts here are names and ids).
std::size_t Width(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string BaudList(const std::vector<unsigned>& bauds) {
    std::string s;
    for (unsigned b : bauds) s += (s.empty() ? "" : ", ") + std::to_string(b);
    return s;
}

}  // namespace

bool NaturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && IsDigit(a[ie])) ++ie;
            while (je < b.size() && IsDigit(b[je])) ++je;
            // Leading zeros do not count for the value; a longer run of significant digits is larger.
            std::size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0') ++is;
            while (js + 1 < je && b[js] == '0') ++js;
            if (ie - is != je - js) return ie - is < je - js;
            const int c = a.compare(is, ie - is, b, js, je - js);
            if (c != 0) return c < 0;
            if (ie - i != je - j) return ie - i < je - j;  // "1" before "01": a fixed order
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

void SortPortsByName(std::vector<SerialPortInfo>* ports) {
    std::stable_sort(ports->begin(), ports->end(),
                     [](const SerialPortInfo& x, const SerialPortInfo& y) { return NaturalLess(x.name, y.name); });
}

std::string PortTable(const std::vector<SerialPortInfo>& ports) {
    std::vector<std::vector<std::string>> rows = {
        {"PORT", "DESCRIPTION", "MANUFACTURER", "VID:PID", "SERIAL", "LATENCY", "BY-ID"}};
    for (const SerialPortInfo& p : ports) {
        // The product's own name where the device gives one, else what the system calls the port.
        const std::string& what = p.product.empty() ? p.description : p.product;
        rows.push_back({Escaped(p.name), Cell(what), Cell(p.manufacturer), Cell(p.vidPid), Cell(p.serial),
                        p.latencyMs >= 0 ? std::to_string(p.latencyMs) + " ms" : EMPTY_CELL, Cell(p.byId)});
    }
    std::vector<std::size_t> widths(rows[0].size(), 0);
    for (const auto& r : rows)
        for (std::size_t c = 0; c < r.size(); ++c) widths[c] = std::max(widths[c], Width(r[c]));
    std::string s;
    for (const auto& r : rows) {
        std::string line;
        for (std::size_t c = 0; c < r.size(); ++c) {
            line += r[c];
            if (c + 1 < r.size()) line += std::string(widths[c] - Width(r[c]), ' ') + COLUMN_GAP;
        }
        s += line + "\n";
    }
    return s;
}

std::string FindAttemptLine(const FindAttempt& f) {
    return f.port + COLUMN_GAP + f.message +
           (f.bauds.empty() || f.outcome == FIND_FOUND ? "" : " (tried " + BaudList(f.bauds) + ")");
}
