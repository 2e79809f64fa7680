// The statistics views: the live hour, the scale, the periods and the list
// rows without a display; the frame and the window offscreen (period by
// index, demonstration data on Ctrl+Alt+F, the place and period kept over
// a close), and pictures of the window for reviewers.
#include "broadcast/broadcast_stats.h"
#include "broadcast/fr_stats.h"
#include "broadcast/frm_stats.h"
#include "broadcast/ov_stats.h"

#include "foundation/ov_broadcast.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "tests/support/kx_harness.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/KxChart.h"
#include "toolkit/KxPosSave.h"
#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

namespace {

using namespace kx;

// A key pressed on a control as the user presses it.
void KeyClick(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // Both events go straight to the control through sendEvent, so they are handled before
    // KeyClick returns, and it does not matter which control has the focus.
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(w, &release);
}

// A wall time on 2026-01-01.
TDateTime At(int h, int m, int s = 0) {
    // A TDateTime counts days, so the time of day is added as a fraction: 12:30 adds 12.5 / 24.
    return EncodeDate(QDate(2026, 1, 1)) + EncodeTime(QTime(h, m, s));
}

// LiveHour merges the sample histories of the outputs into 60 points of a minute each. The test
// begins with empty histories, where a point is -1 (no sample, which is not the same as no
// listeners), then adds samples and a second reader of one mount.
TEST(StatsViewLogic, LiveHourFromTheHistoriesAndItsScale) {
    TBroadcastOutputs outs;
    // The reference is still used after the next Add, so the test relies on Add leaving earlier
    // outputs where they are in memory.
    TBroadcastOutput& a = outs.Add();
    outs.Add(); // no samples at all
    TStatsData none = TStatsFrLogic::LiveHour(outs, At(12, 30));
    ASSERT_EQ(none.size(), 60u);
    for (const TStatsDataItem& p : none)
        EXPECT_EQ(p.L, -1);
    EXPECT_EQ(none.front().Date, "11:30");
    EXPECT_EQ(none.back().Date, "12:29");
    // Points of -1 do not pull the scale down: 25 is what an hour without samples gets.
    EXPECT_EQ(TStatsFrLogic::ScaleMaxY(none), 25);

    // samples at 11:45 (slot 14), 12:10 (slot 39) and 12:29 (the minute before now)
    a.Q->Push({3, At(11, 45, 5)});
    // The slot is 59 less the minutes before now: seen from 12:30, 11:45 is 45 minutes back and
    // falls in 59 - 45 = 14, and 12:10 in 59 - 20 = 39.
    a.Q->Push({40, At(12, 10, 5)});
    a.Q->Push({7, At(12, 29, 5)});
    TBroadcastOutput& b = outs.GetItem(1);
    b.Q->Push({2, At(12, 10, 40)});
    // a second output reading a's mount: the mount counts once a minute,
    // with the higher of the two samples
    a.sServer = "h:8000/live";
    TBroadcastOutput& c = outs.Add();
    c.sServer = "h:8000/live";
    c.Q->Push({5, At(11, 45, 30)});
    c.Q->Push({40, At(12, 10, 30)});
    const TStatsData live = TStatsFrLogic::LiveHour(outs, At(12, 30, 20));
    // The outputs a and c share a mount and have 3 and 5 here, so the point is the higher one, 5,
    // and not the sum 8.
    EXPECT_EQ(live[14].L, 5);
    // The shared mount has 40 from both readers and counts as 40; b adds its own 2, which gives 42
    // and not 82.
    EXPECT_EQ(live[39].L, 42);
    EXPECT_EQ(live[58].L, 7);
    EXPECT_EQ(live[59].L, 7) << "the current minute shows the minute before until its sample comes";
    EXPECT_EQ(live[0].L, -1);
    EXPECT_EQ(TStatsFrLogic::ScaleMaxY(live), 75); // 42 × 1.2 = 50 → 75

    // The top of the scale is the next multiple of 25 above the whole part of 1.2 times the
    // highest value. 20 gives 24 and so 25, but 21 gives 25.2, cut to 25, and must go on to 50,
    // which leaves room above the line.
    struct TScale {
        int max, maxY;
    };
    for (const TScale c : {TScale{0, 25}, TScale{40, 50}, TScale{20, 25}, TScale{21, 50}, TScale{100, 125}}) {
        TStatsData pts(3);
        pts[1].L = c.max;
        EXPECT_EQ(TStatsFrLogic::ScaleMaxY(pts), c.maxY) << c.max;
    }
    EXPECT_EQ(TStatsFrLogic::ScaleMaxY({}), 25);
}

TEST(StatsViewLogic, PeriodsRangesAndLabels) {
    TStatsFrLogic l;
    struct TCase {
        int index;
        double days;
        TStatsResolution res;
    };
    // Periods of one and two days are drawn by the hour, those of a week and more by the day. The
    // tolerance is there because the ends are day counts in floating point.
    for (const TCase c : {TCase{1, 1, srHour}, TCase{2, 2, srHour}, TCase{3, 7, srDay}, TCase{4, 30, srDay},
                          TCase{7, 365, srDay}}) {
        l.SetPeriod(c.index, At(12, 0));
        EXPECT_FALSE(l.HourStats);
        EXPECT_NEAR(l.StatTo - l.StatFrom, c.days, 1e-9);
        EXPECT_EQ(l.Resolution, c.res);
    }
    // An index outside the list falls back to entry 0, the live hour, so a stored index that no
    // longer fits still gives a usable view.
    l.SetPeriod(9, At(12, 0));
    EXPECT_TRUE(l.HourStats);
    EXPECT_EQ(TStatsFrLogic::ValidPeriod(9), 0);
    EXPECT_EQ(TStatsFrLogic::ValidPeriod(-1), 0);

    // One series of two points, at hours 5 and 6. By the hour a label is the hour, by the day it
    // is the date; an index past the points gives a placeholder label, and a missing series has
    // the value 0.
    l.Stats = {{{"2026-01-01", 5, 3}, {"2026-01-01", 6, 4}}};
    l.Resolution = srHour;
    EXPECT_EQ(l.Label(1), "6");
    EXPECT_EQ(l.Label(2), "Label_2");
    EXPECT_EQ(l.Value(0, 1), 4);
    EXPECT_EQ(l.Value(3, 5), 0);
    l.Resolution = srDay;
    EXPECT_EQ(l.Label(0), "2026-01-01");
    EXPECT_EQ(TStatsFrLogic::SeriesColor(0, false), QColor(255, 0, 0));
    EXPECT_EQ(TStatsFrLogic::SeriesColor(0, true), QColor(255, 128, 64));
    EXPECT_EQ(TStatsFrLogic::SeriesColor(7, false), QColor(255, 128, 64));
}

TEST(StatsViewLogic, ListRowsCaptionsStatusAndErrors) {
    TPlayerIni s;
    s.bEnableBroadcast = true;
    struct TOut {
        const char *display, *server;
        int format, bitrate;
        const char* caption;
    };
    // A display name is trimmed and used alone. Without one the caption is built from format,
    // bitrate and server; FLAC shows no bitrate, even with 900 set, and keeps both spaces around
    // the gap.
    const TOut outs[] = {
        {"  Main stream ", "host:8000/live", 0, 128, "1. Main stream"},
        {"", "host:8000/live", 0, 128, "2. MP3 128k (host:8000/live)"},
        {"", "host:8000/flac", 4, 900, "3. FLAC  (host:8000/flac)"},
        {"", "WMA=8080", 6, 64, "4. WMA 64k (WMA=8080)"},
    };
    for (const TOut& o : outs) {
        TBroadcastOutput& b = s.BOutputs->Add();
        b.bEnabled = true;
        b.sDisplayName = o.display;
        b.sServer = o.server;
        b.iFormat = o.format;
        b.iBitrate = o.bitrate;
    }
    // The error text takes the place of the listener count in the row, while the peak is still
    // shown next to it.
    s.BOutputs->GetItem(1).StatsError = "HTTP/1.0 401 Authentication Required";
    s.BOutputs->GetItem(1).SetPeakListeners(6);
    s.BOutputs->GetItem(0).SetListeners(3);
    s.BOutputs->GetItem(3).bEnabled = false;
    int sum = 0;
    const auto rows = TStatsFrLogic::Rows(s, sum);
    ASSERT_EQ(rows.size(), 4u);
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].Caption, outs[i].caption);
    // Enabled but without a connection reads "connecting"; the fourth output is disabled and reads
    // "off".
    EXPECT_EQ(rows[0].Status, "connecting");
    EXPECT_EQ(rows[0].State, TStatsFrLogic::TRow::sConnecting);
    EXPECT_EQ(rows[3].Status, "off");
    EXPECT_EQ(rows[0].Listeners, "3");
    EXPECT_EQ(rows[1].Listeners, "HTTP/1.0 401 Authentication Required");
    EXPECT_EQ(rows[1].Peak, "6");
    EXPECT_EQ(rows[0].Data, "");
    EXPECT_EQ(sum, 3);
}

