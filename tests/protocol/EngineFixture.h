// The fixture of the engine's tests: a fresh fake host (which resets the process-wide state) and
// small readers for its records.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "protocol/AddressEngine.h"
#include "protocol/AddressText.h"
#include "protocol/EngineTexts.h"
#include "tests/protocol/FakeCamera.h"
#include "tests/protocol/FakeHost.h"

class EngineTest : public ::testing::Test {
protected:
    using Bytes = CFakeHost::Bytes;
    using Ms = CFakeHost::Ms;

    CFakeHost host;

    static Bytes QueryFrame(int address) { return {0x56, static_cast<std::uint8_t>(address), 0x11, 0x00}; }
    static Bytes WriteFrame(int address, int newAddress) {
        return {0x56, static_cast<std::uint8_t>(address),   0x31, 0x05, 0x04, 0x01, 0x00,
                0x06, static_cast<std::uint8_t>(newAddress)};
    }
    static Bytes ResetFrame(int address) { return {0x56, static_cast<std::uint8_t>(address), 0x26, 0x00}; }
    static Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

    std::vector<std::string> Statuses() const {
        std::vector<std::string> texts;
        for (const auto& s : host.statuses) texts.push_back(s.text);
        return texts;
    }
    // The first frame sent with this command byte, or nullptr.
    const CFakeHost::SentFrame* FirstFrameWithCommand(std::uint8_t command) const {
        for (const auto& f : host.frames) {
            if (f.bytes.size() > 2 && f.bytes[2] == command) return &f;
        }
        return nullptr;
    }
    std::size_t CountCalls(const std::string& entry) const {
        return static_cast<std::size_t>(std::count(host.calls.begin(), host.calls.end(), entry));
    }
    // Index of the first call equal to `entry` at or after `from`, or -1.
    long IndexOfCall(const std::string& entry, std::size_t from = 0) const {
        for (std::size_t i = from; i < host.calls.size(); ++i) {
            if (host.calls[i] == entry) return static_cast<long>(i);
        }
        return -1;
    }
    // Whatever a case did, the lock was balanced, never nested and never held across a host call,
    // and every received byte returned 0.
    void TearDown() override {
        ExpectLockClean();
        EXPECT_EQ(host.nonZeroRxResults, 0);
    }
    void ExpectLockClean() const {
        EXPECT_TRUE(host.LockBalanced());
        EXPECT_LE(host.maxLockDepth, 1);
        EXPECT_EQ(host.hostCallsUnderLock, 0);
    }
};
