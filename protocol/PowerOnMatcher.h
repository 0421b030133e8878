// Watches a stream of received bytes for the camera's power-on mark ("Init"), however the bytes are
// cut into batches: a mark split over two reads is still seen, and a false start ("Ini" then
// something else) begins the match again at the byte that broke it.
#pragma once

#include <cstddef>
#include <cstdint>

class CPowerOnMatcher {
public:
    // One byte. True when it completes the mark.
    bool Feed(std::uint8_t byte);
    // A batch of bytes, in order. True when the mark is completed somewhere inside it.
    bool Feed(const std::uint8_t* bytes, std::size_t count);
    // The mark has been completed at least once since the matcher was made or reset.
    bool Seen() const { return m_seen; }
    void Reset() { *this = CPowerOnMatcher(); }

private:
    std::size_t m_matched = 0;  // bytes of the mark matched so far
    bool m_seen = false;
};
