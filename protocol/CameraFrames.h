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
constexpr int REPLY_POS_STATUS = 4;         // write and reset replies: 0x00 means done
constexpr int WRITE_FRAME_POS_NEW_ADDRESS = 8;

constexpr int QUERY_FRAME_LENGTH = 4;
constexpr int WRITE_FRAME_LENGTH = 9;
constexpr int RESET_FRAME_LENGTH = 4;

// Nothing is judged before this many bytes are stored; the fifth also ends a scan.
constexpr int RX_JUDGE_COUNT = 5;
constexpr int QUERY_REPLY_LENGTH = 16;

// The camera's power-on text starts with these bytes.
constexpr std::uint8_t POWER_ON_MARK[] = {0x49, 0x6E, 0x69, 0x74};  // "Init"
constexpr int POWER_ON_MARK_LENGTH = 4;

constexpr int CAMERA_ADDRESS_COUNT = 256;  // addresses 0..255
