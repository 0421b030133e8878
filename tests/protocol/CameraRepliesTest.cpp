// The camera's replies: the engine's judgement of stored bytes, the reading of the bytes after one
// query (whole, short, long, interleaved, a trailing byte), and the frames.
#include "protocol/CameraReplies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A query reply from `address` whose data after the header is a length byte and "ZRVK-1 1.00".
// Built at its full size in one go: growing a 5-byte vector by insert makes GCC 12 at -O3 warn of
// a memcpy out of bounds (-Warray-bounds, a false positive of that compiler).
Bytes QueryReply(std::uint8_t address) {
    // 11 characters, so the length byte is 0x0B and the whole reply has 5 + 11 = 16 bytes, the
    // size the query cases below are built around.
    const std::string version = "ZRVK-1 1.00";
    Bytes r(5 + version.size());
    const std::uint8_t head[] = {0x76, address, 0x11, 0x00, std::uint8_t(version.size())};
    std::copy(std::begin(head), std::end(head), r.begin());
    std::copy(version.begin(), version.end(), r.begin() + 5);
    return r;
}

// Takes its first argument by value, so the reply passed in stays unchanged and can be reused for
// the next case.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Changes one byte of a copy; pos must lie inside the reply.
Bytes Patched(Bytes b, std::size_t pos, std::uint8_t value) {
    b[pos] = value;
    return b;
}

// n must not exceed the reply's size, since the end iterator is not checked.
Bytes Prefix(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)); }

// Two cameras at the same address answering together: their bytes alternate.
Bytes Interleaved(const Bytes& a, const Bytes& b) {
    Bytes out;
    // Runs over a's length, so b must be at least as long.
    for (std::size_t i = 0; i < a.size(); ++i) {
        out.push_back(a[i]);
        out.push_back(b[i]);
    }
    return out;
}

// The bytes stored so far for one kind of awaited reply, and the verdict expected on them.
struct CheckCase {
    const char* name;
    ReplyKind kind;
    Bytes bytes;
    ReplyCheck expected;
};

// A mismatch outranks missing bytes: {0x56, 0x12} is Invalid at once, while a correct beginning
// that is too short is Incomplete. A query needs 16 bytes with bytes 0, 2 and 3 right; write and
// reset need 5, where byte 4 is a status that has to be zero.
TEST(CameraReplies, StoredBytesAreJudgedOnTheirHeaderAndLengthOnly) {
    const CheckCase cases[] = {
        {"whole query reply", ReplyKind::Query, QueryReply(18), ReplyCheck::Valid},
        {"byte 1 is not examined", ReplyKind::Query, Patched(QueryReply(18), 1, 0x76), ReplyCheck::Valid},
        {"data bytes are not examined", ReplyKind::Query, Patched(QueryReply(18), 15, 0xFF), ReplyCheck::Valid},
        {"longer than a reply: the tail is not looked at", ReplyKind::Query, Cat(QueryReply(18), {0x00, 0x11}),
         ReplyCheck::Valid},
        {"15 bytes of a good reply", ReplyKind::Query, Prefix(QueryReply(18), 15), ReplyCheck::Incomplete},
        {"nothing yet", ReplyKind::Query, {}, ReplyCheck::Incomplete},
        {"a stray byte in front", ReplyKind::Query, Cat({0xFF}, Prefix(QueryReply(18), 15)), ReplyCheck::Invalid},
        {"wrong command byte", ReplyKind::Query, Patched(QueryReply(18), 2, 0x31), ReplyCheck::Invalid},
        {"length byte not zero", ReplyKind::Query, Patched(QueryReply(18), 3, 0x01), ReplyCheck::Invalid},
        {"our own frame", ReplyKind::Query, {0x56, 0x12, 0x11, 0x00, 0x56}, ReplyCheck::Invalid},
        {"bad start already rules out two bytes", ReplyKind::Query, {0x56, 0x12}, ReplyCheck::Invalid},
        {"write done", ReplyKind::Write, {0x76, 0xEE, 0x31, 0x00, 0x00}, ReplyCheck::Valid},
        {"write failed status", ReplyKind::Write, {0x76, 0x07, 0x31, 0x00, 0x01}, ReplyCheck::Invalid},
        {"write answered as reset", ReplyKind::Write, {0x76, 0x07, 0x26, 0x00, 0x00}, ReplyCheck::Invalid},
        {"write cut at four", ReplyKind::Write, {0x76, 0x07, 0x31, 0x00}, ReplyCheck::Incomplete},
        {"reset done", ReplyKind::Reset, {0x76, 0x01, 0x26, 0x00, 0x00}, ReplyCheck::Valid},
        {"reset answered as write", ReplyKind::Reset, {0x76, 0x01, 0x31, 0x00, 0x00}, ReplyCheck::Invalid},
        {"reset length not zero", ReplyKind::Reset, {0x76, 0x01, 0x26, 0x05, 0x00}, ReplyCheck::Invalid},
    };
    for (const CheckCase& c : cases) {
        // Also covers the empty vector, whose data() may be null with a count of 0.
        EXPECT_EQ(CheckReply(c.kind, c.bytes.data(), c.bytes.size()), c.expected) << c.name;
    }
}

