// The stream outputs and notification request lists: descriptions, the
// check box that starts and stops an output at once, the live status with
// its colours on the status timer, reordering by a drop, Delete with the
// output's statistics, and the request list's buttons.
#include "dialogs/frm_outputlists.h"
#include "dialogs/tests/page_host_fake.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settypes.h"
#include "tests/support/kx_harness.h"
#include "tests/support/kx_screenshot.h"
#include "toolkit/kx_timer.h"

#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

using namespace kx;
using namespace kx::test;

namespace {

// Returns the output as it stands in the list, not a copy, so a caller can go on setting fields.
// Fields not set here keep what Add() gave them.
TBroadcastOutput& AddOutput(TBroadcastSettings& s, const QString& name, int format, int rate, const QString& server,
                            bool enabled = false) {
    TBroadcastOutput& o = s.BOutputs->Add();
    o.sDisplayName = name;
    o.iFormat = format;
    o.iBitrate = rate;
    o.sServer = server;
    o.bEnabled = enabled;
    return o;
}

// The order of the members matters: Host is built from Profile, and List is built from Settings
// and Host. They are destroyed in reverse, so the list goes before the objects it was given.
struct OutputsFixture {
    TTimeHarness Time;
    TProfileStd Profile;
    TBroadcastSettings Settings;
    TFakePageHost Host{Profile};
    std::unique_ptr<TEncoderListFr> List;
    OutputsFixture() {
        AddOutput(Settings, "Main", 0, 128, "http://a:8000/live", true);
        // A name of blanks and, below, an empty one: neither can label a row, so both rows fall
        // back to format, rate and server.
        AddOutput(Settings, "   ", 4, 0, "http://b:8000/flac");
        AddOutput(Settings, "", 1, 96, "http://c:8000/ogg");
        List = std::make_unique<TEncoderListFr>(Settings, Host);
        List->resize(460, 240);
        List->show();
        // The outputs must be in Settings before this call, because the rows are made from them
        // here.
        List->LoadPage();
    }
    // Looks the item up at each call rather than keeping it, so a test reads whatever row stands
    // there now, also after a drop or a delete.
    QTreeWidgetItem* Row(int i) { return List->lvEncoders->topLevelItem(i); }
};

TEST(EncoderList, RowsDescribeEachOutput) {
    OutputsFixture f;
    ASSERT_EQ(f.List->lvEncoders->topLevelItemCount(), 3);
    const struct {
        const char* Description;
        Qt::CheckState Check;
    } rows[] = {
        {"1. Main", Qt::Checked},
        {"2. FLAC  (http://b:8000/flac)", Qt::Unchecked}, // no bit-rate text: two blanks
        {"3. OGG 96k (http://c:8000/ogg)", Qt::Unchecked},
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.Row(i)->text(1), rows[i].Description);
        EXPECT_EQ(f.Row(i)->checkState(0), rows[i].Check);
        // Column 2 is the live status; it stays "n/a" until the status timer first fires.
        EXPECT_EQ(f.Row(i)->text(2), "n/a");
    }
    EXPECT_TRUE(f.Host.Calls.isEmpty()); // filling starts nothing
}

TEST(EncoderList, TickingStartsOnlyWithTheBroadcastBoxAndUntickingStopsAtOnce) {
    OutputsFixture f;
    f.Host.BroadcastBox = false;
    f.Row(2)->setCheckState(0, Qt::Checked);
    // The tick is stored in the settings at once, even though the broadcast box is off and nothing
    // is started.
    EXPECT_TRUE(f.Settings.BOutputs->GetItem(2).bEnabled());
    EXPECT_TRUE(f.Host.Calls.isEmpty());
    f.Row(2)->setCheckState(0, Qt::Unchecked);
    f.Host.BroadcastBox = true;
    f.Row(2)->setCheckState(0, Qt::Checked);
    f.Row(0)->setCheckState(0, Qt::Unchecked);
    // The first tick left no call because the box was off. Unticking gave "stop 2" all the same,
    // ticking with the box on gave "start 2", and row 0, enabled by the fixture, gave "stop 0".
    EXPECT_EQ(f.Host.Calls, (QStringList{"stop 2", "start 2", "stop 0"}));
    f.List->CancelPage();
    // Cancel does not bring the tick back: output 0 began enabled and stays disabled, in line with
    // the stop already carried out.
    EXPECT_FALSE(f.Settings.BOutputs->GetItem(0).bEnabled());
    EXPECT_FALSE(f.List->StatusTimer().Enabled());
}

