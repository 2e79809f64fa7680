// The auxiliary player on the virtual clock: tones played through its own
// engine into the rendered main output (output "Main soundcard") or refused
// on a device that cannot be heard; transport, loop, the list's edits,
// drops, search, history, the tab's saved state and the track editor's
// re-read.
#include "foundation/ov_settypes.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "playout/fr_AuxPlayer.h"
#include "playout/frm_AuxSettings.h"
#include "playout/tests/test_playout_support.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_tonemeter.h"
#include "toolkit/NowPlayingBar.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtWidgets/QMenu>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>

namespace playouttest {
namespace {

using kx::test::TToneMeter;

// Drives an auxiliary player frame by its click handlers and judges it by the list's mark, the
// engine pointer and the rendered samples. The fixture adds a tab to the fresh profile, hands it
// to the frame, then initialises the frame and loads the tab's settings, in that order. A test
// fills the list with drops, acts, and advances the virtual clock; the main-thread queue is pumped
// during that advance, so posted work is done before the checks. Questions are recorded and
// answered from a member, so no dialog has to be shown.
class AuxPlayerTest : public PlayoutFixture {
protected:
    // Holds a pointer to Tab, which belongs to the profile, so TearDown destroys the frame before
    // the base fixture ends.
    std::unique_ptr<TAuxPlayerFr> F;
    TPlaylistTab* Tab = nullptr;
    // One entry for a question, in the form "caption: text", so a test can compare wording and
    // number of questions at once.
    QStringList Asked;
    // Returned for every question; a test sets it before the action that asks.
    int Answer = TAuxPlayerFr::anOK;

