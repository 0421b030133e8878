// The pieces in which the receive display writes a long text into the edit control (see EditWrites.h).
#pragma once

#include <cstddef>
#include <string>

// Where a piece of `text` that starts at `from` and is to hold about `piece` characters ends (at
// most text.size()): never between the two halves of a surrogate pair or of a CR LF, which the
// receive display would otherwise take as two characters or two line ends for the moment.
std::size_t ReceivePieceEnd(const std::wstring& text, std::size_t from, std::size_t piece);
