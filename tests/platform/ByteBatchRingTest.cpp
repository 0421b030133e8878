// The headless loop's byte queue on its own: batches that wrap round the ring's end read back whole
// and in order, a full ring takes nothing, and a batch larger than the room left is cut to it.
#include "platform/ByteBatchRing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr UINT MSG = WM_USER + 7;

std::vector<BYTE> Pattern(std::size_t count, unsigned seed) {
    std::vector<BYTE> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<BYTE>(i * 7 + seed);
    return bytes;
}

std::vector<BYTE> Read(const CByteBatchRing& ring) {
    const CByteBatchRing::Batch& batch = ring.Oldest();
    std::vector<BYTE> out;
    for (std::size_t i = 0; i < batch.count; ++i) out.push_back(ring.ByteOf(batch, i));
    return out;
}

TEST(ByteBatchRing, ABatchAcrossTheRingsEndReadsBackWholeAndInOrder) {
    CByteBatchRing ring;
    const std::vector<BYTE> first = Pattern(CByteBatchRing::BYTES - 100, 1);
    ASSERT_EQ(first.size(), ring.Push(MSG, 3, nullptr, nullptr, first.data(), first.size(), 10));
    ring.PopOldest();  // the next batch starts 100 bytes before the end
    const std::vector<BYTE> second = Pattern(300, 5);
    ASSERT_EQ(second.size(), ring.Push(MSG, 3, nullptr, nullptr, second.data(), second.size(), 20));
    EXPECT_EQ(second, Read(ring));
    EXPECT_EQ(20, ring.Oldest().queuedMs);
    EXPECT_EQ(3, ring.Oldest().lParam);
    EXPECT_EQ(2u, ring.Queued());
    EXPECT_EQ(1u, ring.Done());
    ring.PopOldest();
    EXPECT_TRUE(ring.Empty());
    EXPECT_EQ(2u, ring.Done());
}

TEST(ByteBatchRing, AFullRingTakesNothingAndABatchIsCutToTheRoomLeft) {
    CByteBatchRing ring;
    const BYTE one = 0x5A;
    for (std::size_t i = 0; i < CByteBatchRing::BATCHES; ++i)
        ASSERT_EQ(1u, ring.Push(MSG, 0, nullptr, nullptr, &one, 1, 0));
    EXPECT_TRUE(ring.Full()) << "every batch record in use, though the bytes have room";
    EXPECT_EQ(0u, ring.Push(MSG, 0, nullptr, nullptr, &one, 1, 0));
    ring.Clear();
    EXPECT_TRUE(ring.Empty());

    const std::vector<BYTE> big = Pattern(CByteBatchRing::BYTES + 10, 9);
    ASSERT_EQ(CByteBatchRing::BYTES, ring.Push(MSG, 0, nullptr, nullptr, big.data(), big.size(), 0));
    EXPECT_TRUE(ring.Full());
    EXPECT_EQ(std::vector<BYTE>(big.begin(), big.begin() + CByteBatchRing::BYTES), Read(ring));
}

}  // namespace