// The two verdicts differ on purpose: `whole` asks whether a reply stands at the front,
// `onlyFrom18` whether the bytes are that reply and nothing more. A reply from 17, or one from 18
// with a trailing byte, is whole but not onlyFrom18.
struct ReadCase {
    const char* name;
    Bytes bytes;
    bool whole;
    bool onlyFrom18;  // exactly one reply, from address 18, nothing else
    bool strayTail;   // what follows the reply is one byte of noise
};

TEST(CameraReplies, TheBytesAfterAQueryAreReadAsOneReplyAndWhatFollows) {
    const Bytes r18 = QueryReply(18);
    // Interleaving the reply with itself gives 76 76 12 12 11 11 in hex, so byte 2 holds the
    // address 0x12 where the command 0x11 belongs, and no whole reply is found.
    const ReadCase cases[] = {
        {"valid", r18, true, true, false},
        {"short", Prefix(r18, 15), false, false, false},
        {"long: a trailing stray byte", Cat(r18, {0x00}), true, false, true},
        {"trailing 0x76 begins another reply", Cat(r18, {0x76}), true, false, false},
        {"two replies in turn", Cat(r18, QueryReply(19)), true, false, false},
        {"wrong command byte", Patched(r18, 2, 0x26), false, false, false},
        {"wrong address", QueryReply(17), true, false, false},
        {"interleaved", Interleaved(r18, r18), false, false, false},
        {"stray byte in front", Cat({0x00}, r18), false, false, false},
        {"silence", {}, false, false, false},
    };
    for (const ReadCase& c : cases) {
        const QueryReplyRead read = ReadQueryReply(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(read.whole, c.whole) << c.name;
        EXPECT_EQ(IsQueryReplyFrom(18, c.bytes.data(), c.bytes.size()), c.onlyFrom18) << c.name;
        // Without a whole reply there is no address or version to compare. Leaving here also keeps
        // c.bytes[1] off the empty case and the subtraction below from wrapping around.
        if (!read.whole) continue;
        EXPECT_EQ(read.length, 16u) << c.name;
        EXPECT_EQ(read.address, c.bytes[1]) << c.name;
        EXPECT_EQ(read.version, "ZRVK-1 1.00") << c.name;
        // 0 for the valid reply, 1 for a trailing byte, 16 for two replies in turn. Of the single
        // bytes, 0x00 counts as stray, but 0x76 does not because it may begin another reply.
        const std::size_t rest = c.bytes.size() - read.length;
        EXPECT_EQ(IsLoneStrayByte(c.bytes.data() + read.length, rest), c.strayTail) << c.name;
    }
}

TEST(CameraReplies, VersionTextIsThePrintablePartAfterTheLengthByteWithoutPadding) {
    // 0x0B equals the 11 bytes after it, so it is taken as a length and left out of the text. The
    // unprintable 0x01 becomes a dot and the seven closing blanks are cut.
    const Bytes withLength = {0x76, 18, 0x11, 0x00, 0x0B, 'A', 'B', 0x01, 'C', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    EXPECT_EQ(ReadQueryReply(withLength.data(), withLength.size()).version, "AB.C");
    // A first data byte that does not count the rest is text.
    const Bytes noLength = {0x76, 18, 0x11, 0x00, 'V', '2', 0x7F, ' ', 'x', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    // 'V' is 0x56, not the 11 bytes that follow it, so it stays as text; 0x7F becomes a dot, and
    // the blank before 'x' is kept because only trailing ones are padding.
    EXPECT_EQ(ReadQueryReply(noLength.data(), noLength.size()).version, "V2. x");
}

// Stricter than CheckReply about the size: a sixth byte makes the answer false here, whereas
// CheckReply ignores what follows a query reply.
TEST(CameraReplies, DoneRepliesAreExactlyFiveBytesWithTheCommandAndAZeroStatus) {
    struct Case {
        const char* name;
        ReplyKind kind;
        Bytes bytes;
        bool done;
    };
    const Case cases[] = {
        {"write", ReplyKind::Write, {0x76, 0x12, 0x31, 0x00, 0x00}, true},
        {"reset, any byte 1", ReplyKind::Reset, {0x76, 0xAA, 0x26, 0x00, 0x00}, true},
        {"failure status", ReplyKind::Write, {0x76, 0x12, 0x31, 0x00, 0x01}, false},
        {"the other command", ReplyKind::Write, {0x76, 0x12, 0x26, 0x00, 0x00}, false},
        {"cut short", ReplyKind::Reset, {0x76, 0x12, 0x26, 0x00}, false},
        {"a byte too many", ReplyKind::Write, {0x76, 0x12, 0x31, 0x00, 0x00, 0x00}, false},
        {"a query reply is no done reply", ReplyKind::Query, Prefix(QueryReply(18), 5), false},
    };
    // Byte 1 is not compared with an address, so a done reply does not show by itself that the
    // expected camera sent it.
    for (const Case& c : cases) EXPECT_EQ(IsDoneReply(c.kind, c.bytes.data(), c.bytes.size()), c.done) << c.name;
}

TEST(CameraReplies, PowerOnTextAndReplyStartsAreToldApart) {
    const std::string banner = "\r\nVer 1.0\r\nInit end\r\n";
    const Bytes text(banner.begin(), banner.end());
    EXPECT_TRUE(HoldsPowerOnText(text.data(), text.size()));
    EXPECT_FALSE(BeginsLikeReply(text.data(), text.size()));
    // The letters of "Init" with a blank inside: they have to be adjacent to count as power-on
    // text.
    const Bytes split = {'I', 'n', 'i', ' ', 't'};
    EXPECT_FALSE(HoldsPowerOnText(split.data(), split.size()));
    // "Init" fills bytes 11 to 14 of the banner, so a count of 12 takes in just its 'I'.
    EXPECT_FALSE(HoldsPowerOnText(text.data(), 12)) << "\"Init\" past the count is not looked at";
    const Bytes r = QueryReply(5);
    EXPECT_TRUE(BeginsLikeReply(r.data(), r.size()));
    // The first byte is 0x76, but a count of 0 means it must not be considered.
    EXPECT_FALSE(BeginsLikeReply(r.data(), 0));
    const Bytes marker = {0x76};
    EXPECT_FALSE(IsLoneStrayByte(marker.data(), 1)) << "a lone 0x76 is a reply cut short";
    // The address is byte 1, so two bytes are needed; -1 lies outside 0 to 255 and cannot be taken
    // for an address.
    EXPECT_EQ(ReplyAddressByte(r.data(), 1), -1);
    EXPECT_EQ(ReplyAddressByte(r.data(), 2), 5);
}

// Frames sent start with 0x56 and replies with 0x76, but both carry the command in byte 2: 0x11
// query, 0x31 write, 0x26 reset.
TEST(CameraReplies, FramesCarryTheirAddresses) {
    EXPECT_EQ(CameraQueryFrame(0xAB), (Bytes{0x56, 0xAB, 0x11, 0x00}));
    // The first argument goes into byte 1 and the second into the last byte, so the frame is sent
    // to 18 and carries 5.
    EXPECT_EQ(CameraWriteFrame(18, 5), (Bytes{0x56, 18, 0x31, 0x05, 0x04, 0x01, 0x00, 0x06, 5}));
    EXPECT_EQ(CameraResetFrame(18), (Bytes{0x56, 18, 0x26, 0x00}));
}

}  // namespace
