/*
 * Runs a TPlaylist controller with no window, no sound and no real time. SetUp puts the
 * process-wide settings back to known values, empties the fake host, adds one tab and builds the
 * controller on that host. What the controller then asks of the window or the stream stack ends in
 * plain public fields, which a test fills beforehand or reads afterwards. Profile(), PlayerIni()
 * and the queue outlive each test, so a test that changes a setting SetUp does not restore must
 * restore it itself.
 */
#pragma once
// Shared fixture of the playout tests: the settings objects in a scratch data
// folder, the virtual clock, and recording fakes of the main window
// (IPlaylistHost) and of the main player's stream stack (IPlayoutStreams).

#include "foundation/ov_datafolder.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_services.h"
#include "foundation/ov_settings.h"
#include "playout/ov_playbackqueue.h"
#include "playout/ov_playlist.h"
#include "playout/ov_playlisthost.h"
#include "tests/support/kx_harness.h"
#include "toolkit/kx_listmodel.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtCore/QTemporaryDir>

#include <map>
#include <memory>
#include <vector>

namespace kx::test {

// One source of the fake stack.
struct TFakeStream {
    TPlayoutStreamInfo Info;
    int Volume = 100;
    // -1 means no call so far; FadeIn and SlideVolume record their arguments and leave Volume as
    // it was.
    int FadeInMs = -1; // last FadeIn
    int FadeInTo = -1;
    int SlideTo = -1, SlideMs = -1;
    TPreampData Preamp;
    float Labels[4] = {0, 0, 0, 0};
};

// Index 0 is the newest source. Setters ignore an index outside S, and getters answer it with
// false, null or 0.
class TFakeStreams : public IPlayoutStreams {
public:
    std::vector<TFakeStream> S;
    struct TBed {
        QString File;
        double Level = 0;
        bool Stopped = false;
    };
    // Keyed by the number StartBed returned. A stopped bed stays here with Stopped set, so a test
    // can still read its file and level.
    std::map<uint32_t, TBed> Beds;
    // False makes StartBed fail: it returns 0 and records nothing.
    bool BedOpens = true;
    uint32_t NextBed = 100;

    // The pointer leads into the vector, so it holds only until the next Push or clear.
    TFakeStream* At(int i) { return i >= 0 && i < int(S.size()) ? &S[size_t(i)] : nullptr; }
    const TFakeStream* At(int i) const { return i >= 0 && i < int(S.size()) ? &S[size_t(i)] : nullptr; }
    // A new newest source (index 0).
    TFakeStream& Push(int64_t songLen, int32_t id = 0) {
        TFakeStream f;
        f.Info.SongLen = f.Info.RealSongLen = songLen;
        f.Info.Playing = true;
        // Without an id the source is numbered by its place in the order of pushes: with two
        // sources present the new one gets 3.
        f.Info.StreamID = id ? id : int32_t(S.size()) + 1;
        // Inserting at the front moves older sources up by one index and ends the references that
        // earlier Push calls returned.
        S.insert(S.begin(), f);
        return S.front();
    }

    int Count() const override { return int(S.size()); }
    bool Info(int i, TPlayoutStreamInfo& info) const override {
        if (const TFakeStream* f = At(i)) {
            info = f->Info;
            return true;
        }
        return false;
    }
    void SetVolume(int i, int percent) override {
        if (auto* f = At(i)) f->Volume = percent;
    }
    void FadeIn(int i, int ms, int percent) override {
        if (auto* f = At(i)) {
            f->FadeInMs = ms;
            f->FadeInTo = percent;
        }
    }
    TPreampData* PreAmp(int i) override { return At(i) ? &At(i)->Preamp : nullptr; }
    // Only the source index is checked; label must be 0 to 3.
    float GetTimeLabel(int i, int label) const override { return At(i) ? At(i)->Labels[label] : 0; }
    void SetTimeLabel(int i, int label, float ms) override {
        if (auto* f = At(i)) f->Labels[label] = ms < 0 ? 0 : ms;
    }
    void SetAttenuateAtMix(int i, int32_t dB) override {
        if (auto* f = At(i)) f->Info.AttenuateAtMix = dB;
    }
    void SlideVolume(int i, int percent, int ms) override {
        if (auto* f = At(i)) {
            f->SlideTo = percent;
            f->SlideMs = ms;
        }
    }
    uint32_t StartBed(const QString& file, double levelDb, int) override {
        if (!BedOpens) return 0;
        Beds[NextBed] = {file, levelDb, false};
        return NextBed++;
    }
    void StopBed(uint32_t bed, int) override { Beds[bed].Stopped = true; }
};

class TFakeHost : public IPlaylistHost {
public:
    TFakeStreams FStreams;
    std::vector<std::unique_ptr<TKxListModel>> Pages;
    struct TMsg {
        uint32_t Msg;
        intptr_t W, L;
    };
    std::vector<TMsg> Posted;
    int Repaints = 0;
    int Wakes = 0;
    int MinOverlay = 100;
    std::map<QString, TPlaylistEntry> TrackInfo; // stored parameters / tags per file
    std::map<QString, int64_t> Durations;

    // Destroys the page models, so a controller that points at them has to be gone first. Bed
    // numbers go on counting from where they were.
    void Reset() {
        Pages.clear();
        FStreams.S.clear();
        FStreams.Beds.clear();
        FStreams.BedOpens = true;
        Posted.clear();
        Repaints = Wakes = 0;
        MinOverlay = 100;
        TrackInfo.clear();
        Durations.clear();
    }
    // The host owns the model. The returned pointer stays good as pages are added, because the
    // vector holds pointers to the models and not the models themselves.
    TKxListModel* AddPage() {
        Pages.push_back(std::make_unique<TKxListModel>());
        return Pages.back().get();
    }
    int CountPosted(uint32_t msg) const {
        int n = 0;
        for (const auto& m : Posted)
            n += m.Msg == msg;
        return n;
    }