    void SetUp() override {
        PlayoutFixture::SetUp();
        Tab = &Profile().PlaylistTabs->Add();
        Tab->TabType = 6;
        // Output 1 is the main output whose samples are captured; the tests below switch to 0 for
        // no output and 2 for the device of role 5.
        Tab->AuxOutput = 1;
        F = std::make_unique<TAuxPlayerFr>();
        // The tab has to be in place before LoadSettings, which takes list, volume and loop from
        // it.
        F->T = Tab;
        F->Dialogs.Ask = [this](const QString& text, const QString& caption, int, int) {
            Asked << caption + ": " + text;
            return Answer;
        };
        F->resize(600, 300);
        F->Init();
        F->LoadSettings();
        // A stopped engine is released by a posted call. Without this pump the call would stay
        // queued while the clock advances and F->A would remain set.
        H->AddPump([](int64_t) { kx::ProcessMainThreadQueue(); });
    }
    void TearDown() override {
        F.reset();
        PlayoutFixture::TearDown();
    }
    float Level(int hz, int64_t fromMs, int64_t toMs) {
        // The samples stay in a named local for as long as the meter works on them.
        const std::vector<float> samples = Cap->Samples();
        TToneMeter meter(samples, Cap->Chans());
        // 48 frames make a millisecond at 48 kHz, so 200 ms begins at frame 9600.
        return meter.Level(hz, fromMs * 48, toMs * 48);
    }
    QStringList Titles() const {
        QStringList t;
        // The names come from the path in column 5, not from the displayed text, so "list.m3u8"
        // gives "list".
        for (int i = 0; i < F->LV->Count(); ++i)
            t << QFileInfo(F->LV->_items.Get(i)->SubItems[5]).completeBaseName();
        return t;
    }
    // Rows of tones A.wav (1 kHz), B.wav (2 kHz), C.wav (3 kHz) of seconds.
    void ThreeRows(double seconds = 1.5) {
        // Row -1 appends at the end. Each row has its own frequency, so a level measured at 2000
        // Hz can only mean that row B sounded.
        F->DropPaths({Tone("A.wav", seconds, 1000), Tone("B.wav", seconds, 2000), Tone("C.wav", seconds, 3000)}, -1);
        ASSERT_EQ(F->LV->Count(), 3);
    }
};

TEST_F(AuxPlayerTest, TransportFollowsTheRulesOfTheList) {
    ThreeRows();
    // The cases share one frame and run in order: each starts from the mark, engine and selection
    // the one before it left.
    struct TCase {
        const char* name;
        std::function<void()> act;
        int marked;      // the row playing after it, -1 none
        bool engine;     // an engine exists
        int selected;    // the selected row after it
    };
    // Row 2 is the last of three, so Next finds no row after it: the engine goes but the mark
    // stays at 2. The last case plays row 0 and stops it, which moves the selection to 1.
    const TCase cases[] = {
        {"Play without a selection does nothing", [&] { F->PlayClick(); }, -1, false, -1},
        {"Next without a mark starts the first row", [&] { F->NextClick(); }, 0, true, -1},
        {"Play starts the selected row",
         [&] {
             F->LV->SelectOnly(2);
             F->PlayClick();
         },
         2, true, 2},
        {"Next on the last row only stops", [&] { F->NextClick(); }, 2, false, 2},
        {"Stop moves the selection on",
         [&] {
             F->LV->SelectOnly(0);
             F->PlayClick();
             F->StopClick();
         },
         -1, true, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        // Lets the pump carry out the posted engine release before the state is read.
        H->Advance(100);
        EXPECT_EQ(F->LV->iMarked(), c.marked);
        // The Stop case has an engine expected but no mark, so neither engine branch applies to
        // it; its engine is checked once after the loop.
        if (c.engine && c.marked >= 0) {
            ASSERT_TRUE(F->A);
            EXPECT_EQ(F->A->EngineState(), esPlay);
            // The row carries the number of the running stream, which ties the mark to the engine
            // that is really playing.
            EXPECT_EQ(F->LV->_items.Get(c.marked)->StrmID, F->StreamID);
        }
        if (!c.engine) {
            EXPECT_FALSE(F->A);
        }
        EXPECT_EQ(F->LV->FirstSelected(), c.selected);
    }
    // the stopped engine goes with the posted release
    EXPECT_FALSE(F->A);
    EXPECT_TRUE(Started.empty()) << "nothing reached the on-air playlist";
}

TEST_F(AuxPlayerTest, OutputNoneHidesTheTransportAndNeverPlays) {
    Tab->AuxOutput = 0;
    // Setting the tab's field does not touch the frame; this call applies the output to its
    // controls.
    F->UpdateOutputControls();
    ThreeRows();
    // isHidden tells an explicit hide apart from a frame that was simply not shown yet, which
    // isVisible could not.
    EXPECT_TRUE(F->Panel3->isHidden());
    EXPECT_TRUE(F->NowPlayingBar1->isHidden());
    F->LV->SelectOnly(0);
    F->PlayClick();
    // With an output, Next without a mark would start the first row; here it must do nothing.
    F->NextClick();
    EXPECT_FALSE(F->A);
    EXPECT_EQ(F->LV->iMarked(), -1);
    // the list can still be searched
    QString result;
    int hit = -1;
    // Mode 0 searches from the top, and "b.wav" finds "B.wav" in row 1, so case does not matter.
    SearchListView(0, "b.wav", *F->LV, hit, result);
    EXPECT_EQ(hit, 1);
}

TEST_F(AuxPlayerTest, ItPlaysInTheMainOutputAtTheSliderVolumeAndEndsWithoutAdvancing) {
    ThreeRows(1.0);
    struct TCase {
        int slider;
        double share; // of full level
    };
    float full = 0;
    // 999 has to come first because its level becomes the reference the others are divided by. 499
    // of 999 is half; 8 of 999 would be about 0.008, inside the 0.03 allowed around zero.
    for (const TCase c : {TCase{999, 1.0}, TCase{499, 0.5}, TCase{8, 0.0}, TCase{0, 0.0}}) {
        SCOPED_TRACE(c.slider);
        F->tbVol->setValue(c.slider);
        F->LV->SelectOnly(0);
        // Taken before the start, so the window from 200 to 500 ms lies past the onset and well
        // inside the one-second tone.
        const int64_t t0 = RenderedMs();
        F->PlayClick();
        H->Advance(600);
        const float level = Level(1000, t0 + 200, t0 + 500);
        if (c.slider == 999) full = level;
        // Keeps the division below from running on a silent reference.
        ASSERT_GT(full, 0.1f);
        EXPECT_NEAR(level / full, c.share, 0.03);
        // the end: the mark goes, nothing else starts
        ASSERT_TRUE(H->AdvanceUntil([&] { return F->LV->iMarked() < 0; }, 2000));
        // Gives a wrongly started next row time to be heard before the 2000 Hz level is measured.
        H->Advance(500);
        EXPECT_LT(Level(2000, t0, RenderedMs()), 0.005f) << "the next row never started";
    }
}

TEST_F(AuxPlayerTest, LoopRestartsTheSelectedRowAtTheEnd) {
    ThreeRows(1.0);
    F->SetLoop(true);
    F->LV->SelectOnly(0);
    F->PlayClick();
    // Stream numbers rise by one per start, so first + 1 later proves exactly one restart.
    const int32_t first = F->StreamID;
    // Loop reads the selection when the row ends: row 0 is playing, row 2 is selected, and row 2
    // is what starts next.
    F->LV->SelectOnly(2); // not the one playing
    ASSERT_TRUE(H->AdvanceUntil([&] { return F->LV->iMarked() == 2; }, 2500));
    ASSERT_TRUE(F->A);
    EXPECT_EQ(F->StreamID, first + 1);
    // Counted from the restart, so the window holds the 3000 Hz tone of row C.
    const int64_t t = RenderedMs();
    H->Advance(600);
    EXPECT_GT(Level(3000, t + 200, t + 500), 0.1f);
    // with nothing selected the loop just ends
    F->LV->ClearSelectionFast();
    // Row 2 is still playing when its selection is cleared; the mark must go at its end without a
    // new start.
    ASSERT_TRUE(H->AdvanceUntil([&] { return F->LV->iMarked() < 0; }, 2500));
    H->Advance(300);
    // Accepts either outcome after the end: the engine already released, or present but no longer
    // playing.
    EXPECT_FALSE(F->A && F->A->EngineState() == esPlay);
}

TEST_F(AuxPlayerTest, AFileThatCannotBeOpenedIsLoggedAndLeavesNoMark) {
    F->DropPaths({Tone("A.wav", 1, 1000)}, -1);
    // the file goes after it was added
    QFile::rename(Dir.filePath("A.wav"), Dir.filePath("gone.wav"));
    F->LV->SelectOnly(0);
    F->PlayClick();
    // Checked without advancing the clock, so the failed open must be handled inside PlayClick
    // itself.
    EXPECT_EQ(F->LV->iMarked(), -1);
    EXPECT_FALSE(F->A);
    EXPECT_EQ(CountLog("Unable to play! Error code"), 1) << LogText().toStdString();
}

// Aux1 on the no-sound device or a role never set up: the device message,
// nothing plays and nothing reaches the main output.
TEST_F(AuxPlayerTest, AnUnusableAuxDeviceShowsItsMessageAndPlaysNothing) {
    ThreeRows(1.0);
    // Role 5 is the device that AuxOutput 2 plays on.
    TOutputDevice& role5 = (*SystemIni().OutputDevice)[5];
    // 0 stands with the no-sound device id, -1 for a role that was not set up; both must end in
    // the same message.
    for (const int method : {0, -1}) {
        SCOPED_TRACE(method);
        // Cleared for each round, so the comparison with a one-entry list also proves that the
        // message appears once per attempt.
        Asked.clear();
        role5.Method = method;
        role5.DevType = odRegular;
        role5.DeviceID = ":nosound";
        Tab->AuxOutput = 2;
        F->LV->SelectOnly(0);
        const int64_t t0 = RenderedMs();
        F->PlayClick();
        H->Advance(500);
        EXPECT_EQ(Asked, QStringList{"Playback error: Incorrect playback device selected for this player. "
                                     "Please check settings."});
        EXPECT_EQ(F->LV->iMarked(), -1);
        EXPECT_FALSE(F->A);
        EXPECT_LT(Level(1000, t0, RenderedMs()), 0.005f) << "never on the main output";
    }
}

TEST_F(AuxPlayerTest, DroppedFilesFolderAndMoreFilesKeepTheirPlaces) {
    F->DropPaths({Tone("R1.wav", 0.2, 500), Tone("R2.wav", 0.2, 500)}, -1);
    // A nested folder shows that dropping a folder also takes the files of its subfolders.
    QDir().mkpath(Dir.filePath("folder/sub"));
    for (const char* n : {"folder/F1.wav", "folder/sub/F2.wav"})
        QFile::copy(Tone("tmp.wav", 0.2, 500), Dir.filePath(n));
    {
        QFile m3u(Dir.filePath("list.m3u8"));
        ASSERT_TRUE(m3u.open(QIODevice::WriteOnly));
        // The two #EXTINF lengths add up: 61 + 4 = 65 seconds, shown as 01:05. The entries need
        // not exist, since the length comes from the list.
        m3u.write("#EXTM3U\n#EXTINF:61,X\n/x.wav\n#EXTINF:4,Y\n/y.wav\n");
    }
    // A file type the list does not take; it must leave no row and must not shift its neighbours.
    QFile(Dir.filePath("notes.txt")).open(QIODevice::WriteOnly);
    // dropped at row 1: files before the folder there, the folder and what
    // follows it at the end
    F->DropPaths({Tone("D1.wav", 0.2, 500), Dir.filePath("list.m3u8"), Dir.filePath("notes.txt"),
                  Dir.filePath("folder"), Tone("D2.wav", 0.2, 500)},
                 1);
    // D1 goes to row 1 and the playlist to row 2, which pushes R2 to row 3. From the folder on,
    // F1, F2 and D2 are appended.
    EXPECT_EQ(Titles(), (QStringList{"R1", "D1", "list", "R2", "F1", "F2", "D2"}));
    const TVirtualItem& pl = *F->LV->_items.Get(2);
    EXPECT_EQ(pl.SubItems[1], "PLAYLIST  list.m3u8");
    EXPECT_EQ(pl.SubItems[4], "01:05");
    for (int i = 0; i < F->LV->Count(); ++i)
        EXPECT_EQ(F->LV->_items.Get(i)->ImageIndex, 12);
}

TEST_F(AuxPlayerTest, SearchWalksTheRowsAndSaysWhenNothingMoreIsFound) {
    F->DropPaths({Tone("Alpha.wav", 0.2, 500), Tone("Beta.wav", 0.2, 500), Tone("Alpine.wav", 0.2, 500)}, -1);
    struct TCase {
        int mode;
        QString text;
        int hit;
        QString result;
    };
    // Two messages: the first for a search from the top without a match, the second for stepping
    // on past the last match.
    const QString notFound = BuiltInLangStr(30), noMore = BuiltInLangStr(4);
    // Order matters, since each step continues from the previous hit. With Alpha in row 0 and
    // Alpine in row 2, mode 2 goes 0, 2, -1 and then 0 again; mode 1 from 0 gives -1 and then
    // wraps to 2.
    const TCase cases[] = {
        {0, "zzz", -1, notFound}, // no earlier hit: "Not found."
        {0, "alp", 0, " "},       {2, "alp", 2, " "}, {2, "alp", -1, noMore}, // past the last hit
        {2, "alp", 0, " "},       // starts from the top again
        {1, "alp", -1, noMore},   {1, "alp", 2, " "}, // backwards from the end
        {0, "", -1, " "},
    };
    // Lives outside the loop because SearchListView both starts from it and writes the new hit
    // into it.
    int hit = -1;
    for (const TCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.mode).arg(c.text).toStdString());
        QString result;
        SearchListView(c.mode, c.text, *F->LV, hit, result);
        EXPECT_EQ(hit, c.hit);
        EXPECT_EQ(result, c.result);
        // A hit also becomes the single selected row; the previous hit must lose its selection.
        if (c.hit >= 0) {
            EXPECT_EQ(F->LV->GetSelCount(), 1);
            EXPECT_EQ(F->LV->FirstSelected(), c.hit);
        }
    }
}

TEST_F(AuxPlayerTest, HistoryKeepsTenEntriesAndAnEntryKeepsItsPlace) {
    QStringList h;
    for (int i = 1; i <= 10; ++i)
        h = AddToAuxHistory(h, QStringLiteral("/p/%1.m3u8").arg(i));
    EXPECT_EQ(h.size(), 10);
    EXPECT_EQ(h.front(), "/p/10.m3u8");
    // The newest entry is at the front, so after ten additions "/p/5" stands at index 10 - 5 = 5
    // and stays there.
    h = AddToAuxHistory(h, "/p/5.m3u8");
    EXPECT_EQ(h.indexOf("/p/5.m3u8"), 5) << "an entry present keeps its place";
    h = AddToAuxHistory(h, "/p/11.m3u8");
    EXPECT_EQ(h.size(), 10);
    EXPECT_EQ(h.front(), "/p/11.m3u8");
    EXPECT_FALSE(h.contains("/p/1.m3u8")) << "the eleventh is dropped";

    // opening a playlist puts it in the history and the menu
    const QString list = Dir.filePath("show.m3u8");
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#EXTM3U\n" + Tone("A.wav", 0.2, 500) + "\n" + Tone("B.wav", 0.2, 500) + "\n").toUtf8());
    }
    // Emptied so that history and menu can hold only the playlist opened next.
    Profile().AuxPlaylistHistory = QStringList();
    F->LoadPlaylist(list, true);
    EXPECT_EQ(Titles(), (QStringList{"A", "B"}));
    EXPECT_EQ(Profile().AuxPlaylistHistory(), QStringList{list});
    EXPECT_EQ(F->PopupMenu2->actions().size(), 1);
    EXPECT_EQ(F->CurPlaylist, list);
}

