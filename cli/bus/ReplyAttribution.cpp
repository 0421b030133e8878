// Cutting heard bytes into bursts and crediting a burst to a query we sent, or to nobody.
#include "cli/bus/ReplyAttribution.h"

#include "cli/bus/LinePacing.h"
#include "protocol/CameraFrames.h"

std::vector<Burst> CutBursts(const Heard& heard, std::int64_t gapMs) {
    std::vector<Burst> bursts;
    for (const HeardByte& h : heard) {
        // A silence inside a reply that has begun is the host's, not the line's (a loaded machine
        // that came late to the rest of it): the reply is not cut in two while its rest may come.
        const std::int64_t silence = bursts.empty() ? 0 : h.atMs - bursts.back().endMs;
        const bool insideReply = !bursts.empty() && silence < UNFINISHED_WAIT_MS &&
                                 ReplyUnderWay(bursts.back().bytes, ReplyLength(ReplyKind::Query));
        if (bursts.empty() || (silence >= gapMs && !insideReply)) bursts.push_back({h.atMs, h.atMs, {}, {}});
        bursts.back().endMs = h.atMs;
        bursts.back().bytes.push_back(h.byte);
        bursts.back().times.push_back(h.atMs);
    }
    return bursts;
}

namespace {

// The query that a reply naming `address` and beginning at startMs answers, or null.
const AskedQuery* Asker(const std::vector<AskedQuery>& asked, int address, std::int64_t startMs,
                        std::int64_t windowMs) {
    for (auto it = asked.rbegin(); it != asked.rend(); ++it)
        if (it->address == address && startMs >= it->sentMs && startMs - it->sentMs <= windowMs) return &*it;
    return nullptr;
}

bool BeginsReply(const std::vector<std::uint8_t>& b, std::size_t at) { return at < b.size() && b[at] == REPLY_START; }

}  // namespace

BurstVerdict AttributeBurst(const Burst& burst, const std::vector<AskedQuery>& asked, std::int64_t windowMs) {
    BurstVerdict v;
    v.burst = burst;
    const std::vector<std::uint8_t>& b = burst.bytes;
    const std::int64_t window = windowMs > LATE_REPLY_ALLOWANCE_MS ? windowMs : LATE_REPLY_ALLOWANCE_MS;
    // Where a reply may start: at the burst's first byte, or after one or two stray bytes that do not
    // begin a reply themselves.
    for (std::size_t lead = 0; lead <= REPLY_STRAY_LIMIT && lead < b.size(); ++lead) {
        if (lead > 0 && b[lead - 1] == REPLY_START) break;
        if (!BeginsReply(b, lead)) continue;
        const QueryReplyRead read = ReadQueryReply(b.data() + lead, b.size() - lead);
        if (!read.whole) continue;
        const std::size_t rest = b.size() - lead - read.length;
        // Bytes after the reply: the line settling, not a second reply and not a longer frame.
        if (rest > REPLY_STRAY_LIMIT || BeginsReply(b, lead + read.length)) continue;
        v.address = read.address;
        v.version = read.version;
        v.before.assign(b.begin(), b.begin() + std::ptrdiff_t(lead));
        v.after.assign(b.begin() + std::ptrdiff_t(lead + read.length), b.end());
        v.kind = Asker(asked, read.address, burst.startMs, window) ? BurstKind::Reply : BurstKind::UnaskedReply;
        return v;
    }
    // A reply that has begun within the step's window of our last query but is no whole reply: two
    // cameras answering together, or a reply cut or hit by other bytes.
    std::size_t lead = 0;
    while (lead < REPLY_STRAY_LIMIT && lead < b.size() && b[lead] != REPLY_START) ++lead;
    if (!asked.empty() && BeginsReply(b, lead) && burst.startMs >= asked.back().sentMs &&
        burst.startMs - asked.back().sentMs <= windowMs)
        v.kind = BurstKind::Garbled;
    return v;
}

StepJudgement JudgeStep(const Heard& heard, const std::vector<AskedQuery>& asked, std::int64_t windowMs,
                        std::int64_t gapMs) {
    StepJudgement j;
    const int own = asked.empty() ? -1 : asked.back().address;
    for (const Burst& whole : CutBursts(heard, gapMs)) {
        // Cameras that answered in turn, one reply right after the other: each reply on its own.
        std::vector<Burst> pieces;
        const std::vector<Bytes> split = SplitReplies(whole.bytes);
        std::size_t at = 0;
        for (const Bytes& piece : split) {
            Burst b;
            b.startMs = whole.TimeOf(at);
            b.endMs = whole.TimeOf(at + piece.size() - 1);
            b.bytes = piece;
            for (std::size_t i = 0; i < piece.size(); ++i) b.times.push_back(whole.TimeOf(at + i));
            pieces.push_back(std::move(b));
            at += piece.size();
        }
        for (const Burst& burst : pieces) {
            BurstVerdict v = AttributeBurst(burst, asked, windowMs);
            switch (v.kind) {
            case BurstKind::Reply:
                (v.address == own ? j.ownReply : j.lateReply) = true;
                j.replies.push_back(std::move(v));
                continue;
            case BurstKind::Garbled: j.garbled = true; break;
            case BurstKind::UnaskedReply:
            case BurstKind::Foreign: j.foreign = true; break;
            }
            j.others.push_back(std::move(v));
        }
    }
    return j;
}

std::string UnaskedReplyText(const BurstVerdict& v, int step) {
    return "a reply naming " + std::to_string(v.address) + " came at the step of " + std::to_string(step) + " (" +
           HexBytes(v.burst.bytes) + ")";
}

StatusReplyRead ReadStatusReply(ReplyKind kind, const Heard& heard, std::int64_t gapMs) {
    StatusReplyRead r;
    const std::size_t length = ReplyLength(kind);
    std::size_t at = 0;  // the first byte of the burst being looked at
    for (const Burst& burst : CutBursts(heard, gapMs)) {
        const std::size_t end = at + burst.bytes.size();
        const Bytes& b = burst.bytes;
        if (r.came) {
            r.after.insert(r.after.end(), heard.begin() + std::ptrdiff_t(at), heard.begin() + std::ptrdiff_t(end));
        } else {
            for (std::size_t lead = 0; lead <= REPLY_STRAY_LIMIT && lead + length <= b.size(); ++lead) {
                if (lead > 0 && b[lead - 1] == REPLY_START) break;
                if (b.size() - lead - length > REPLY_STRAY_LIMIT || b[lead] != REPLY_START) continue;
                const ReplyCheck check = CheckReply(kind, b.data() + lead, length);
                // A status other than done is the camera's own failure: a reply all the same.
                const bool failed = check == ReplyCheck::Invalid &&
                                    CheckReply(kind, b.data() + lead, length - 1) == ReplyCheck::Incomplete;
                if (check != ReplyCheck::Valid && !failed) continue;
                r.came = true;
                r.done = check == ReplyCheck::Valid;
                r.reply.assign(b.begin() + std::ptrdiff_t(lead), b.begin() + std::ptrdiff_t(lead + length));
                break;
            }
            if (!r.came)
                r.others.insert(r.others.end(), heard.begin() + std::ptrdiff_t(at),
                                heard.begin() + std::ptrdiff_t(end));
        }
        at = end;
    }
    return r;
}
