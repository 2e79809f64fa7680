// Overlays over a playing playlist on the virtual clock: the playlist (a
// 1 kHz tone) ducks under a jingle or an event overlay (3 kHz) and comes back,
// measured in the rendered audio; pausing overlays, waiting overlays, DTMF
// ends, "stopoverlays" and failing items.
#include "foundation/ov_schedule.h"
#include "foundation/ov_settypes.h"
#include "foundation/ov_systemini.h"
#include "playout/fr_overlay.h"
#include "playout/tests/test_playout_support.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_peakmonitor.h"
#include "tests/support/kx_pulseserver.h"
#include "tests/support/kx_tonemeter.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <algorithm>
#include <map>

namespace playouttest {
namespace {

using kx::test::TToneMeter;

// The main window and its playout as an overlay sees them, over the
// fixture's real playlist controller and play-next engine.
class TOverlayWindow : public IOverlayHost, public IOverlayStrip {
public:
    // These three are borrowed from the fixture, which owns the objects. SetUp fills them in
    // before it registers the window as host, as the methods below use them without a null check.
    TPlaylist* PL = nullptr;
    TPlayoutEngine* E = nullptr;
    TKxListModel* List = nullptr;
    // EventById hands out pointers into this map. Adding further events does not move existing
    // entries of a std::map, so those pointers stay valid while the entry exists.
    std::map<QString, TSchedule> Events;
    std::vector<QString> Pages;   // captions of the pages shown, in order
    std::vector<QWidget*> Frames; // their frames
    int Shown = 0, Removed = 0, Pauses = 0, Changed = 0;

    IOverlayStrip* OverlayStrip() override { return this; }
    // Only notes that something changed. The pump added in SetUp drops the finished overlays
    // later, so no frame is deleted from within this call.
    void PostOverlaysChanged() override { ++Changed; }
    void SlidePlaylistVol(int to, int ms) override { PL->SlideStreamVol(to, ms); }
    bool PlaylistPlaying() override { return PL->IsPlaylistPlaying(); }
    bool PlaylistPaused() override { return E->Stack().EngineState() == esPause; }
    // A toggle: called while paused, it resumes. Whoever wants a pause must first ask
    // PlaylistPaused. Pauses counts both directions, so one pause with its resume makes 2.
    void PauseAction() override {
        ++Pauses;
        if (PlaylistPaused())
            E->Stack().Play();
        else
            E->Stack().Pause(0);
    }
    // Packs the marked row's StrmID into the upper 32 bits and its index into the lower, so the
    // value changes when either does. StrmID 3 on row 2 gives 3 * 2^32 + 2 = 12884901890. The
    // casts to unsigned keep a negative id from spreading its sign bits; -1 means nothing is
    // marked.
    int64_t MarkedRow() override {
        if (List->iMarked() < 0) return -1;
        return (int64_t(uint32_t(List->Hilited().StrmID)) << 32) | uint32_t(List->iMarked());
    }
    int CurrentCategory() override { return PL->CurFileType(); }
    QString RunGetFile(const QString&) override { return {}; }
    void MarkGetfileForDeletion(const QString&) override {}
    // Null for an unknown id; otherwise a pointer to the stored event, which the map keeps owning.
    const TSchedule* EventById(const QString& id) override {
        auto it = Events.find(id);
        return it == Events.end() ? nullptr : &it->second;
    }

    void AddOverlayPage(const QString& caption, QWidget* frame) override {
        Pages.push_back(caption);
        Frames.push_back(frame);
    }
    void ShowOverlayPage(QWidget*) override { ++Shown; }
    // Takes the frame off the list before deleting it, so Frames holds no dangling pointer. The
    // delete also clears the QPointers in the tests, which is how they see that an overlay has
    // gone.
    void RemoveOverlayPage(QWidget* frame) override {
        ++Removed;
        Frames.erase(std::remove(Frames.begin(), Frames.end(), frame), Frames.end());
        delete frame; // the page owned it
    }
};

class OverlayTest : public PlayoutFixture {
protected:
    TOverlayWindow W;

