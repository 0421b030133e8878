// Judging the bytes that answer a query on a bus of several cameras, over the protocol's reading
// of a single reply.
#include "cli/bus/BusReplies.h"

#include "protocol/AddressText.h"

QueryVerdict JudgeQueryAnswer(std::uint8_t address, const Bytes& r) {
    QueryVerdict v;
    if (r.empty()) return v;
    const QueryReplyRead read = ReadQueryReply(r.data(), r.size());
    // One byte after a whole reply is what an unbiased line shows when the camera lets go of it: the
    // reply stands. Two cameras answering together never leave a clean reply in front of one byte,
    // and a byte that begins a reply is a second camera, not the line settling.
    const std::size_t rest = read.whole ? r.size() - read.length : 0;
    const bool glitch = rest > 0 && IsLoneStrayByte(r.data() + read.length, rest);
    const bool clean = read.whole && read.address == address && (rest == 0 || glitch);
    v.answer = clean ? QueryAnswer::Camera : QueryAnswer::Fault;
    if (clean) v.version = read.version;
    if (clean && glitch) v.glitch.push_back(r.back());
    return v;
}

std::vector<Bytes> SplitReplies(const Bytes& r) {
    std::vector<Bytes> replies;
    for (std::size_t at = 0; at < r.size();) {
        const QueryReplyRead read = ReadQueryReply(r.data() + at, r.size() - at);
        if (!read.whole) return {r};
        replies.emplace_back(r.begin() + std::ptrdiff_t(at), r.begin() + std::ptrdiff_t(at + read.length));
        at += read.length;
    }
    if (replies.size() < 2) return {r};
    return replies;
}

int LateReplyOwner(std::uint8_t asked, const Bytes& r, int lookback) {
    const int owner = ReplyAddressByte(r);
    if (!BeginsLikeReply(r) || owner < 0) return -1;
    // Two cameras interleaving: the second byte begins a reply too, and is no address.
    if (BeginsLikeReply(r.data() + 1, r.size() - 1)) return -1;
    if (owner >= asked || asked - owner > lookback) return -1;
    return owner;
}

std::string HexBytes(const Bytes& bytes) {
    std::string s;
    for (std::uint8_t b : bytes) s += FormatReceivedByte(b);
    if (!s.empty()) s.pop_back();
    return s;
}

bool ReplyUnderWay(const Bytes& got, std::size_t expected) {
    const std::size_t from = got.size() >= expected ? got.size() - expected + 1 : 0;
    for (std::size_t p = from; p < got.size(); ++p) {
        const std::size_t n = got.size() - p;
        for (ReplyKind kind : {ReplyKind::Query, ReplyKind::Write, ReplyKind::Reset})
            if (n < ReplyLength(kind) && CheckReply(kind, got.data() + p, n) == ReplyCheck::Incomplete) return true;
    }
    return false;
}
