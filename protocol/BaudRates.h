// The five line speeds the cameras are set to: in the order the dialog lists them, the one chosen at
// start, and the order a search for a camera's speed tries them (the default first, then the rest
// from the slowest up).
#pragma once

#include <cstddef>

constexpr unsigned BAUD_RATES[] = {9600, 19200, 38400, 57600, 115200};  // the dialog's list, row order
constexpr std::size_t BAUD_RATE_COUNT = sizeof BAUD_RATES / sizeof BAUD_RATES[0];
constexpr unsigned BAUD_DEFAULT = 38400;
constexpr unsigned BAUD_SEARCH_ORDER[BAUD_RATE_COUNT] = {38400, 9600, 19200, 57600, 115200};

namespace baudrates_detail {
constexpr bool Listed(unsigned baud) {
    for (unsigned b : BAUD_RATES)
        if (b == baud) return true;
    return false;
}
constexpr bool SearchOrderIsTheListOnceEach() {
    for (std::size_t i = 0; i < BAUD_RATE_COUNT; ++i) {
        if (!Listed(BAUD_SEARCH_ORDER[i])) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (BAUD_SEARCH_ORDER[j] == BAUD_SEARCH_ORDER[i]) return false;
    }
    return true;
}
}  // namespace baudrates_detail

static_assert(baudrates_detail::Listed(BAUD_DEFAULT) && BAUD_SEARCH_ORDER[0] == BAUD_DEFAULT,
              "the search starts with the default speed, one of the five");
static_assert(baudrates_detail::SearchOrderIsTheListOnceEach(), "the search tries each of the five once");