    IPlayoutStreams* Streams() override { return &FStreams; }
    int PageCount() const override { return int(Pages.size()); }
    TKxListModel* PageList(int i) const override {
        return i >= 0 && i < int(Pages.size()) ? Pages[size_t(i)].get() : nullptr;
    }
    // Messages are recorded and not delivered, so nothing happens in answer to one unless the test
    // makes it happen.
    void PostMessage(uint32_t msg, intptr_t w, intptr_t l) override { Posted.push_back({msg, w, l}); }
    void RepaintList(TKxListModel*) override { ++Repaints; }
    int GetMinOverlayVolume() override { return MinOverlay; }
    void WakeInfoReader() override { ++Wakes; }
    void ReadTrackInfo(const QString& fn, TPlaylistEntry& e, int) override {
        auto it = TrackInfo.find(fn);
        if (it != TrackInfo.end()) {
            // The assignment below replaces the whole entry, so the file name is saved for stored
            // entries that carry none. A file without a stored entry leaves e untouched.
            const QString keep = e.filename;
            e = it->second;
            if (e.filename.isEmpty()) e.filename = keep;
        }
    }
    int64_t FileDuration(const QString& fn) override {
        auto it = Durations.find(fn);
        return it == Durations.end() ? 0 : it->second;
    }
    bool InMainThread() const override { return true; }
};

// The settings objects live for the whole test program, in a scratch folder.
inline const QString& ScratchDataFolder() {
    static QTemporaryDir dir;
    // The initializer runs once per program; later calls return the same folder.
    static QString folder = [] {
        const QString base = dir.path();
        QDir().mkpath(base + "/opt/");
        QFile uid(base + "/opt/uid.ini");
        uid.open(QIODevice::WriteOnly);
        uid.write("[Settings]\r\nUID=5\r\nAllusers=\r\n");
        uid.close();
        // Set before InitSettingsModule, so that paths taken from the environment also lie in the
        // scratch folder.
        qputenv("HOME", (base + "/home").toUtf8());
        qputenv("XDG_DATA_HOME", (base + "/xdg").toUtf8());
        TDataFolderSetup s;
        s.ProgramFolder = base + "/opt/";
        s.ExecutableName = "player";
        s.AllUsersBase = base + "/varlib";
        InitSettingsModule(s);
        return DataFolder();
    }();
    return folder;
}

// A controller on a fake main window with one playlist tab, on virtual time.
class PlayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ScratchDataFolder();
        // The controller goes before Host.Reset destroys the list models it was given.
        Pl.reset();
        Profile().FileTypes->MakeDefaults();
        if (!Profile().FileTypes->HasCF()) Profile().FileTypes->Init();
        ResetCustomSlot();
        Profile().PlaylistTabs->Clear();
        Profile().DoNotCrossfadeShortTracks = false;
        Profile().ShortTrackDuration = 45;
        PlayerIni().VTMargin = 0;
        PlayerIni().VTBed = "";
        PlayerIni().CountStartTimeFor = 450;
        PlayerIni().VOExFileTypes = false;
        QueueList().clear();
        Host.Reset();
        // Needs both the tab list and the pages empty, so that tab 0 and page 0 belong together
        // when the controller is built.
        AddTab();
        Pl = std::make_unique<TPlaylist>(&Host);
        Pl->SetLVM(Host.PageList(0));
        Pl->SetLV(Host.PageList(0));
    }
    void TearDown() override {
        Pl.reset();
        QueueList().clear();
        // The hook is static and would otherwise outlast the test that set it.
        TPlaybackQueue::OnQueueChange = nullptr;
    }
    static void ResetCustomSlot() {
        TPlFileType& slot = Profile().FileTypes->GetItem(kCustomCategoryIndex);
        TPlFileType fresh;
        fresh.AssignTo(slot);
        slot.FICMix = slot.FICFadeOut = false;
    }
    TKxListModel* AddTab(int tabType = 0) {
        // A tab is an entry in the profile and a page in the host; adding both here keeps their
        // indexes equal.
        Profile().PlaylistTabs->Add().TabType = tabType;
        return Host.AddPage();
    }
    TKxListModel* M() { return Host.PageList(0); }
    // Appends rows with the given item texts and images (54 when 0).
    static void Rows(TKxListModel* lv, std::initializer_list<std::pair<const char*, int>> rows) {
        for (const auto& [text, image] : rows) {
            TVirtualItem r;
            // Column 1 gets the text in capitals, column 5 the text as given, which is what Text()
            // reads back.
            r.SubItems[1] = QString::fromUtf8(text).toUpper();
            r.SubItems[5] = QString::fromUtf8(text);
            r.ImageIndex = image ? image : 54;
            r.EventId = -1;
            lv->_insert(lv->Count(), r);
        }
    }
    static void NRows(TKxListModel* lv, int n) {
        for (int i = 0; i < n; ++i) {
            TVirtualItem r;
            r.SubItems[5] = QStringLiteral("/m/%1.mp3").arg(i);
            r.SubItems[1] = QStringLiteral("T%1").arg(i);
            r.ImageIndex = 54;
            r.EventId = -1;
            lv->_insert(lv->Count(), r);
        }
    }
    static QString Text(const TKxListModel* lv, int i) { return std::as_const(*lv->_items[i]).SubItems[5]; }

    // Declared before Host and Pl, so virtual time exists before them and is destroyed after them.
    TTimeHarness Harness{10};
    TFakeHost Host;
    std::unique_ptr<TPlaylist> Pl;
};

} // namespace kx::test
