// Expected start times: a fixed start, filled and unfilled rows, midnight,
// the counted range, clean-ups, shuffle and the playing position.
#include "playout/tests/playout_fixture.h"

#include <QtCore/QTime>

using namespace kx;
using namespace kx::test;

namespace {

// Checks the start-time texts the player writes into column 0 of the rows. A test builds rows
// through M(), gives them lengths, sets a fixed time, a mark or a playing row, runs one of the Pl
// update calls and reads the texts back with StartText. Lengths and starting points are set before
// the update, because the texts checked are those it leaves behind.
class Times_ : public PlayoutTest {
protected:
    QString StartText(int row) const { return std::as_const(*Host.PageList(0)->_items[row]).SubItems[0]; }
    // Gives a row a known length in milliseconds. A row without this is counted by the duration
    // text in column 4 instead.
    void Filled(int row, int64_t ms) {
        M()->_items[row]->CheckedIntro = true;
        M()->_items[row]->Duration = ms;
    }
    // A time of day as a fraction of the day, the form TempStartTime takes: 10:00:00 is 36000 /
    // 86400 = 0.41667.
    static double Day(int h, int m, int s) { return (h * 3600 + m * 60 + s) / 86400.0; }
};

// Fractions add up from row to row and are dropped in the text alone. Two filled rows make 2 *
// 177.5565 = 355.113 s, so the third row shows 10:05:55; adding whole seconds would give 10:05:54.
// An unfilled row gives 180.5 - 2.5 + 0.0565 = 178.0565 s.
TEST_F(Times_, FixedStartOfAListThatIsNotPlaying) {
    struct {
        const char* Name;
        double Fixed;
        bool Filled; // else the duration text "03:00"
        QStringList Expected;
    } cases[] = {
        {"filled rows: 180 - 2.5 + 0.0565 s", Day(10, 0, 0), true, {"10:00:00", "10:02:57", "10:05:55"}},
        {"unfilled rows count their text + 0.5 s",
         Day(10, 0, 0),
         false,
         {"10:00:00", "10:02:58", "10:05:56"}},
        {"past midnight", Day(23, 59, 0), true, {"23:59:00", "00:01:57", "00:04:55"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        M()->_ClearList();
        NRows(M(), 3);
        for (int i = 0; i < 3; ++i) {
            if (c.Filled)
                Filled(i, 180000);
            else
                M()->_items[i]->SubItems[4] = "03:00";
        }
        M()->_items[0]->TempStartTime = c.Fixed;
        Pl->UpdateStartTimeForTemp();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(StartText(i), c.Expected[i]) << i;
        EXPECT_TRUE(M()->_items[0]->Mark3);
        EXPECT_FALSE(M()->_items[1]->Mark3);
    }
}

// Row 1 has a fixed time too, yet stays empty because row 3 is fixed later in the list.
TEST_F(Times_, OnlyTheLastFixedRowCounts) {
    NRows(M(), 5);
    for (int i = 0; i < 5; ++i)
        Filled(i, 60000);
    M()->_items[1]->TempStartTime = Day(8, 0, 0);
    M()->_items[3]->TempStartTime = Day(9, 0, 0);
    Pl->UpdateStartTimeForTemp();
    EXPECT_EQ(StartText(0), "");
    EXPECT_EQ(StartText(1), "");
    EXPECT_EQ(StartText(2), "");
    EXPECT_EQ(StartText(3), "09:00:00");
    EXPECT_EQ(StartText(4), "09:00:57");
    // A playing list is left to the engine.
    Pl->SetPlaylistPlaying(true);
    // No calculation yields this text, so it shows whether the row was written.
    M()->_items[4]->SubItems[0] = "x";
    Pl->UpdateStartTimeForTemp();
    EXPECT_EQ(StartText(4), "x");
}

TEST_F(Times_, RangeCleanUpAndShuffle) {
    NRows(M(), 5);
    for (int i = 0; i < 5; ++i) {
        Filled(i, 60000);
        M()->_items[i]->SubItems[0] = "old";
    }
    M()->_items[4]->Mark3 = true;
    M()->_items[0]->SubItems[0] = "*07:00:00";
    PlayerIni().CountStartTimeFor = 0;
    Pl->CalculateOutTime(M(), 1, -1, false, 1);
    EXPECT_EQ(StartText(0), "") << "rows before 'from' are cleared";
    EXPECT_FALSE(StartText(1).isEmpty()) << "only row 'from' gets a time (counted from now)";
    EXPECT_EQ(StartText(2), "");
    EXPECT_EQ(StartText(4), "old") << "a fixed-time row survives";

    // With a range of 450 the later rows get times as well, counted from the marked 07:00:00. Row
    // 4 is three rows on: 3 * 57.5565 = 172.67 s, hence 07:02:52.
    PlayerIni().CountStartTimeFor = 450;
    M()->_items[1]->SubItems[0] = "*07:00:00";
    Pl->CalculateOutTime(M(), 1, 0, false, 1);
    EXPECT_EQ(StartText(1), "07:00:00");
    EXPECT_EQ(StartText(2), "07:00:57");
    EXPECT_EQ(StartText(4), "07:02:52") << "a computed time replaces the mark";
    EXPECT_FALSE(M()->_items[4]->Mark3);

    Pl->CalculateOutTime(M(), 0, 0, true, 0);
    EXPECT_EQ(StartText(1), "07:00:00") << "clean-up keeps the reference row";
    EXPECT_EQ(StartText(2), "");

    // Shuffle on the playing list with a playing row: left as it is.
    M()->_items[2]->SubItems[0] = "kept";
    M()->SetiMarked(0);
    Pl->PlaybackOptions.Shuffle = true;
    Pl->CalculateOutTime(M(), 0, 0, true, 0);
    EXPECT_EQ(StartText(2), "kept");
}

// The position reached in the playing row is taken off every following start.
TEST_F(Times_, PlayingPositionMovesTheStarts) {
    NRows(M(), 3);
    for (int i = 0; i < 3; ++i)
        Filled(i, 120000);
    M()->SetiMarked(0);
    TFakeStream& a = Host.FStreams.Push(120000);
    auto at = [&](int64_t pos) {
        a.Info.SongPos = pos;
        Pl->UpdateOutTime();
        return QTime::fromString(StartText(2), "HH:mm:ss");
    };
    const QTime start = at(0);
    const QTime seek = at(30000);
    ASSERT_TRUE(start.isValid());
    // After 30 s of playing, row 2 is due 30 s earlier, so the way from seek to start is +30.
    EXPECT_EQ(seek.secsTo(start), 30);
    EXPECT_EQ(StartText(0), "") << "the playing row shows no start";
}

} // namespace