// ---------------------------------------------------------------- widgets

class StatsViews : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the members below and the settings module keep their
    // files in this folder.
    QTemporaryDir Base;
    std::unique_ptr<kx::test::TTimeHarness> Harness;
    std::unique_ptr<Tdm_stats> Db;
    void SetUp() override {
        // Both variables must point into the temporary folder before InitSettingsModule runs, so
        // that no test touches the settings of the user who runs it.
        qputenv("HOME", (Base.path() + "/home").toUtf8());
        qputenv("XDG_DATA_HOME", (Base.path() + "/xdg").toUtf8());
        QDir().mkpath(Base.path() + "/prog");
        TDataFolderSetup setup;
        setup.ProgramFolder = Base.path() + "/prog";
        setup.ExecutableName = "player";
        setup.AllUsersBase = Base.path() + "/varlib";
        InitSettingsModule(setup);
        QDir().mkpath(DataFolder() + "Profile");
        SetCurrentProfilePath(DataFolder() + "Profile/Default.prf");
        Harness = std::make_unique<kx::test::TTimeHarness>(100, 1767270600000); // 12:30 UTC
        PlayerIni().bEnableBroadcast = true;
        // The totals are global and outlive a test, so each one has to start from zero.
        SetTotalListeners(0);
        SetPeakListeners(0);
    }
    void TearDown() override {
        // The order matters: the window goes before the database it reads, the global pointer is
        // cleared before its object is destroyed, and the settings go last because Db was built on
        // PlayerIni().
        if (TBroadStatsFrm* f = BroadStatsFrm()) delete f;
        SetDmStats(nullptr);
        Db.reset();
        Harness.reset();
        FinalizeSettingsModule();
    }
    TBroadcastOutput& Output(const QString& name, int listeners) {
        TBroadcastOutput& o = PlayerIni().BOutputs->Add();
        o.bEnabled = true;
        o.sDisplayName = name;
        // Mount and encoder ID come from the first four letters of the name, so names within a
        // test must differ there. Outputs on one mount would be counted once instead of added up.
        o.sServer = "127.0.0.1:8000/" + name.left(4); // a mount of its own
        o.EncoderID = name.left(4);
        o.SetListeners(listeners);
        // The peak is set two above the listeners, so that a row showing the wrong one of the two
        // is noticed.
        o.SetPeakListeners(listeners + 2);
        return o;
    }
    // 30 days of rows for two outputs, ending today.
    void ThirtyDays() {
        // The outputs must have been added before this call, since the loop below gives each of
        // them its listeners.
        Db = std::make_unique<Tdm_stats>(PlayerIni(), [] { return DataFolder(); });
        SetDmStats(Db.get());
        Db->Start();
        const int64_t wall = Harness->Clock().WallMs();
        const TDateTime now = NowDateTime();
        // Rounding down to midnight and counting d from 0 to 30 gives 31 calendar days, today
        // included.
        const TDateTime first = std::floor(now) - 30;
        for (int d = 0; d <= 30; ++d)
            for (int h = 0; h < 24; h += 6) {
                const TDateTime at = first + d + h / 24.0;
                // Takes effect on the last day only, where the later hours are still ahead of the
                // clock.
                if (at > now) break;
                for (TBroadcastOutput& o : *PlayerIni().BOutputs)
                    o.SetListeners(20 + (d * 7 + h) % 23);
                // CollectStats is to see the past moment as now, so the clock is set back for each
                // row, always from the saved wall time so that no error adds up. Rounding absorbs
                // the inexact day fractions.
                Harness->Clock().SetWallMs(wall + int64_t(std::llround((at - now) * kMsPerDay)));
                Db->CollectStats();
            }
        Harness->Clock().SetWallMs(wall);
    }
    TBroadStatsFrm* Open() {
        TBroadStatsFrm* f = ShowBroadcastStats(nullptr);
        QApplication::processEvents();
        return f;
    }
};

