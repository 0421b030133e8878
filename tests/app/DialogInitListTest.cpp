// The generated initial lists of the main dialog, decoded from the script that windres compiles:
// every row's bytes, its length and the record layout the framework reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Record {
    unsigned id;
    unsigned message;
    std::uint32_t length;
    std::string bytes;  // exactly `length` bytes
};

std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The numbers between BEGIN and END, one WORD each.
std::vector<unsigned> Words(const std::string& script) {
    const auto begin = script.find("BEGIN");
    const auto end = script.find("END", begin);
    std::vector<unsigned> words;
    std::istringstream body(script.substr(begin + 5, end - begin - 5));
    std::string item;
    while (std::getline(body, item, ','))
        if (item.find_first_not_of(" \r\n\t") != std::string::npos)
            words.push_back(static_cast<unsigned>(std::stoul(item, nullptr, 0)));
    return words;
}

// The resource's bytes, as windres writes the WORDs (low byte first).
std::string Bytes(const std::vector<unsigned>& words) {
    std::string bytes;
    for (unsigned w : words) {
        bytes.push_back(static_cast<char>(w & 0xFF));
        bytes.push_back(static_cast<char>(w >> 8));
    }
    return bytes;
}

// Reads the records the way the dialog does: WORD id, WORD message, DWORD length, then exactly that
// many bytes, the next record right after them. terminated: the list ends with a WORD 0, followed
// by nothing but the one byte that pads the stream to whole WORDs.
std::vector<Record> Decode(const std::string& bytes, bool& terminated) {
    auto byteAt = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])); };
    std::vector<Record> records;
    std::size_t at = 0;
    terminated = false;
    while (at + 2 <= bytes.size()) {
        const unsigned id = byteAt(at) | (byteAt(at + 1) << 8);
        if (id == 0) {
            const std::size_t rest = bytes.size() - (at + 2);
            terminated = rest == 0 || (rest == 1 && bytes.back() == '\0');
            break;
        }
        if (at + 8 > bytes.size()) break;
        Record r{id,
                 byteAt(at + 2) | (byteAt(at + 3) << 8),
                 byteAt(at + 4) | (byteAt(at + 5) << 8) | (byteAt(at + 6) << 16) | (byteAt(at + 7) << 24),
                 {}};
        at += 8;
        if (r.length > bytes.size() - at) break;
        r.bytes = bytes.substr(at, r.length);
        at += r.length;
        records.push_back(r);
    }
    return records;
}

class DialogInitList : public ::testing::Test {
protected:
    void SetUp() override {
        script = ReadFile(ZARVIK_DLGINIT_RC2);
        ASSERT_FALSE(script.empty()) << "cannot read " << ZARVIK_DLGINIT_RC2;
        records = Decode(Bytes(Words(script)), terminated);
    }
    std::vector<std::string> Rows(unsigned id) const {
        std::vector<std::string> rows;
        for (const auto& r : records)
            if (r.id == id) rows.push_back(r.bytes.c_str());  // what the combo box reads: up to the first zero
        return rows;
    }

    std::string script;
    std::vector<Record> records;
    bool terminated = false;
};

// Each length counts the row's text and its one terminating zero, nothing more (no padding).
TEST_F(DialogInitList, EachRecordAddsOneRowWhoseLengthIsItsTextAndItsTerminator) {
    EXPECT_TRUE(terminated);
    ASSERT_EQ(records.size(), 15u + 5u + 256u);
    for (const auto& r : records) {
        EXPECT_EQ(r.message, 0x0403u);
        const std::size_t text = std::string(r.bytes.c_str()).size();
        EXPECT_EQ(r.length, text + 1) << r.bytes.c_str();
        ASSERT_FALSE(r.bytes.empty());
        EXPECT_EQ(r.bytes.back(), '\0') << r.bytes.c_str();
    }
    // Some rows have an odd length, so the records really are packed and not word-aligned.
    EXPECT_EQ(records.front().length, 5u);  // "COM1"
    EXPECT_EQ(records[15].length, 5u);      // "9600"
    EXPECT_EQ(records[19].length, 7u);      // "115200"
}

TEST_F(DialogInitList, FillsPortsBaudRatesAndAddressesInOrder) {
    std::vector<std::string> ports;
    for (int n = 1; n <= 15; ++n) ports.push_back("COM" + std::to_string(n));
    EXPECT_EQ(Rows(1001), ports);
    EXPECT_EQ(Rows(1004), (std::vector<std::string>{"9600", "19200", "38400", "57600", "115200"}));

    std::vector<std::string> addresses;
    for (int a = 0; a < 256; ++a) {
        char row[16];
        std::snprintf(row, sizeof row, "%03d  (0x%02X)", a, a);
        addresses.push_back(row);
    }
    EXPECT_EQ(Rows(1007), addresses);
}

TEST_F(DialogInitList, EveryItemButTheLastIsFollowedByACommaForWindres) {
    std::istringstream lines(script.substr(script.find("BEGIN") + 5));
    std::string line;
    std::vector<std::string> body;
    while (std::getline(lines, line) && line != "END")
        if (!line.empty()) body.push_back(line);
    ASSERT_FALSE(body.empty());
    for (std::size_t i = 0; i + 1 < body.size(); ++i) EXPECT_EQ(body[i].back(), ',') << body[i];
    EXPECT_NE(body.back().back(), ',') << body.back();
    std::string all;
    for (const auto& l : body) all += l;
    EXPECT_EQ(std::count(all.begin(), all.end(), ',') + 1, static_cast<long>(Words(script).size()));
}

}  // namespace
