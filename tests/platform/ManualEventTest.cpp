// The POSIX manual-reset event: stays set until reset, and its descriptor is ready exactly while set.
#include "platform/ManualEvent.h"

#include <gtest/gtest.h>

#include <poll.h>

namespace {

bool Ready(const CManualEvent& event) {
    pollfd p{event.PollFd(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

TEST(ManualEvent, StaysSetForEveryWaiterUntilResetAndSetTwiceNeedsOneReset) {
    CManualEvent event;
    ASSERT_TRUE(event.IsValid());
    EXPECT_FALSE(Ready(event));
    event.Set();
    event.Set();
    EXPECT_TRUE(Ready(event));
    EXPECT_TRUE(Ready(event));  // a wait does not consume it
    EXPECT_TRUE(event.IsSet());
    event.Reset();
    EXPECT_FALSE(Ready(event));
    EXPECT_FALSE(event.IsSet());
    event.Reset();  // resetting a clear event is harmless
    event.Set();
    EXPECT_TRUE(Ready(event));
}

}  // namespace