    // The base set-up comes first because it creates the playlist controller and the engine that
    // the window points to.
    void SetUp() override {
        PlayoutFixture::SetUp();
        PlainMusicRules();
        W.PL = PL.get();
        W.E = E.get();
        W.List = &List;
        SetOverlayHost(&W);
        // the window drops finished tabs on its posted message
        H->AddPump([this](int64_t) {
            kx::ProcessMainThreadQueue();
            if (W.Changed) {
                // Reset before the drop, so that a change reported during the drop is kept for the
                // next pump.
                W.Changed = 0;
                DropFinishedOverlays();
            }
        });
    }
    // The overlays stop while the host is still registered, since taking down their pages goes
    // through it. The base then tears down the controller and the engine, when no overlay can call
    // them any more.
    void TearDown() override {
        StopOverlayPlayers();
        SetOverlayHost(nullptr);
        PlayoutFixture::TearDown();
    }

    // The playlist plays a 1 kHz tone of seconds.
    void PlayProgramme(double seconds = 12) {
        AddRow(Tone("Programme.wav", seconds, 1000));
        E->ActionPlay();
        // Waits for the first entry in Started, so Started must be empty on entry; a test that
        // plays twice has to clear it in between. The further 500 ms give the tests a stretch of
        // steady tone to measure as the undisturbed level.
        ASSERT_TRUE(H->AdvanceUntil([&] { return !Started.empty(); }, 2000));
        H->Advance(500);
    }
    // 1 kHz level around ms of rendered audio.
    float Level(int hz, int64_t fromMs, int64_t toMs) {
        const std::vector<float> samples = Cap->Samples();
        TToneMeter meter(samples, Cap->Chans());
        // Turns milliseconds into sample frames at 48 kHz: 700 ms is frame 33600. The times count
        // from the start of the rendered audio, so they must come from RenderedMs and not from the
        // virtual clock's Now.
        return meter.Level(hz, fromMs * 48, toMs * 48);
    }
    // Ids follow the size of the map, ev1, ev2 and so on, and replace an Id given in extra. The
    // schedule entry is stored before the overlay is created, so that EventById already finds its
    // PausePlaylist. Since extra is copied, a test can change its own object and use it again.
    TOverlayPlaybackFr* Event(const QString& file, int muteLev, bool pause, const TOverlayEvent& extra = {}) {
        TOverlayEvent ev = extra;
        ev.Id = QStringLiteral("ev%1").arg(W.Events.size() + 1);
        W.Events[ev.Id].PausePlaylist = pause;
        return CreateOverlayPlayer(file, "Schedule: " + QFileInfo(file).fileName(), muteLev, 600,
                                   TStreamType::stSchedule, 0, &ev);
    }
};

TEST_F(OverlayTest, JingleDucksTheProgrammeToJVolAndBringsItBackBeforeItEnds) {
    struct TCase {
        int jvol;
        double ducked; // expected level under the jingle, share of the programme's
    };
    for (const TCase c : {TCase{25, 0.25}, TCase{100, 1.0}}) {
        SCOPED_TRACE(c.jvol);
        Profile().JVol = c.jvol;
        Profile().ScheduleFadeTime = 600;
        PlayProgramme();
        // All windows below are offsets from this point, where the jingle starts.
        const int64_t t0 = RenderedMs();
        const float before = Level(1000, t0 - 300, t0);
        ASSERT_GT(before, 0.1f);
        const QString jingle = Tone("Jingle.wav", 3, 3000);
        TOverlayPlaybackFr* fr = CreateOverlayPlayer(jingle, "Jingle", Profile().JVol,
                                                     Profile().ScheduleFadeTime, TStreamType::stJingle, -1);
        ASSERT_NE(fr, nullptr);
        EXPECT_TRUE(OverlayPlaying(jingle));
        EXPECT_EQ(GetMinOverlayVolume(), c.jvol);
        // Watches the frame without owning it; it turns null when the window deletes the page.
        QPointer<TOverlayPlaybackFr> guard(fr);
        // the jingle ends, its tab goes
        ASSERT_TRUE(H->AdvanceUntil([&] { return !guard; }, 6000));
        const int64_t t1 = RenderedMs();
        // Renders past the jingle's end, so that the 200 ms after t1, measured further down,
        // exist.
        H->Advance(300);
        EXPECT_FALSE(OverlayPlaying(jingle));
        EXPECT_EQ(GetMinOverlayVolume(), 100);
        // the slide over ScheduleFadeTime is done 700 ms in
        const float under = Level(1000, t0 + 800, t0 + 2000);
        EXPECT_NEAR(under / before, c.ducked, 0.04) << "under the jingle";
        EXPECT_GT(Level(3000, t0 + 800, t0 + 2000), 0.1f) << "the jingle sounds";
        // back up while the jingle's last 100 ms still play
        const int64_t jingleEnd = t0 + 3000;
        EXPECT_GT(Level(3000, jingleEnd - 350, jingleEnd - 250), 0.02f) << "the jingle still sounds";
        // The jingle lasts 3 s, so this window runs from 2880 to 2960 ms after its start: the
        // programme must be within 5% of its old level while the jingle is still playing.
        EXPECT_NEAR(Level(1000, jingleEnd - 120, jingleEnd - 40) / before, 1.0, 0.05)
            << "back before it ended";
        EXPECT_NEAR(Level(1000, t1, t1 + 200) / before, 1.0, 0.05);
        // with JVol 100 the level never moved
        if (c.jvol == 100) {
            // An average over a long window would hide a brief dip. The lowest point of the
            // envelope shows one, and it may not fall more than 3% below the level before.
            const std::vector<float> samples = Cap->Samples();
            TToneMeter meter(samples, Cap->Chans());
            const std::vector<float> env = meter.Envelope(1000, t0 * 48, jingleEnd * 48);
            EXPECT_GT(*std::min_element(env.begin(), env.end()), before * 0.97f);
        }
        // Prepares the next round on the same fixture. A full Started would satisfy the wait in
        // PlayProgramme at once, and a leftover row would stay in front of the new one.
        E->ActionStop();
        H->Advance(1000);
        List.ClearList();
        Started.clear();
    }
}

TEST_F(OverlayTest, PausingEventsPauseTheProgrammeUntilTheLastOfThemEnds) {
    PlayProgramme(30);
    // The second overlay starts 300 ms after the first and lasts 4 s against 1.5 s, so it is still
    // running for well over two seconds when the first ends.
    const QString shortOne = Tone("Short.wav", 1.5, 3000), longOne = Tone("Long.wav", 4, 2200);
    QPointer<TOverlayPlaybackFr> a = Event(shortOne, 70, true);
    H->Advance(300);
    EXPECT_TRUE(W.PlaylistPaused());
    QPointer<TOverlayPlaybackFr> b = Event(longOne, 70, true);
    EXPECT_EQ(W.Pauses, 1) << "already paused: the second does not toggle";
    ASSERT_TRUE(H->AdvanceUntil([&] { return !a; }, 4000));
    H->Advance(200);
    EXPECT_TRUE(W.PlaylistPaused()) << "another pausing overlay remains";
    EXPECT_TRUE(OverlayPausesPlaylist());
    ASSERT_TRUE(H->AdvanceUntil([&] { return !b; }, 6000));
    H->Advance(300);
    EXPECT_FALSE(W.PlaylistPaused());
    // One pause and one resume. A pause request from the second overlay, or a resume when the
    // first ended, would raise the count.
    EXPECT_EQ(W.Pauses, 2);
    const int64_t t = RenderedMs();
    EXPECT_GT(Level(1000, t - 200, t), 0.1f) << "the programme plays again";
    EXPECT_EQ(GetMinOverlayVolume(), 100);
}

TEST_F(OverlayTest, AWaitingEventStartsWithTheNextTrackOrGoesSilently) {
    struct TCase {
        int action;
        int64_t waitMs;
        bool plays;
    };
    // In the first round the limit of 60 s lies far behind the track change at about 3 s, so the
    // change starts the event. In the second it runs out after 1 s, before the change, and the
    // event is dropped.
    for (const TCase c : {TCase{1, 60000, true}, TCase{0, 1000, false}}) {
        SCOPED_TRACE(c.action);
        AddRow(Tone("First.wav", 3, 1000));
        AddRow(Tone("Second.wav", 6, 1800));
        E->ActionPlay();
        ASSERT_TRUE(H->AdvanceUntil([&] { return !Started.empty(); }, 2000));
        H->Advance(300);
        TOverlayEvent wait;
        wait.WaitTimer = true;
        wait.ExpireAction = c.action;
        wait.Expires = GetTicks64() + c.waitMs;
        // The log keeps growing over both rounds, so the check below compares against this count
        // and not against a fixed number.
        const int lines = CountLog("Deleting overlay event");
        QPointer<TOverlayPlaybackFr> fr = Event(Tone("Event.wav", 1, 3000), 50, false, wait);
        ASSERT_TRUE(fr);
        EXPECT_EQ(fr->D(), nullptr) << "it waits";
        // A waiting overlay already holds its volume object, so anything asking for the lowest
        // overlay level gets 50 before a sound is heard.
        EXPECT_EQ(GetMinOverlayVolume(), 50) << "registered while it waits";
        if (c.plays) {
            ASSERT_TRUE(H->AdvanceUntil([&] { return Started.size() >= 2; }, 5000));
            // Taken as soon as the second track is reported, so that the delay measured is that of
            // the overlay alone.
            const int64_t next = H->Now();
            ASSERT_TRUE(H->AdvanceUntil([&] { return fr && fr->D(); }, 1000));
            EXPECT_LE(H->Now() - next, 100) << "started within 100 ms of the next track";
        } else {
            ASSERT_TRUE(H->AdvanceUntil([&] { return !fr; }, 3000));
            EXPECT_EQ(CountLog("Deleting overlay event"), lines + 1);
            EXPECT_EQ(GetMinOverlayVolume(), 100);
            const int64_t t = RenderedMs();
            EXPECT_LT(Level(3000, t - 2000, t), 0.01f) << "nothing of it played";
        }
        StopOverlayPlayers();
        E->ActionStop();
        H->Advance(1000);
        List.ClearList();
        Started.clear();
    }
    // with nothing marked as playing it starts at the first tick
    TOverlayEvent wait;
    // The list was cleared at the end of the loop, so MarkedRow gives -1 and there is no track
    // whose end could be waited for.
    wait.WaitTimer = true;
    wait.ExpireAction = 1;
    wait.Expires = GetTicks64() + 60000;
    QPointer<TOverlayPlaybackFr> fr = Event(Tone("Event.wav", 1, 3000), 50, false, wait);
    const int64_t t = H->Now();
    ASSERT_TRUE(H->AdvanceUntil([&] { return fr && fr->D(); }, 1000));
    EXPECT_LE(H->Now() - t, 110);
}

TEST_F(OverlayTest, OneDtmfCodeClosesEveryOverlayWithItOnce) {
    TOverlayEvent dtmf;
    dtmf.DtmfOut = "123";
    QPointer<TOverlayPlaybackFr> a = Event(Tone("A.wav", 20, 3000), 50, false, dtmf);
    QPointer<TOverlayPlaybackFr> b = Event(Tone("B.wav", 20, 2200), 60, false, dtmf);
    dtmf.DtmfOut = "9";
    QPointer<TOverlayPlaybackFr> other = Event(Tone("C.wav", 20, 1400), 70, false, dtmf);
    H->Advance(300);
    // The whole code has to match: "12" is only the beginning of "123" and closes nothing.
    EXPECT_EQ(StopOverlaysByDTMF("12"), 0);
    EXPECT_EQ(StopOverlaysByDTMF("123"), 2);
    // Both overlays may still exist at this point, as the wait for them comes after. They have
    // already been asked to close and are not counted again.
    EXPECT_EQ(StopOverlaysByDTMF("123"), 0) << "a repeated code asks nothing more";
    ASSERT_TRUE(H->AdvanceUntil([&] { return !a && !b; }, 2000));
    EXPECT_TRUE(other);
    // With the overlays at 50 and 60 gone, the remaining one at 70 sets the level.
    EXPECT_EQ(GetMinOverlayVolume(), 70);
}

TEST_F(OverlayTest, StopOverlaysDropsEveryObjectAndTellsEachOwner) {
    PlayProgramme(30);
    TOverlayEvent wait;
    wait.WaitTimer = true;
    wait.ExpireAction = 1;
    wait.Expires = GetTicks64() + 60000;
    QPointer<TOverlayPlaybackFr> playing = Event(Tone("A.wav", 20, 3000), 40, false);
    QPointer<TOverlayPlaybackFr> waiting = Event(Tone("B.wav", 20, 2200), 60, false, wait);
    QPointer<TOverlayPlaybackFr> jingle =
        CreateOverlayPlayer(Tone("J.wav", 20, 1400), "Jingle", 25, 600, TStreamType::stJingle, -1);
    // a cart cell and the relay hold the playlist down too
    int cartRef = AddVolObj(35, false, nullptr, [&] { cartRef = 0; });
    // The callback tells the owner that its object was dropped. The cart's writes 0 and this one
    // -1, so the checks below can tell that each owner was told by its own callback.
    int relayRef = AddVolObj(0, false, nullptr, [&] { relayRef = -1; });
    H->Advance(500);
    ASSERT_TRUE(playing && waiting && jingle);
    // Three overlays plus the cart and the relay. Their levels are 40, 60, 25, 35 and 0, so the
    // lowest is 0, and it stays 0 when the 40 is left out.
    EXPECT_EQ(GetVolObjList().size(), 5u);
    EXPECT_EQ(GetMinOverlayVolume(), 0);
    EXPECT_EQ(GetMinOverlayVolume(playing), 0) << "its own object left out";
    StopOverlayPlayers();
    EXPECT_TRUE(GetVolObjList().empty());
    EXPECT_FALSE(playing || waiting || jingle) << "every overlay frame went at once";
    // The cart and the relay have no page, so only the three overlay frames are removed.
    EXPECT_EQ(W.Removed, 3);
    EXPECT_EQ(cartRef, 0);
    EXPECT_EQ(relayRef, -1);
    EXPECT_EQ(GetMinOverlayVolume(), 100);
    // removing a dropped id later does nothing
    RemoveVolObj(7);
    H->Advance(1500);
    const int64_t t = RenderedMs();
    EXPECT_LT(Level(3000, t - 500, t), 0.005f);
    EXPECT_GT(Level(1000, t - 500, t), 0.2f) << "the programme is back at full level";
}

TEST_F(OverlayTest, AMissingItemIsLoggedAndSkipped) {
    const QString a = Tone("A.wav", 1, 3000), b = Tone("B.wav", 1, 2200);
    const QString list = Dir.filePath("overlay.m3u");
    {
        // The inner scope closes the file, and so writes out its buffer, before the overlay opens
        // the list.
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write((a + "\n" + Dir.filePath("missing.wav") + "\n" + b + "\n").toUtf8());
    }
    const int64_t t0 = RenderedMs();
    QPointer<TOverlayPlaybackFr> fr = Event(list, 50, false);
    ASSERT_TRUE(fr);
    // The entry that cannot be opened still counts, which is why the log numbers the last item 3/3
    // and not 2/2.
    EXPECT_EQ(fr->Items().size(), 3u);
    EXPECT_EQ(CountLog("[A] Schedule: overlay.m3u overlay - 3 tracks"), 1) << LogText().toStdString();
    ASSERT_TRUE(H->AdvanceUntil([&] { return !fr; }, 5000));
    EXPECT_EQ(CountLog("Unable to play! Error code"), 1) << LogText().toStdString();
    EXPECT_EQ(CountLog("[A] 1/3 A"), 1);
    EXPECT_EQ(CountLog("[A] 3/3 B"), 1);
    // Each tone lasts 1 s and the failing entry takes next to no time, so A fills roughly 0 to
    // 1000 ms and B 1000 to 2000. The windows stay 300 ms away from those borders.
    EXPECT_GT(Level(3000, t0 + 300, t0 + 700), 0.1f);
    EXPECT_GT(Level(2200, t0 + 1300, t0 + 1700), 0.1f) << "the item after the missing one played";
}

// The "Jingles" output role on a sink of its own: the jingle is heard there,
// and nothing of it in the main output.
TEST_F(OverlayTest, AJingleOnTheJinglesRoleIsHeardOnItsOwnDevice) {
    kx::test::TPulseServer pulse;
    KX_NEED(pulse.Start(), "a private PulseAudio server");
    ASSERT_TRUE(pulse.Pactl({"load-module", "module-null-sink", "sink_name=kxjingles", "rate=48000"}));
    // Listed again so that the sink just loaded gets an index, which GetDeviceIdx needs below.
    ListSoundLayerDevices();
    TOutputDevice& role3 = (*SystemIni().OutputDevice)[3];
    role3.Method = 0;
    role3.DevType = odRegular;
    role3.DeviceID = "pulse:kxjingles";
    const int dev = role3.GetDeviceIdx();
    ASSERT_GT(dev, 0);
    struct TCleanup { // the device goes before its server
        int Dev;
        // Being a destructor, this also runs when an ASSERT leaves the test early. The overlays
        // stop first because they play on the device that BASS_Free closes, and BASS_Free acts on
        // the device selected just before it. As locals go in reverse order, the server declared
        // earlier is still up.
        ~TCleanup() {
            StopOverlayPlayers();
            if (BASS_SetDevice(DWORD(Dev))) BASS_Free();
            BASS_SetDevice(0);
            SetAudioDeviceLister({});
        }
    } cleanup{dev};
    kx::test::TPeakMonitor monitor;
    ASSERT_TRUE(monitor.Start("pulse:kxjingles.monitor"));

    PlayProgramme(30);
    const int64_t t0 = RenderedMs();
    const float full = Level(1000, t0 - 300, t0);
    // Long enough to still play once the programme's duck is over, however
    // slowly the virtual clock follows the real one here.
    QPointer<TOverlayPlaybackFr> fr =
        CreateOverlayPlayer(Tone("Jingle.wav", 10, 3000), "Jingle", 25, 600, TStreamType::stJingle, -1);
    ASSERT_TRUE(fr && fr->D());
    // Without the mixer flag the jingle goes straight to its device, so the captured main output
    // must not contain it.
    EXPECT_FALSE(fr->D()->Options() & eoUseMixer);
    // the device plays in real time: the virtual clock moves along with it
    QElapsedTimer real;
    real.start();
    // Bounded by real time, because the sound server does not follow the virtual clock. Each pass
    // adds 10 ms of virtual time and sleeps at least 5 ms of real time.
    while (monitor.Peak() < 0.2f && real.elapsed() < kx::test::RealTimeMs(5000)) {
        H->Advance(10);
        QThread::msleep(5);
    }
    EXPECT_GT(monitor.Peak(), 0.2f) << "the jingle was heard on its own sink";
    // The level checks reach 1000 ms past t0, and the loop above may have ended sooner, so the
    // rest is rendered here.
    if (RenderedMs() < t0 + 1000) H->Advance(int(t0 + 1000 - RenderedMs()));
    ASSERT_TRUE(fr) << "the jingle still plays";
    const int64_t t1 = RenderedMs();
    EXPECT_LT(Level(3000, t0, t1), 0.005f) << "and not in the main output";
    // The programme slides from full down to a quarter over the 600 ms,
    // never below it on the way, and stays there.
    EXPECT_NEAR(Level(1000, t0 + 700, t0 + 1000) / full, 0.25, 0.04) << "the programme ducked";
    // Six windows of 100 ms cover the slide from 1.0 to 0.25, a fall of about 0.125 per window.
    // The floor of 0.21 is the target less the same 0.04 tolerance as above, and 0.02 of rise is
    // allowed for measuring error.
    float previous = 1.0f;
    for (int64_t a = t0; a < t0 + 600; a += 100) {
        const float r = Level(1000, a, a + 100) / full;
        EXPECT_GT(r, 0.21f) << "the duck went below its level " << (a - t0) << " ms after the jingle's start";
        EXPECT_LT(r, previous + 0.02f) << "the duck rose again " << (a - t0) << " ms after the jingle's start";
        previous = r;
    }
    StopOverlayPlayers();
}

} // namespace
} // namespace playouttest
