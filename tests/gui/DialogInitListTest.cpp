// The generated initial lists of the main dialog, decoded from the script that windres compiles:
// every row's bytes, its length and the record layout the framework reads.
#include <gtest/gtest.h>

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

std::string ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The numbers between BEGIN and END, one WORD each.
std::vector<unsigned> Words(const std::string& script)
{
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

std::vector<Record> Decode(const std::vector<unsigned>& words, bool& terminated)
{
    std::vector<Record> records;
    std::size_t i = 0;
    terminated = false;
    while (i < words.size()) {
        if (words[i] == 0) {
            terminated = (i + 1 == words.size());
            break;
        }
        Record r{words[i], words[i + 1], words[i + 2] | (words[i + 3] << 16), {}};
        i += 4;
        for (std::uint32_t n = 0; n < (r.length + 1) / 2; ++n, ++i) {
            r.bytes.push_back(static_cast<char>(words[i] & 0xFF));
            r.bytes.push_back(static_cast<char>(words[i] >> 8));
        }
        r.bytes.resize(r.length);
        records.push_back(r);
    }
    return records;
}

class DialogInitList : public ::testing::Test {
protected:
    void SetUp() override
    {
        script = ReadFile(ZARVIK_DLGINIT_RC2);
        ASSERT_FALSE(script.empty()) << "cannot read " << ZARVIK_DLGINIT_RC2;
        records = Decode(Words(script), terminated);
    }
    std::vector<std::string> Rows(unsigned id) const
    {
        std::vector<std::string> rows;
        for (const auto& r : records)
            if (r.id == id)
                rows.push_back(r.bytes.c_str());  // what the combo box reads: up to the first zero
        return rows;
    }

    std::string script;
    std::vector<Record> records;
    bool terminated = false;
};

TEST_F(DialogInitList, RecordsAddRowsWithZeroTerminatedWordPaddedTextAndTheListEndsWithZero)
{
    EXPECT_TRUE(terminated);
    ASSERT_EQ(records.size(), 15u + 5u + 256u);
    for (const auto& r : records) {
        EXPECT_EQ(r.message, 0x0403u);
        EXPECT_EQ(r.length % 2, 0u) << r.bytes.c_str();
        ASSERT_FALSE(r.bytes.empty());
        EXPECT_EQ(r.bytes.back(), '\0');
        const std::size_t text = std::string(r.bytes.c_str()).size();
        EXPECT_TRUE(r.length == text + 1 || r.length == text + 2) << r.bytes.c_str();
    }
}

TEST_F(DialogInitList, FillsPortsBaudRatesAndAddressesInOrder)
{
    std::vector<std::string> ports;
    for (int n = 1; n <= 15; ++n)
        ports.push_back("COM" + std::to_string(n));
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

TEST_F(DialogInitList, EveryItemIsFollowedByACommaForWindres)
{
    std::istringstream lines(script);
    std::string line;
    int items = 0;
    while (std::getline(lines, line))
        if (line.rfind("    10", 0) == 0) {
            ++items;
            EXPECT_EQ(line.back(), ',') << line;
        }
    EXPECT_EQ(items, 276);
}

}  // namespace
