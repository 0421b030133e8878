// The receive display's pure logic: the incremental, gathered refresh and where its pieces end.
#include "app/receive/Gathering.h"
#include "app/receive/Pieces.h"

#include "app/DialogTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The receive display: what the control holds must equal the text after every step.
class ReceiveTextEndsTest : public ::testing::Test {
protected:
    // Applies a planned step to `control` as the dialog applies it to the edit control.
    void Refresh(const std::string& text, bool untouched = true) {
        const auto step = sync.Plan(text, untouched);
        lastAction = step.action;
        if (step.action == CReceiveTextEnds::Action::Replace)
            control = text;
        else if (step.action == CReceiveTextEnds::Action::Append)
            control += text.substr(step.from);
        sync.Written(text);
        ASSERT_EQ(control, text);
    }

    CReceiveTextEnds sync;
    std::string control;
    CReceiveTextEnds::Action lastAction = CReceiveTextEnds::Action::None;
};

TEST_F(ReceiveTextEndsTest, FirstRefreshReplacesThenGrowingTextIsAppended) {
    Refresh("");
    EXPECT_EQ(lastAction, CReceiveTextEnds::Action::Replace);
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        text += "7A ";
        Refresh(text);
        ASSERT_EQ(lastAction, CReceiveTextEnds::Action::Append) << "byte " << i;
    }
    Refresh(text);
    EXPECT_EQ(lastAction, CReceiveTextEnds::Action::None);
}

TEST_F(ReceiveTextEndsTest, EmptiedOrReplacedTextIsWrittenWhole) {
    Refresh("76 12 11 00 ");
    Refresh("");  // Clear
    EXPECT_EQ(lastAction, CReceiveTextEnds::Action::Replace);
    Refresh("56 ");
    Refresh(std::string(dialogtext::kHelpText));  // Help replaces a shorter text
    EXPECT_EQ(lastAction, CReceiveTextEnds::Action::Replace);
    Refresh(std::string(dialogtext::kHelpText) + "49 ");  // bytes after Help follow its last character
    EXPECT_EQ(lastAction, CReceiveTextEnds::Action::Append);
}

TEST_F(ReceiveTextEndsTest, LongerTextWithADifferentStartOrEndIsNotAppended) {
    std::string old(2000, 'A');
    Refresh(old);
    std::string changedStart = old + "B";
    changedStart[0] = 'Z';
    Refresh(changedStart);
    EXPECT_EQ(lastAction, CReceiveTextEnds::Action::Replace);
    std::string changedEnd = changedStart;
    changedEnd[changedStart.size() - 1] = 'Y';
    changedEnd += "CC";
    Refresh(changedEnd);
    EXPECT_EQ(lastAction, CReceiveTextEnds::Action::Replace);
}

TEST_F(ReceiveTextEndsTest, OperatorEditsOrInvalidationForceAFullWrite) {
    Refresh("01 02 ");
    control = "typed";  // the operator typed into the box
    Refresh("01 02 03 ", /*untouched=*/false);
    EXPECT_EQ(lastAction, CReceiveTextEnds::Action::Replace);

    sync.Invalidate();
    Refresh("01 02 03 04 ");
    EXPECT_EQ(lastAction, CReceiveTextEnds::Action::Replace);
}

// When the receive display is written: a fake edit control, a clock the test moves and the
// gathering timer as a flag, applied the way the dialog applies them.
class ReceiveGatheringTest : public ::testing::Test {
protected:
    void Apply(const CReceiveGathering::Write& write) {
        if (write.kind == CReceiveGathering::Kind::Replace) {
            ASSERT_LE(write.length, receive.size());
            control = receive.substr(0, write.length);
            ++replaces;
        } else if (write.kind == CReceiveGathering::Kind::Append) {
            control += writer.PendingText();
            largestAppend = std::max(largestAppend, writer.PendingText().size());
            ++appends;
        } else {
            return;
        }
        typed = false;
        writer.Applied(nowMs, writeCostMs);
    }
    // A refresh point with the receive text `text`; `now`: one the operator asked for.
    void Refresh(const std::string& text, bool now = false) {
        receive = text;
        const auto d = writer.Refresh(text, now, nowMs, [this] { return !typed; });
        if (d.killTimer) timerMs = 0;
        if (d.armTimer > 0) {
            EXPECT_EQ(timerMs, 0u) << "armed twice";
            timerMs = d.armTimer;
        }
        Apply(d.write);
    }
    void Advance(unsigned ms) {
        nowMs += ms;
        if (timerMs > 0 && ms >= timerMs) {
            timerMs = 0;
            Apply(writer.TimerFired(!typed, receive));
        } else if (timerMs > 0) {
            timerMs -= ms;
        }
    }

