// The headless loop's byte queue (see ByteBatchRing.h).
#include "platform/ByteBatchRing.h"

#include <algorithm>
#include <cstring>

CByteBatchRing::CByteBatchRing() : m_bytes(BYTES), m_batches(BATCHES) {}

std::size_t CByteBatchRing::Push(UINT message, LPARAM lParam, bool (*stopped)(void*), void* context, const BYTE* bytes,
                                 std::size_t count, std::int64_t queuedMs) {
    if (count == 0 || Full()) return 0;
    const std::size_t piece = std::min(count, BYTES - m_byteUsed);
    const std::size_t start = (m_byteHead + m_byteUsed) % BYTES;
    const std::size_t first = std::min(piece, BYTES - start);
    std::memcpy(m_bytes.data() + start, bytes, first);
    std::memcpy(m_bytes.data(), bytes + first, piece - first);
    m_batches[(m_batchHead + m_batchCount) % BATCHES] =
        Batch{message, lParam, stopped, context, start, piece, queuedMs};
    ++m_batchCount;
    ++m_queued;
    m_byteUsed += piece;
    return piece;
}

void CByteBatchRing::PopOldest() {
    if (m_batchCount == 0) return;
    const std::size_t count = m_batches[m_batchHead].count;
    m_batchHead = (m_batchHead + 1) % BATCHES;
    --m_batchCount;
    m_byteHead = (m_byteHead + count) % BYTES;
    m_byteUsed -= count;
    ++m_done;
}

void CByteBatchRing::Clear() {
    m_batchCount = 0;
    m_byteUsed = 0;
}
