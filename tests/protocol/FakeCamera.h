// A camera on the fake host's line: it answers the query, write and reset frames addressed to
// it after a delay, takes its new address at the reset and then sends its power-on text.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/CameraFrames.h"
#include "tests/protocol/FakeHost.h"

class CFakeCamera {
public:
    using Ms = CFakeHost::Ms;
    using Bytes = CFakeHost::Bytes;

    std::uint8_t address = 0;
    Ms replyDelay = 2;   // from the frame to the first reply byte
    Ms byteSpacing = 0;  // between reply bytes
    int queryReplyLength = QUERY_REPLY_LENGTH;
    std::uint8_t replyAddress = 0;  // byte 1 of the query reply when answerWithOwnAddress is false
    bool answerWithOwnAddress = true;
    std::uint8_t writeStatus = 0x00;  // byte 4 of the write reply
    bool answersWrite = true;
    bool answersReset = true;
    Ms powerOnDelay = 50;  // from the reset reply to the power-on text
    std::string powerOnText = "Init End\r\n";
    int writesReceived = 0;

    explicit CFakeCamera(std::uint8_t startAddress) : address(startAddress), m_pendingAddress(startAddress) {}

    void Attach(CFakeHost& host) {
        host.onSend = [this](CFakeHost& h, const CFakeHost::SentFrame& frame) { OnFrame(h, frame.bytes); };
    }

    Bytes QueryReply() const {
        Bytes reply = {REPLY_START, answerWithOwnAddress ? address : replyAddress, CMD_QUERY, 0x00};
        for (int i = static_cast<int>(reply.size()); i < queryReplyLength; ++i) {
            reply.push_back(static_cast<std::uint8_t>(0xA0 + i));  // the camera's own data, not examined
        }
        reply.resize(static_cast<std::size_t>(queryReplyLength));
        return reply;
    }

    // Answers one frame from the line (Attach routes every sent frame here).
    void OnFrame(CFakeHost& host, const Bytes& frame) {
        if (frame.size() < 4 || frame[FRAME_POS_START] != FRAME_START || frame[FRAME_POS_ADDRESS] != address) return;
        switch (frame[FRAME_POS_COMMAND]) {
        case CMD_QUERY: host.DeliverAfter(replyDelay, QueryReply(), byteSpacing); break;
        case CMD_WRITE_ADDRESS:
            ++writesReceived;
            m_pendingAddress = frame[WRITE_FRAME_POS_NEW_ADDRESS];
            if (answersWrite) {
                host.DeliverAfter(replyDelay, {REPLY_START, address, CMD_WRITE_ADDRESS, 0x00, writeStatus},
                                  byteSpacing);
            }
            break;
        case CMD_RESET:
            if (!answersReset) break;
            host.DeliverAfter(replyDelay, {REPLY_START, address, CMD_RESET, 0x00, 0x00}, byteSpacing);
            address = m_pendingAddress;
            host.DeliverAfter(replyDelay + powerOnDelay, Bytes(powerOnText.begin(), powerOnText.end()), byteSpacing);
            break;
        default: break;
        }
    }

private:
    std::uint8_t m_pendingAddress;
};