// Screenshots of frm_stats with fr_stats inside it (here and below).
TEST_F(StatsViews, TheWindowShowsTheLiveHourAndTheListAndKeepsItsPlaceAndPeriod) {
    TBroadcastOutput& a = Output("Main stream", 12);
    Output("Backup stream", 3).StatsError = "Couldn't connect to server";
    const TDateTime now = NowDateTime();
    // Pushed oldest first, one a minute. The values run from 10 to 26; m = 13 gives 169 % 17 = 16
    // and so the highest, 26.
    for (int m = 50; m >= 1; --m)
        a.Q->Push({10 + (m * 13) % 17, now - m / 1440.0});
    Profile().StatPeriodIndex = 9; // outside the list: "1 hour"
    TBroadStatsFrm* f = Open();
    EXPECT_EQ(f->windowTitle(), "Broadcasting statistics");
    EXPECT_GE(f->minimumWidth(), 300);
    TStatsFr* s = f->Stats;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->cbStatPeriod->currentText(), "1 hour");
    EXPECT_TRUE(s->btOK->isVisibleTo(f));
    EXPECT_EQ(s->C->ValueCount, 60);
    EXPECT_EQ(s->C->MaxY(), 50); // the highest sample 26 → 31 → 50
    Harness->Advance(1000);      // Timer1: the list
    ASSERT_EQ(s->ListView1->topLevelItemCount(), 2);
    EXPECT_EQ(s->ListView1->topLevelItem(0)->text(0), "1. Main stream");
    EXPECT_EQ(s->ListView1->topLevelItem(0)->text(2), "12");
    EXPECT_EQ(s->ListView1->topLevelItem(1)->text(2), "Couldn't connect to server");
    // Output sets the peak to the listeners plus two, here 3 + 2.
    EXPECT_EQ(s->ListView1->topLevelItem(1)->text(3), "5");
    EXPECT_EQ(s->ListView1->topLevelItem(0)->text(1), "connecting");
    EXPECT_EQ(s->ListView1->topLevelItem(0)->foreground(1).color(), QColor(Qt::red));
    // The failed output still counts with its last known listeners: 12 + 3.
    EXPECT_EQ(s->Label2->text(), "Total listeners:  15");
    EXPECT_EQ(GetTotalListeners(), 15);
    // The peak follows the highest total seen, 15, and is not the sum of the outputs' own peaks,
    // 14 + 5.
    EXPECT_EQ(GetPeakListeners(), 15);
    EXPECT_GE(s->ListView1->height(), 80);
    kx::test::SaveScreenshot(f->grab().toImage(), "BroadStatsFrm_livehour");

    // another period, another place; closed and opened again: both kept
    KeyClick(s->cbStatPeriod, Qt::Key_Down);
    EXPECT_EQ(s->StatPeriodIdx(), 1);
    f->move(40, 90); // wholly on the test screen: a window partly off it is moved back on
    f->resize(700, 450);
    const QPoint place = f->pos();
    // The form is gone after this, so f and s must not be used again; the position was copied
    // beforehand.
    f->close();
    QApplication::processEvents();
    EXPECT_EQ(BroadStatsFrm(), nullptr);
    EXPECT_EQ(Profile().StatPeriodIndex(), 1);
    TBroadStatsFrm* again = Open();
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(again->Stats->cbStatPeriod->currentText(), "24 hours");
    EXPECT_EQ(again->size(), QSize(700, 450));
    EXPECT_EQ(again->pos(), place);
    EXPECT_EQ(ShowBroadcastStats(nullptr), again) << "one window";
}

