// The default byte delivery and failure handling of a port's owner.
#include "platform/MessageTarget.h"

// Sends the bytes as blocking messages, one at a time, so none is outstanding on return and
// DrainBytes can stay empty; port failures go to the default box.
std::size_t CMessageTarget::HandOverBytes(UINT message, const BYTE* bytes, std::size_t count, LPARAM lParam,
                                          bool (*stopped)(void*), void* context) {
    std::size_t done = 0;
    for (; done < count; ++done) {
        // With count 3 and a stop seen after the first byte, 1 is returned.
        if (done > 0 && stopped != nullptr && stopped(context)) break;
        SendMessage(message, static_cast<WPARAM>(bytes[done]), lParam);
    }
    return done;
}

void CMessageTarget::DrainBytes() {}

void CMessageTarget::OnPortFailure(const CPortFailure& failure, const char* text, const char* caption) {
    if (!failure.boxText.empty())
        ShowDefaultPortErrorBoxWide(failure.boxText, caption);
    else
        ShowDefaultPortErrorBox(text, caption);
}