TEST_F(AuxPlayerTest, TheTabKeepsListVolumeAndLoopThroughSaveAndLoad) {
    ThreeRows(0.2);
    F->tbVol->setValue(420);
    F->SetLoop(true);
    F->SaveSettings();
    EXPECT_TRUE(Tab->AuxRepeat());
    EXPECT_EQ(Tab->AuxVolume(), 420);
    EXPECT_TRUE(Tab->PlaylistContents().startsWith("#EXTM3U"));

    // A second frame on the same tab plays the part of the next program start: whatever it shows
    // must have come through the tab.
    TAuxPlayerFr other;
    other.T = Tab;
    other.Init();
    other.LoadSettings();
    ASSERT_EQ(other.LV->Count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(other.LV->_items.Get(i)->SubItems[5], F->LV->_items.Get(i)->SubItems[5]);
    EXPECT_EQ(other.tbVol->value(), 420);
    EXPECT_TRUE(other.Loop());
}

TEST_F(AuxPlayerTest, NewAsksToSaveAndClearsOnlyWhenSavedOrDeclined) {
    ThreeRows(0.2);
    const QString saved = Dir.filePath("saved.m3u");
    F->Dialogs.SaveFile = [&](const QString&, const QString&) { return saved; };
    struct TCase {
        int answer;
        int rows;
    };
    // Cancel comes first because it must leave the three rows that the Yes case then saves and
    // clears.
    for (const TCase c : {TCase{TAuxPlayerFr::anCancel, 3}, TCase{TAuxPlayerFr::anYes, 0}}) {
        Answer = c.answer;
        F->NewClick();
        EXPECT_EQ(F->LV->Count(), c.rows);
    }
    EXPECT_TRUE(QFile::exists(saved));
    // After New the list belongs to no file, even though it was saved to one a moment ago.
    EXPECT_TRUE(F->CurPlaylist.isEmpty());
}

// The track editor ("Cuebench" of the program folder) ends with 1: the row
// is read again from its file.
TEST_F(AuxPlayerTest, TheTrackEditorsChangeMakesTheRowReadAgain) {
    F->DropPaths({Tone("A.wav", 0.2, 500)}, -1);
    const QString fresh = F->LV->_items.Get(0)->SubItems[1];
    // Overwritten text makes the re-read visible: only reading the file again can bring back the
    // original value.
    F->LV->_items.Get(0)->SubItems[1] = "stale";
    const QString editor = ProgramFolder() + "Cuebench";
    {
        QFile f(editor);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexit 1\n");
    }
    // Without the execute permission the script could not be launched as the editor.
    QFile::setPermissions(editor, QFile::permissions(editor) | QFileDevice::ExeOwner);
    F->LV->SelectOnly(0);
    F->CuebenchClick();
    // The editor is a real process, so the wait runs on real time instead of the virtual clock,
    // with the limit scaled by RealTimeMs.
    QElapsedTimer t;
    t.start();
    while (F->LV->_items.Get(0)->SubItems[1] == "stale" && t.elapsed() < kx::test::RealTimeMs(5000)) {
        // Qt's events report the end of the process, and the main-thread queue runs whatever was
        // posted for it; the loop serves both.
        QCoreApplication::processEvents();
        kx::ProcessMainThreadQueue();
        QThread::msleep(5);
    }
    EXPECT_EQ(F->LV->_items.Get(0)->SubItems[1], fresh);
    // Removed so that no later test finds an editor in the program folder.
    QFile::remove(editor);
}

TEST_F(AuxPlayerTest, Screenshots) {
    ThreeRows(0.5);
    F->LV->SelectOnly(1);
    F->PlayClick();
    H->Advance(200);
    F->show();
    kx::test::SaveScreenshot(F->grab().toImage(), "fr_AuxPlayer");
    TAuxSettingsFrm dlg(*Tab);
    // The box index equals the tab's output number, so 1 is the fixture's main output.
    EXPECT_EQ(dlg.chOutIdx->currentIndex(), 1);
    dlg.chOutIdx->setCurrentIndex(3);
    dlg.chUseFade->setChecked(true);
    dlg.show();
    kx::test::SaveScreenshot(dlg.grab().toImage(), "frm_AuxSettings");
    // Copies the controls into the tab, where output 3 and the fade switch are then read back.
    dlg.Store();
    EXPECT_EQ(Tab->AuxOutput(), 3);
    EXPECT_TRUE(Tab->AuxFade());
}

} // namespace
} // namespace playouttest
