// Byte values of the camera's address protocol: frame and reply markers, commands, the fixed
// bytes of the write frame, and how many stored bytes each reply needs before it is judged.
#pragma once

#include <cstdint>

constexpr std::uint8_t FRAME_START = 0x56;  // 'V': first byte of every frame the tool sends
constexpr std::uint8_t REPLY_START = 0x76;  // 'v': first byte of every camera reply
constexpr std::uint8_t CMD_QUERY = 0x11;
constexpr std::uint8_t CMD_WRITE_ADDRESS = 0x31;
constexpr std::uint8_t CMD_RESET = 0x26;

// Positions inside a frame or reply.
constexpr int FRAME_POS_START = 0;
constexpr int FRAME_POS_ADDRESS = 1;
constexpr int FRAME_POS_COMMAND = 2;
constexpr int FRAME_POS_LENGTH = 3;
constexpr int REPLY_POS_STATUS = 4;  // write and reset replies: 0x00 means done
constexpr int WRITE_FRAME_POS_NEW_ADDRESS = 8;

constexpr int QUERY_FRAME_LENGTH = 4;
constexpr int WRITE_FRAME_LENGTH = 9;
constexpr int RESET_FRAME_LENGTH = 4;

// The three frames with address 0 (and new address 0): the engine's templates start as these, and
// every frame sent elsewhere is built from them.
constexpr std::uint8_t QUERY_FRAME_TEMPLATE[QUERY_FRAME_LENGTH] = {FRAME_START, 0x00, CMD_QUERY, 0x00};
constexpr std::uint8_t WRITE_FRAME_TEMPLATE[WRITE_FRAME_LENGTH] = {
    FRAME_START, 0x00, CMD_WRITE_ADDRESS, 0x05, 0x04, 0x01, 0x00, 0x06, 0x00};
constexpr std::uint8_t RESET_FRAME_TEMPLATE[RESET_FRAME_LENGTH] = {FRAME_START, 0x00, CMD_RESET, 0x00};

// Replies: the header every reply shares (76 aa cmd 00), and the status byte of the write and
// reset replies.
constexpr int REPLY_HEADER_LENGTH = 4;
constexpr std::uint8_t REPLY_LENGTH_NONE = 0x00;  // byte 3 of every reply
constexpr std::uint8_t REPLY_STATUS_DONE = 0x00;  // byte 4 of the write and reset replies
constexpr int STATUS_REPLY_LENGTH = 5;            // the write and reset replies: 76 x cmd 00 status

// Nothing is judged before this many bytes are stored; the fifth also ends a scan.
constexpr int RX_JUDGE_COUNT = 5;
constexpr int QUERY_REPLY_LENGTH = 16;

// The camera's power-on text starts with these bytes.
constexpr std::uint8_t POWER_ON_MARK[] = {0x49, 0x6E, 0x69, 0x74};  // "Init"
constexpr int POWER_ON_MARK_LENGTH = 4;

constexpr int CAMERA_ADDRESS_COUNT = 256;  // addresses 0..255
