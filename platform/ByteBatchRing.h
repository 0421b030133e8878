// CByteBatchRing: the headless loop's queue of received bytes, a ring of bytes and a ring of batch
// records, both bounded and made once, so that nothing is allocated per batch. It does no locking:
// the loop guards it with its own lock.
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CByteBatchRing {
public:
    static constexpr std::size_t BYTES = std::size_t(1) << 16;
    static constexpr std::size_t BATCHES = 256;

    // A batch of received bytes: count bytes of the ring from start (wrapping round), each to be
    // handled as (message, byte, lParam) unless stopped(context) says the port stopped.
    struct Batch {
        UINT message;
        LPARAM lParam;
        bool (*stopped)(void*);
        void* context;
        std::size_t start;
        std::size_t count;
        std::int64_t queuedMs;  // the loop's clock when it was queued
    };

    CByteBatchRing();

    bool Empty() const { return m_batchCount == 0; }
    bool Full() const { return m_byteUsed == BYTES || m_batchCount == BATCHES; }
    std::size_t Batches() const { return m_batchCount; }
    // Queues as many of the count bytes as there is room for as one batch and returns how many
    // (not 0 unless Full()).
    std::size_t Push(UINT message, LPARAM lParam, bool (*stopped)(void*), void* context, const BYTE* bytes,
                     std::size_t count, std::int64_t queuedMs);
    // The oldest batch and its bytes (only while not Empty()). Its bytes stay where they are until
    // it is popped: no Push writes there.
    const Batch& Oldest() const { return m_batches[m_batchHead]; }
    BYTE ByteOf(const Batch& batch, std::size_t index) const { return m_bytes[(batch.start + index) % BYTES]; }
    // The oldest batch is done (handled or dropped).
    void PopOldest();
    // Drops everything queued, without counting it done.
    void Clear();

    // Serial numbers: batches queued and batches done since the ring was made. A batch queued as the
    // n-th is done once Done() >= n.
    std::uint64_t Queued() const { return m_queued; }
    std::uint64_t Done() const { return m_done; }

private:
    std::vector<BYTE> m_bytes;
    std::vector<Batch> m_batches;
    std::size_t m_batchHead = 0;   // the oldest batch
    std::size_t m_batchCount = 0;  // batches queued
    std::size_t m_byteHead = 0;    // the oldest batch's first byte
    std::size_t m_byteUsed = 0;    // bytes queued
    std::uint64_t m_queued = 0;
    std::uint64_t m_done = 0;
};