TEST_F(StatsViews, ThirtyDaysFromTheDatabaseLightAndDarkAndTheDemonstrationData) {
    Output("Main stream", 0);
    Output("Night stream", 0);
    ThirtyDays();
    // Set before Open, because the window takes its period from the profile when it is created.
    Profile().StatPeriodIndex = 4; // 30 days
    TBroadStatsFrm* f = Open();
    TStatsFr* s = f->Stats;
    EXPECT_EQ(s->cbStatPeriod->currentText(), "30 days");
    // read on a worker thread
    ASSERT_TRUE(MainThreadWaitFor([&] { return !s->QueryRunning(); }, kx::test::RealTimeMs(10000)));
    // Thirty days back and today make 31 points.
    EXPECT_EQ(s->C->ValueCount, 31);
    EXPECT_EQ(s->C->MaxY(), TStatsFrLogic::ScaleMaxY(s->Logic().Points()));
    EXPECT_GE(s->Logic().Value(0, 30), 40); // two outputs of 20 or more
    EXPECT_FALSE(s->Dark());
    kx::test::SaveScreenshot(f->grab().toImage(), "BroadStatsFrm_30days");
    QPalette dark = f->palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    dark.setColor(QPalette::Text, QColor(220, 220, 220));
    dark.setColor(QPalette::WindowText, QColor(220, 220, 220));
    // The frame inherits the palette from the window; ApplyColors then makes the chart follow it.
    f->setPalette(dark);
    s->ApplyColors();
    EXPECT_TRUE(s->Dark());
    EXPECT_EQ(TStatsFrLogic::SeriesColor(0, s->Dark()), QColor(255, 128, 64));
    kx::test::SaveScreenshot(f->grab().toImage(), "BroadStatsFrm_30days_dark");

    // Ctrl+Alt+F: 40 points of 50 … 57, and reloads stop
    for (TBroadcastOutput& o : *PlayerIni().BOutputs)
        o.SetListeners(0);
    // With listeners and peak at zero, the peak checked below can only come from the demonstration
    // points.
    SetPeakListeners(0);
    KeyClick(s->cbStatPeriod, Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(s->C->ValueCount, 40);
    int high = 0;
    for (int i = 0; i < 40; ++i) {
        const int v = s->Logic().Value(0, i);
        EXPECT_GE(v, 50);
        EXPECT_LE(v, 57);
        high = std::max(high, v);
    }
    EXPECT_EQ(GetPeakListeners(), high);
    // More than a minute passes, and a reload would have brought back the 31 days in place of the
    // 40 points.
    Harness->Advance(61000);
    EXPECT_EQ(s->C->ValueCount, 40);
    kx::test::SaveScreenshot(f->grab().toImage(), "BroadStatsFrm_demo");
}

TEST_F(StatsViews, AStatsTabFrameHasNoOkButtonAndTakesItsPeriod) {
    QWidget page;
    TStatsTabRegistration reg;
    // The registration has to exist before the builder for tkSTATS is looked up.
    TZoneBuildArgs args;
    args.Page = &page;
    QWidget* w = ZoneFrameBuilder(tkSTATS)(args);
    auto* fr = dynamic_cast<TStatsFr*>(w);
    ASSERT_NE(fr, nullptr);
    auto* tab = dynamic_cast<IStatsTabFrame*>(w);
    tab->SetStatPeriodIdx(3);
    EXPECT_EQ(tab->StatPeriodIdx(), 3);
    EXPECT_EQ(fr->cbStatPeriod->currentText(), "7 days");
    // isVisibleTo asks whether the button would show if the page did, so the page need not be
    // shown.
    EXPECT_FALSE(fr->btOK->isVisibleTo(&page));
}

} // namespace