    CReceiveGathering writer;
    std::string receive;  // the engine's receive text, which the writer does not copy
    std::string control;
    bool typed = false;
    unsigned long long nowMs = 1000000;
    unsigned writeCostMs = 0;
    unsigned timerMs = 0;  // 0: not armed
    int appends = 0, replaces = 0;
    std::size_t largestAppend = 0;
};

TEST_F(ReceiveGatheringTest, AStreamIsGatheredIntoFewAppendsAndEveryRefreshedByteIsShown) {
    Refresh("");
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        text += "A5 ";
        Refresh(text);
        Advance(1);  // a byte a millisecond
        // Never more than the gathering period behind, and never anything the refreshes did not show.
        ASSERT_EQ(text.compare(0, control.size(), control), 0);
        ASSERT_LE(text.size() - control.size(), 3u * RECEIVE_FLUSH_MIN_MS);
    }
    Advance(RECEIVE_FLUSH_MAX_MS);
    EXPECT_EQ(control, text);
    EXPECT_EQ(replaces, 1);
    EXPECT_LE(appends, 1000 / static_cast<int>(RECEIVE_FLUSH_MIN_MS) + 2);
}

// The fault: under a fast stream the gathering time (up to 500 ms behind slow writes) collected
// appends so large that laying them out held the UI thread for a second each.
TEST_F(ReceiveGatheringTest, AFastStreamIsAppendedInBoundedPieces) {
    writeCostMs = 100;  // slow writes: the longest gathering period
    Refresh("");
    Advance(RECEIVE_FLUSH_MIN_MS);
    std::string text;
    for (int i = 0; i < 40000; ++i) {
        text += "5A ";
        Refresh(text);
        if (i % 20 == 19) Advance(1);  // 20 bytes a millisecond
    }
    Advance(RECEIVE_FLUSH_MAX_MS);
    EXPECT_EQ(control, text);
    EXPECT_LE(largestAppend, RECEIVE_WRITE_MAX_BYTES + 3);
    EXPECT_GT(largestAppend, RECEIVE_WRITE_MAX_BYTES / 2);  // still gathered, not a write per byte
}

TEST_F(ReceiveGatheringTest, ARefreshAfterAQuietSpellIsWrittenAtOnce) {
    Refresh("");
    Advance(RECEIVE_FLUSH_MIN_MS);
    Refresh("76 12 11 00 0B ");  // the fifth byte of a reply
    EXPECT_EQ(control, "76 12 11 00 0B ");
    EXPECT_EQ(timerMs, 0u);
}

// The fault: pressing Query while a gathered write was due cleared the display at once (the scan
// empties the receive text without a refresh, and the write took the text as it was then).
TEST_F(ReceiveGatheringTest, APendingWriteShowsTheLastRefreshedTextNotOneEmptiedSince) {
    Refresh("");
    Advance(RECEIVE_FLUSH_MIN_MS);
    Refresh("01 02 03 04 05 ");
    Refresh("01 02 03 04 05 06 ");  // within the period: gathered
    ASSERT_NE(timerMs, 0u);
    EXPECT_EQ(control, "01 02 03 04 05 ");
    receive.clear();  // Query pressed: the scan empties the text, no refresh
    Advance(RECEIVE_FLUSH_MIN_MS);
    EXPECT_EQ(control, "01 02 03 04 05 06 ");  // still the old text, whole
    Advance(RECEIVE_FLUSH_MAX_MS);
    receive = "76 12 11 00 0B ";  // the next refresh shows only the new bytes
    Refresh(receive);
    EXPECT_EQ(control, receive);
}

// The fault: the help text waited for the gathering timer (up to 500 ms) when the display was empty.
TEST_F(ReceiveGatheringTest, ARefreshTheOperatorAskedForIsWrittenAtOnceWithWhatWasPending) {
    writeCostMs = 100;  // a slow write: the next period is the longest
    Refresh("");
    Refresh("");
    Advance(1);
    Refresh("", /*now=*/true);
    Refresh("help", /*now=*/true);
    EXPECT_EQ(control, "help");
    Refresh("help 01 ");  // gathered behind the slow write
    ASSERT_NE(timerMs, 0u);
    Refresh("help 01 02 ", /*now=*/true);  // e.g. Clear's text is empty, Help's is not: both at once
    EXPECT_EQ(control, "help 01 02 ");
    EXPECT_EQ(timerMs, 0u);
    Refresh("", /*now=*/true);
    EXPECT_EQ(control, "");
}

