// Recognising the camera's replies, reading the query reply's version text, and building frames.
#include "protocol/CameraReplies.h"

#include "protocol/CameraFrames.h"
#include "protocol/PowerOnMatcher.h"

namespace {

constexpr char UNPRINTABLE = '.';
constexpr std::uint8_t PRINTABLE_FIRST = 0x20;
constexpr std::uint8_t PRINTABLE_END = 0x7F;

// Query falls to the default, so a kind added later would be checked against the query command
// until it gets its own case.
std::uint8_t CommandOf(ReplyKind kind) {
    switch (kind) {
    case ReplyKind::Write: return CMD_WRITE_ADDRESS;
    case ReplyKind::Reset: return CMD_RESET;
    default: return CMD_QUERY;
    }
}

// Byte 4 of a query reply begins the camera's own data; a leading byte that counts the rest is a
// length, not text. Trailing blanks are padding.
std::string VersionText(const std::uint8_t* reply) {
    const std::size_t length = QUERY_REPLY_LENGTH;
    std::size_t from = REPLY_HEADER_LENGTH;
    // The bytes after byte 4 number 16 - 4 - 1 = 11, so a byte 4 of 0x0B is skipped and the text
    // starts at byte 5. With any other value byte 4 is kept as the first character.
    if (reply[from] == length - REPLY_HEADER_LENGTH - 1) ++from;
    std::string text;
    for (std::size_t i = from; i < length; ++i) {
        const std::uint8_t b = reply[i];
        text += b >= PRINTABLE_FIRST && b < PRINTABLE_END ? static_cast<char>(b) : UNPRINTABLE;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Copies the template, so the shared constant stays untouched, and changes byte 1 alone. The
// length must be at least 2 for that write to stay inside the frame.
std::vector<std::uint8_t> FrameFrom(const std::uint8_t* templ, int length, std::uint8_t address) {
    std::vector<std::uint8_t> frame(templ, templ + length);
    frame[FRAME_POS_ADDRESS] = address;
    return frame;
}

}  // namespace

std::size_t ReplyLength(ReplyKind kind) { return kind == ReplyKind::Query ? QUERY_REPLY_LENGTH : STATUS_REPLY_LENGTH; }

ReplyCheck CheckReply(ReplyKind kind, const std::uint8_t* bytes, std::size_t count) {
    // Each examined position with the value it must hold; byte 1 is not among them.
    struct Expect {
        std::size_t pos;
        std::uint8_t value;
    };
    const Expect expects[] = {{FRAME_POS_START, REPLY_START},
                              {FRAME_POS_COMMAND, CommandOf(kind)},
                              {FRAME_POS_LENGTH, REPLY_LENGTH_NONE},
                              {REPLY_POS_STATUS, REPLY_STATUS_DONE}};
    // The status entry stands last so that a query can leave it out: byte 4 of its reply is data
    // and may hold any value.
    const std::size_t examined = kind == ReplyKind::Query ? 3 : 4;
    for (std::size_t i = 0; i < examined; ++i) {
        // Positions not yet received are passed over, so a mismatch shows before the reply is
        // complete. Awaiting a write reply, 76 05 31 gives Incomplete, but 76 05 11 gives Invalid
        // at once; no bytes at all give Incomplete.
        if (expects[i].pos < count && bytes[expects[i].pos] != expects[i].value) return ReplyCheck::Invalid;
    }
    return count >= ReplyLength(kind) ? ReplyCheck::Valid : ReplyCheck::Incomplete;
}

// The wider return type keeps -1 apart from address 255.
int ReplyAddressByte(const std::uint8_t* bytes, std::size_t count) {
    return count > FRAME_POS_ADDRESS ? bytes[FRAME_POS_ADDRESS] : -1;
}

QueryReplyRead ReadQueryReply(const std::uint8_t* bytes, std::size_t count) {
    QueryReplyRead read;
    if (CheckReply(ReplyKind::Query, bytes, count) != ReplyCheck::Valid) return read;
    read.whole = true;
    read.address = bytes[FRAME_POS_ADDRESS];
    read.length = QUERY_REPLY_LENGTH;
    read.version = VersionText(bytes);
    return read;
}

bool IsQueryReplyFrom(std::uint8_t address, const std::uint8_t* bytes, std::size_t count) {
    const QueryReplyRead read = ReadQueryReply(bytes, count);
    // ReadQueryReply accepts bytes after the reply, so the count is compared here: 17 bytes with a
    // valid reply in front are refused.
    return read.whole && read.length == count && read.address == address;
}

bool IsDoneReply(ReplyKind kind, const std::uint8_t* bytes, std::size_t count) {
    // CheckReply ignores surplus bytes, hence the exact count of 5.
    return kind != ReplyKind::Query && count == ReplyLength(kind) &&
           CheckReply(kind, bytes, count) == ReplyCheck::Valid;
}

bool BeginsLikeReply(const std::uint8_t* bytes, std::size_t count) {
    return count > 0 && bytes[FRAME_POS_START] == REPLY_START;
}

bool IsLoneStrayByte(const std::uint8_t* bytes, std::size_t count) {
    return count == 1 && !BeginsLikeReply(bytes, count);
}

bool HoldsPowerOnText(const std::uint8_t* bytes, std::size_t count) {
    CPowerOnMatcher matcher;
    return matcher.Feed(bytes, count);
}

std::vector<std::uint8_t> CameraQueryFrame(std::uint8_t address) {
    return FrameFrom(QUERY_FRAME_TEMPLATE, QUERY_FRAME_LENGTH, address);
}

std::vector<std::uint8_t> CameraWriteFrame(std::uint8_t address, std::uint8_t newAddress) {
    std::vector<std::uint8_t> frame = FrameFrom(WRITE_FRAME_TEMPLATE, WRITE_FRAME_LENGTH, address);
    // Byte 1 still holds the address the frame is sent to; the new one goes in the last byte,
    // position 8 of 9.
    frame[WRITE_FRAME_POS_NEW_ADDRESS] = newAddress;
    return frame;
}

std::vector<std::uint8_t> CameraResetFrame(std::uint8_t address) {
    return FrameFrom(RESET_FRAME_TEMPLATE, RESET_FRAME_LENGTH, address);
}