TEST(EncoderList, TheStatusTimerShowsStateInColour) {
    OutputsFixture f;
    // Plays the engine's part: it writes the status texts when the page asks its host for them,
    // and the rows are then redrawn from the settings.
    f.Host.OnUpdateStatus = [&] {
        f.Settings.BOutputs->GetItem(0).Status = QStringLiteral("active");
        f.Settings.BOutputs->GetItem(1).Status = QStringLiteral("idle");
        f.Settings.BOutputs->GetItem(2).Status = QStringLiteral("off");
    };
    // The harness moves the clock, so no real time is spent. At 400 ms the timer has not fired
    // yet; at 600 ms it has.
    f.Time.Advance(400);
    EXPECT_EQ(f.Row(0)->text(2), "n/a");
    f.Time.Advance(200);
    EXPECT_EQ(f.Row(0)->text(2), "active");
    // "idle" is the one status of the three shown under another word; "active" and "off" appear as
    // they are.
    EXPECT_EQ(f.Row(1)->text(2), "connecting");
    EXPECT_EQ(f.Row(2)->text(2), "off");
    EXPECT_EQ(f.Row(0)->foreground(2).color(), QColor(0, 128, 0));
    EXPECT_EQ(f.Row(1)->foreground(2).color(), QColor(Qt::red));
    // Compared with the list's own palette and not a fixed colour, since the normal text colour
    // depends on the style in use.
    EXPECT_EQ(f.Row(2)->foreground(2).color(), f.List->lvEncoders->palette().color(QPalette::Text));
    EXPECT_TRUE(f.Host.Calls.isEmpty()); // the refresh is no check-box change
    SaveScreenshot(f.List->grab().toImage(), QStringLiteral("frm_outputlists_encoders"));
    f.List->SavePage();
    EXPECT_FALSE(f.List->StatusTimer().Enabled());
}

TEST(EncoderList, ADropMovesTheSelectedOutputKeepingItsRuntimeFields) {
    OutputsFixture f;
    // Taken before the move: finding the same ID at the new place shows that the output itself
    // moved and was not made anew.
    const int32_t id0 = f.Settings.BOutputs->GetItem(0).ID;
    f.List->lvEncoders->setCurrentItem(f.Row(0));
    // a drop onto the third row (a drop event's source is the list only
    // inside a real drag, so the drop handler's entry point is called)
    const QPoint at = f.List->lvEncoders->visualItemRect(f.Row(2)).center();
    // DropOn takes the target's row index and moves the current row there. Main dropped on index 2
    // turns Main, FLAC, OGG into FLAC, OGG, Main, and the numbers in the texts are counted again.
    f.List->DropOn(f.List->lvEncoders->indexOfTopLevelItem(f.List->lvEncoders->itemAt(at)));
    EXPECT_EQ(f.Settings.BOutputs->GetItem(2).ID, id0);
    EXPECT_EQ(f.Settings.BOutputs->GetItem(2).sDisplayName(), "Main");
    EXPECT_EQ(f.Row(2)->text(1), "3. Main");
    EXPECT_EQ(f.Row(0)->text(1), "1. FLAC  (http://b:8000/flac)");
    // on empty space below the last row nothing moves
    f.List->DropOn(f.List->lvEncoders->indexOfTopLevelItem(f.List->lvEncoders->itemAt(QPoint(10, 230))));
    // No item lies at that point, so itemAt gives null and indexOfTopLevelItem gives -1, which
    // DropOn must take as no target.
    EXPECT_EQ(f.Settings.BOutputs->GetItem(2).ID, id0);
    // a drop coming from another widget is refused
    QMimeData other;
    QDropEvent foreign(at, Qt::MoveAction, &other, Qt::LeftButton, Qt::NoModifier);
    // Item views receive drops on their viewport, so the event is sent there. It aims at the third
    // row, a valid target, so the position is no ground for refusing it.
    QApplication::sendEvent(f.List->lvEncoders->viewport(), &foreign);
    EXPECT_EQ(f.Settings.BOutputs->GetItem(2).ID, id0);
}

