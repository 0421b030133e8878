// Frames from the engine's templates, and the judging of the bytes that answer them.
#include "cli/BusReplies.h"

#include "protocol/AddressEngine.h"
#include "protocol/AddressText.h"
#include "protocol/CameraFrames.h"

#include <algorithm>

namespace {

constexpr int QUERY_REPLY_HEADER = 4;  // 76 aa 11 00
constexpr int DONE_REPLY_LENGTH = 5;   // 76 x cmd 00 status
constexpr std::uint8_t REPLY_OK = 0x00;
constexpr char UNPRINTABLE = '.';

Bytes FrameFrom(const std::uint8_t* templ, int length, std::uint8_t address) {
    Bytes f(templ, templ + length);
    f[FRAME_POS_ADDRESS] = address;
    return f;
}

// Bytes 4..15 of a query reply carry the camera's version text; a leading byte that counts the
// rest is a length, not text.
std::string VersionText(const Bytes& r) {
    std::size_t from = QUERY_REPLY_HEADER;
    if (r[from] == QUERY_REPLY_LENGTH - QUERY_REPLY_HEADER - 1) ++from;
    std::string text;
    for (std::size_t i = from; i < std::size_t(QUERY_REPLY_LENGTH); ++i)
        text += r[i] >= 0x20 && r[i] < 0x7F ? char(r[i]) : UNPRINTABLE;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

Bytes QueryFrameFor(std::uint8_t address) { return FrameFrom(g_queryFrame, QUERY_FRAME_LENGTH, address); }

Bytes WriteFrameFor(std::uint8_t address, std::uint8_t newAddress) {
    Bytes f = FrameFrom(g_writeFrame, WRITE_FRAME_LENGTH, address);
    f[WRITE_FRAME_POS_NEW_ADDRESS] = newAddress;
    return f;
}

Bytes ResetFrameFor(std::uint8_t address) { return FrameFrom(g_resetFrame, RESET_FRAME_LENGTH, address); }

QueryVerdict JudgeQueryAnswer(std::uint8_t address, const Bytes& r) {
    QueryVerdict v;
    if (r.empty()) return v;
    // One byte after a whole reply is what an unbiased line shows when the camera lets go of it: the
    // reply stands. Two cameras answering together never leave a clean reply in front of one byte.
    const std::size_t n = QUERY_REPLY_LENGTH;
    const bool glitch = r.size() == n + 1;
    const bool clean = (r.size() == n || glitch) && r[FRAME_POS_START] == REPLY_START &&
                       r[FRAME_POS_ADDRESS] == address && r[FRAME_POS_COMMAND] == CMD_QUERY &&
                       r[FRAME_POS_LENGTH] == 0x00;
    v.answer = clean ? QueryAnswer::Camera : QueryAnswer::Fault;
    if (clean) v.version = VersionText(r);
    if (clean && glitch) v.glitch.push_back(r.back());
    return v;
}

std::vector<Bytes> SplitReplies(const Bytes& r) {
    const std::size_t n = QUERY_REPLY_LENGTH;
    std::vector<Bytes> replies;
    if (r.size() < 2 * n || r.size() % n != 0) return {r};
    for (std::size_t at = 0; at < r.size(); at += n) {
        Bytes one(r.begin() + std::ptrdiff_t(at), r.begin() + std::ptrdiff_t(at + n));
        if (JudgeQueryAnswer(one[FRAME_POS_ADDRESS], one).answer != QueryAnswer::Camera) return {r};
        replies.push_back(std::move(one));
    }
    return replies;
}

int LateReplyOwner(std::uint8_t asked, const Bytes& r, int lookback) {
    if (r.size() <= std::size_t(FRAME_POS_ADDRESS) || r[FRAME_POS_START] != REPLY_START) return -1;
    const int owner = r[FRAME_POS_ADDRESS];
    if (owner == REPLY_START || owner >= asked || asked - owner > lookback) return -1;
    return owner;
}

bool IsDoneReply(std::uint8_t command, const Bytes& r) {
    return r.size() == std::size_t(DONE_REPLY_LENGTH) && r[FRAME_POS_START] == REPLY_START &&
           r[FRAME_POS_COMMAND] == command && r[FRAME_POS_LENGTH] == 0x00 && r[REPLY_POS_STATUS] == REPLY_OK;
}

bool HoldsPowerOnMark(const Bytes& b) {
    return std::search(b.begin(), b.end(), POWER_ON_MARK, POWER_ON_MARK + POWER_ON_MARK_LENGTH) != b.end();
}

std::string HexBytes(const Bytes& bytes) {
    std::string s;
    for (std::uint8_t b : bytes) s += FormatReceivedByte(b);
    if (!s.empty()) s.pop_back();
    return s;
}