TEST_F(ReceiveGatheringTest, TypingIntoTheDisplayBeforeAPendingWriteIsLostToTheRefreshedText) {
    Refresh("");
    Refresh("01 ");
    Refresh("01 02 ");
    ASSERT_NE(timerMs, 0u);
    control += "typed";
    typed = true;
    Advance(RECEIVE_FLUSH_MAX_MS);
    EXPECT_EQ(control, "01 02 ");
    EXPECT_EQ(replaces, 2);
}

// The fault: the writer kept a whole copy of the receive text beside the engine's, so a long log
// took its memory twice. It keeps only the bytes of its next write.
TEST_F(ReceiveGatheringTest, AStreamOfAMegabyteKeepsOnlyWhatTheNextWriteNeeds) {
    writeCostMs = 100;  // the longest gathering: the most pending at once
    Refresh("");
    std::string text;
    std::size_t mostKept = 0;
    for (int i = 0; i < 350000; ++i) {
        text += "5A ";
        Refresh(text);
        mostKept = std::max(mostKept, writer.KeptBytes());
        if (i % 20 == 19) Advance(1);
    }
    Advance(RECEIVE_FLUSH_MAX_MS);
    EXPECT_EQ(control, text);
    EXPECT_LE(mostKept, 2 * RECEIVE_WRITE_MAX_BYTES) << "of a text of " << text.size() << " bytes";
}

// The operator typed into the display while a write was gathered: the write replaces the control's
// text with the last refresh point's, read from the receive text (which may have grown since).
TEST_F(ReceiveGatheringTest, AReplaceAfterTypingWritesTheLastRefreshedTextFromTheReceiveText) {
    Refresh("");
    Refresh("01 ");
    Refresh("01 02 ");
    ASSERT_NE(timerMs, 0u);
    typed = true;
    receive += "03 ";  // a byte stored after the last refresh point
    Advance(RECEIVE_FLUSH_MAX_MS);
    EXPECT_EQ(control, "01 02 ");
    // Emptied without a refresh while the operator typed: the receive text as it is.
    Refresh("01 02 03 04 ");
    ASSERT_NE(timerMs, 0u);
    typed = true;
    receive = "76 ";
    Advance(RECEIVE_FLUSH_MAX_MS);
    EXPECT_EQ(control, "76 ");
}

TEST(ReceiveFlushPeriod, GathersAtLeastTheMinimumAndEightTimesTheLastWriteUpToTheMaximum) {
    struct Case {
        unsigned lastWriteMs, periodMs;
    };
    for (const Case c :
         {Case{0, RECEIVE_FLUSH_MIN_MS}, Case{4, RECEIVE_FLUSH_MIN_MS}, Case{6, 48}, Case{30, 240}, Case{62, 496},
          Case{63, RECEIVE_FLUSH_MAX_MS}, Case{4000000000u, RECEIVE_FLUSH_MAX_MS}})  // no overflow
        EXPECT_EQ(ReceiveFlushPeriod(c.lastWriteMs), c.periodMs) << "last write " << c.lastWriteMs << " ms";
}

}  // namespace

TEST(ReceivePieceEnd, EndsAfterAboutAPieceButNeverInsideACrLfOrASurrogatePair) {
    struct Case {
        const wchar_t* text;
        std::size_t from, piece, end;
    };
    const std::wstring pair =
        L"ab\xD83D\xDE00"
        L"cd";                                                                            // U+1F600 as its two halves
    for (const Case& c : {Case{L"0123456789", 0, 4, 4}, Case{L"0123456789", 8, 4, 10},    // the last piece is short
                          Case{L"0123456789", 6, 4, 10}, Case{L"0123456789", 10, 4, 10},  // at the end: empty
                          Case{L"ab\r\ncd", 0, 3, 4},                                     // CR LF kept together
                          Case{L"ab\r\ncd", 0, 2, 2}, Case{L"ab\r\r\n", 0, 3, 3},         // a lone CR may end it
                          Case{L"0123", 0, 0, 1},                                         // never an empty piece
                          Case{pair.c_str(), 0, 3, 4}, Case{pair.c_str(), 0, 4, 4}}) {
        EXPECT_EQ(ReceivePieceEnd(c.text, c.from, c.piece), c.end) << "from " << c.from << " piece " << c.piece;
    }
}
