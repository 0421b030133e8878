// The camera's replies and the frames that ask for them: how each reply is recognised, how many bytes
// it takes, what it carries. The engine judges its receive buffer with these, and the command line's
// bus logic judges the bytes of one exchange with them, so that no other layer needs a frame byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class ReplyKind { Query, Write, Reset };

// Bytes the reply takes: 16 for the query reply, 5 for the write and reset replies.
std::size_t ReplyLength(ReplyKind kind);

enum class ReplyCheck {
    Incomplete,  // fewer bytes than the reply takes, and those there fit it so far
    Valid,
    Invalid,  // a byte already there rules the reply out: more bytes cannot change that
};

// The engine's judgement of stored bytes (positions from 0) as the reply awaited: byte 0 the reply
// marker, byte 2 the command, byte 3 zero, and for the write and reset replies byte 4 zero. Byte 1 is
// never compared with anything, and bytes past the reply's length are not looked at.
ReplyCheck CheckReply(ReplyKind kind, const std::uint8_t* bytes, std::size_t count);

// Byte 1 of a reply, the address the camera names; -1 when there are fewer than two bytes.
int ReplyAddressByte(const std::uint8_t* bytes, std::size_t count);

// What the bytes after a query hold at their start.
struct QueryReplyRead {
    bool whole = false;        // a whole valid query reply starts the bytes
    std::uint8_t address = 0;  // whole: the address it names
    std::size_t length = 0;    // whole: the bytes it takes; what follows starts there
    std::string version;       // whole: the camera's version text (printable ASCII, '.' for others)
};
QueryReplyRead ReadQueryReply(const std::uint8_t* bytes, std::size_t count);

// Exactly one whole query reply naming `address`, and nothing else.
bool IsQueryReplyFrom(std::uint8_t address, const std::uint8_t* bytes, std::size_t count);
// Exactly one whole write or reset reply (kind Write or Reset) with its done status, and nothing else.
bool IsDoneReply(ReplyKind kind, const std::uint8_t* bytes, std::size_t count);
// The bytes begin with the reply marker: a camera's answer, not its power-on text or line noise.
bool BeginsLikeReply(const std::uint8_t* bytes, std::size_t count);
// One byte that cannot begin a reply: line noise after an answer, not a second camera.
bool IsLoneStrayByte(const std::uint8_t* bytes, std::size_t count);
// The camera's power-on text ("Init") stands somewhere among the bytes.
bool HoldsPowerOnText(const std::uint8_t* bytes, std::size_t count);

// The frames, built from the engine's templates.
std::vector<std::uint8_t> CameraQueryFrame(std::uint8_t address);
std::vector<std::uint8_t> CameraWriteFrame(std::uint8_t address, std::uint8_t newAddress);
std::vector<std::uint8_t> CameraResetFrame(std::uint8_t address);