TEST(EncoderList, DeleteAsksStopsAndRemovesTheStatistics) {
    OutputsFixture f;
    // Read now, because the output no longer exists when the expected "stats" call is put
    // together.
    const QString id = f.Settings.BOutputs->GetItem(1).EncoderID();
    f.List->BitBtn3->click(); // nothing selected: nothing asked
    EXPECT_TRUE(f.Host.Asked.isEmpty());
    f.List->lvEncoders->setCurrentItem(f.Row(1));
    // One refusal is queued. The second click finds the queue empty and still deletes, so the fake
    // host answers yes by default.
    f.Host.Answers = {false};
    f.List->BitBtn3->click();
    EXPECT_EQ(f.Settings.BOutputs->Count(), 3);
    f.List->BitBtn3->click();
    EXPECT_EQ(f.Host.Asked, (QStringList{"Delete:Are you sure?", "Delete:Are you sure?"}));
    // Both calls come from the confirmed click. The stop goes by index, so it has to come while
    // the output still holds place 1; afterwards that index means the OGG output.
    EXPECT_EQ(f.Host.Calls, (QStringList{"stop 1", "stats " + id}));
    ASSERT_EQ(f.Settings.BOutputs->Count(), 2);
    EXPECT_EQ(f.Row(1)->text(1), "2. OGG 96k (http://c:8000/ogg)");
}

TEST(EncoderList, EditNeedsASelectionAndAddAlwaysOpens) {
    OutputsFixture f;
    QList<int> opened;
    // Stands in for the edit window: an index below 0 means a new output, and true means the
    // change was accepted, after which the list shows it.
    f.List->EditOutput = [&](int idx) {
        opened << idx;
        if (idx < 0) AddOutput(f.Settings, "New", 5, 64, "http://d/");
        return true;
    };
    // Edit with no row selected must not reach the hook, so the first index recorded is the -1
    // from Add.
    f.List->BitBtn2->click();
    f.List->BitBtn1->click();
    f.List->lvEncoders->setCurrentItem(f.Row(1));
    f.List->BitBtn2->click();
    EXPECT_EQ(opened, (QList<int>{-1, 1}));
    EXPECT_EQ(f.Row(3)->text(1), "4. New");
}

TEST(RequestList, ButtonsAddEditAndDeleteRequests) {
    TProfileStd profile;
    TFakePageHost host(profile);
    THTTPRequests requests;
    requests.Add().URL = QStringLiteral("https://a.example/np?t=%title%");
    TRequestListFr list(requests, host);
    list.show();
    list.LoadPage();
    ASSERT_EQ(list.lvHTTPRequests->count(), 1);
    QList<int> opened;
    // The same contract as the output list's hook: below 0 adds a request, otherwise the index is
    // the one to edit.
    list.EditRequest = [&](int idx) {
        opened << idx;
        if (idx < 0) requests.Add().URL = QStringLiteral("mailto:desk@example.org");
        return true;
    };
    list.BitBtn5->click(); // no selection
    list.BitBtn4->click();
    EXPECT_EQ(list.lvHTTPRequests->item(1)->text(), "mailto:desk@example.org");
    list.lvHTTPRequests->setCurrentRow(0);
    list.BitBtn5->click();
    EXPECT_EQ(opened, (QList<int>{-1, 0}));
    list.BitBtn6->click(); // the refill after editing left no selection
    EXPECT_TRUE(host.Asked.isEmpty());
    list.lvHTTPRequests->setCurrentRow(0);
    // Answers are used up in order: the first click is refused and leaves two requests, the second
    // is confirmed and leaves one.
    host.Answers = {false, true};
    list.BitBtn6->click();
    EXPECT_EQ(requests.Count(), 2);
    list.BitBtn6->click();
    ASSERT_EQ(requests.Count(), 1);
    EXPECT_EQ(requests.GetItem(0).URL(), "mailto:desk@example.org");
    EXPECT_EQ(host.Asked.first(), "Delete:Are you sure you want to delete selected HTTP request?");
    SaveScreenshot(list.grab().toImage(), QStringLiteral("frm_outputlists_requests"));
}

} // namespace
