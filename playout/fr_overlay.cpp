/*
 * Plays files, playlists or folders on separate engines over the main playlist and keeps that
 * playlist ducked or paused meanwhile. CreateOverlayPlayer builds a frame, registers its volume
 * object and either starts it through Init or leaves that to tmrWait. PlayItem then gives each
 * item a fresh engine, whose end notices move the list on through closures posted to the main
 * thread. Closing runs through Deinit, which fades, and Finish, which removes the volume object
 * and restores the playlist; DropFinishedOverlays later destroys the frame. The object list and
 * the frame list are module state shared by the free functions and the frames.
 */
#include "playout/fr_overlay.h"

#include "audio/funcs_bass.h"
#include "audio/ov_relay.h"
#include "foundation/ov_classify.h"
#include "foundation/ov_commands.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_macros.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_schedule.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "library/TagEdit.h"
#include "library/TrackList.h"
#include "library/m3u_playlist.h"
#include "toolkit/kx_threads.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QFont>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kx {

namespace {

// The two lists differ in lifetime: an overlay's object leaves VolObjList when the overlay
// finishes, while its frame stays in Frames until its tab is dropped.
struct TOverlayModule {
    std::vector<TVolObj> VolObjList;
    int NextId = 1;
    IOverlayHost* Host = nullptr;
    // Every overlay frame not yet dropped, for the clean-up of finished tabs.
    std::vector<QPointer<TOverlayPlaybackFr>> Frames;
};
TOverlayModule& M() {
    static TOverlayModule m;
    return m;
}

int ScheduleFadeTime() {
    // These five readers ask the profile on each call, so a changed setting acts on the next use;
    // until the settings module is ready they return fixed defaults, 600 here.
    return SettingsModuleReady() ? int(Profile().ScheduleFadeTime) : 600;
}
int OverlayFadeIn() {
    return SettingsModuleReady() ? int(Profile().OverlayFadeIn) : 300;
}
int OverlayFadeOut() {
    return SettingsModuleReady() ? int(Profile().OverlayFadeOut) : 400;
}
int JinglVolume() {
    return SettingsModuleReady() ? int(Profile().JinglVolume) : 100;
}
int JVol() {
    return SettingsModuleReady() ? int(Profile().JVol) : 25;
}

void SlidePlaylist(int to, int ms) {
    if (IOverlayHost* h = M().Host) h->SlidePlaylistVol(to, ms);
}

// Also sweeps out entries whose frame is already destroyed, as their guarded pointers read null.
// It erases from Frames, so a caller looping over that list must loop over a copy.
void Forget(TOverlayPlaybackFr* frame) {
    auto& f = M().Frames;
    f.erase(std::remove_if(f.begin(), f.end(), [frame](const auto& p) { return !p || p == frame; }), f.end());
}

// Drops a frame: its page goes (which destroys it); a frame on no page is
// destroyed here.
void DropFrame(TOverlayPlaybackFr* frame) {
    // The guard reads null once the frame is destroyed, so the delete below runs only if removing
    // the page left the frame alive.
    QPointer<TOverlayPlaybackFr> guard(frame);
    Forget(frame);
    IOverlayStrip* strip = M().Host ? M().Host->OverlayStrip() : nullptr;
    if (strip) strip->RemoveOverlayPage(frame);
    if (guard) delete guard.data();
}

} // namespace

void SetOverlayHost(IOverlayHost* host) {
    M().Host = host;
}

IOverlayHost* OverlayHost() {
    return M().Host;
}

// ---------------------------------------------------------------- volume objects

int AddVolObj(int vol, bool pausePlaylist, TOverlayPlaybackFr* frame, std::function<void()> onDropped) {
    // This only registers: the playlist's level and pause state stay as they are, and the caller
    // must slide or pause it. The level is clamped, so 130 is stored as 100 and -5 as 0.
    TVolObj o;
    o.Id = M().NextId++;
    o.Vol = std::clamp(vol, 0, 100);
    o.PausePlaylist = pausePlaylist;
    o.Frame = frame;
    o.OnDropped = std::move(onDropped);
    M().VolObjList.push_back(std::move(o));
    return M().VolObjList.back().Id;
}

void RemoveVolObj(int id) {
    auto& l = M().VolObjList;
    const auto it = std::find_if(l.begin(), l.end(), [id](const TVolObj& o) { return o.Id == id; });
    if (it == l.end()) return;
    // OnDropped is not called on this path. The playlist's level is not touched either, so the
    // caller slides it afterwards, as Finish does.
    l.erase(it);
    if (IOverlayHost* h = M().Host) h->PostOverlaysChanged();
}

// With objects at 40 and 25 the result is 25; with the frame of the second as `except` it is 40,
// the level the playlist may rise to once that overlay ends.
int GetMinOverlayVolume(const TOverlayPlaybackFr* except) {
    int lowest = 100;
    for (const TVolObj& o : M().VolObjList) {
        if (except && o.Frame == except) continue;
        lowest = std::min(lowest, o.Vol);
    }
    return lowest;
}

bool OverlayPausesPlaylist() {
    return std::any_of(M().VolObjList.begin(), M().VolObjList.end(),
                       [](const TVolObj& o) { return o.PausePlaylist; });
}

bool OverlayFinished(const TOverlayPlaybackFr* frame) {
    if (!frame || frame->Finished()) return true;
    return std::none_of(M().VolObjList.begin(), M().VolObjList.end(),
                        [frame](const TVolObj& o) { return o.Frame == frame; });
}

// Compares the name the overlay was opened with, so an item inside a playlist or folder does not
// match. An overlay still waiting to start does count, because its object already exists.
bool OverlayPlaying(const QString& fileName) {
    for (const TVolObj& o : M().VolObjList)
        if (o.Frame && !o.Frame->Finished() && o.Frame->FN() == fileName) return true;
    return false;
}

int StopOverlaysByDTMF(const QString& codes) {
    int n = 0;
    for (const TVolObj& o : M().VolObjList) {
        TOverlayPlaybackFr* f = o.Frame.data();
        // WMCloseSent keeps an overlay that is already fading out from being asked and counted
        // again when the codes are repeated.
        if (!f || f->WMCloseSent || f->DtmfOut.isEmpty() || f->DtmfOut != codes) continue;
        f->WMCloseSent = true;
        // The close is posted because Deinit can reach Finish at once, and RemoveVolObj would then
        // erase from the list this loop is walking.
        f->PostToSelf([f] { f->WMOverlayClose(); });
        ++n;
    }
    return n;
}

void StopOverlayPlayers() {
    // Taken out first: an owner told below may register or remove again.
    std::vector<TVolObj> objs;
    objs.swap(M().VolObjList);
    for (TVolObj& o : objs) {
        if (TOverlayPlaybackFr* f = o.Frame.data()) {
            // Set before the engines go, so that a notice or close request arriving during the
            // teardown returns early and Finish does not run.
            f->FFinished = true;
            f->Timer1.Stop();
            f->Timer2.Stop();
            f->Timer3.Stop();
            f->tmrDeInit.Stop();
            f->tmrWait.Stop();
            f->DropEngines();
            DropFrame(f);
        } else if (o.OnDropped) {
            o.OnDropped();
        }
    }
    // Finished overlays whose tabs were still there go too.
    for (QPointer<TOverlayPlaybackFr> f : std::vector(M().Frames))
        if (f) DropFrame(f.data());
    // The list was emptied above, so this gives 100 unless an owner registered a new object from
    // its OnDropped.
    if (IOverlayHost* h = M().Host) h->SlidePlaylistVol(GetMinOverlayVolume(), ScheduleFadeTime());
}

const std::vector<TVolObj>& GetVolObjList() {
    return M().VolObjList;
}

void DropFinishedOverlays() {
    const bool relay = IsRelayConnected();
    // The loop walks a copy because DropFrame erases from Frames; a frame destroyed on the way
    // reads null in the copy and is skipped.
    for (QPointer<TOverlayPlaybackFr> f : std::vector(M().Frames)) {
        if (!f) continue;
        if (OverlayFinished(f))
            DropFrame(f.data());
        else
            f->SetMute(relay);
    }
}

// ---------------------------------------------------------------- opening

TOverlayPlaybackFr* CreateOverlayPlayer(const QString& fn, const QString& caption, int vol, int slideTime,
                                        TStreamType streamType, int idx, const TOverlayEvent* event) {
    IOverlayHost* host = M().Host;
    if (!host) return nullptr;
    auto* fr = new TOverlayPlaybackFr;
    M().Frames.emplace_back(fr);
    fr->Idx = idx;
    if (event) fr->EventId = event->Id;
    const TSchedule* ev = fr->EventId.isEmpty() ? nullptr : host->EventById(fr->EventId);
    QString tab = GetDisplayFileName(fn);
    if (ev && !ev->TaskName.isEmpty()) tab = ev->TaskName;
    // The page owns the frame from here. Without a strip the frame has no parent and lives until
    // DropFrame deletes it.
    if (IOverlayStrip* strip = host->OverlayStrip()) strip->AddOverlayPage(tab, fr);
    if (ev) fr->FPauseFlag = ev->PausePlaylist;
    // Registered even if the overlay will wait: OverlayFinished takes a frame without an object
    // for finished, and the next clean-up would drop it.
    fr->VolObj = AddVolObj(vol, fr->FPauseFlag, fr);
    fr->TabName = caption;
    fr->SetFN(fn);
    // No engine exists yet, so this only stores the flag that CreateEngine applies later.
    fr->SetMute(IsRelayConnected());
    QString line = QStringLiteral("[A] ") + caption + ' ' + GetDisplayFileName(fn);
    if (!IsURL(fn) && IsM3UFile(fn)) line += QStringLiteral(" - %1 tracks").arg(fr->Items().size());
    AddLogEntry(line, lkScheduler);
    fr->FSlideTime = slideTime;
    fr->FStreamType = streamType;
    fr->InitAudioStream();
    if (streamType == TStreamType::stSchedule) {
        // InitAudioStream has just cleared the flag, so a scheduled overlay gets it back here,
        // before Init reads it.
        fr->FPauseFlag = ev && ev->PausePlaylist;
        // The row playing now is remembered so that tmrWaitTimer can tell when the playlist has
        // moved on. With no marked row FCurSong stays -1 and a waiting overlay starts on its first
        // tick, unless it has expired.
        const int64_t marked = host->MarkedRow();
        if (marked >= 0) fr->FCurSong = marked;
    }
    if (event) {
        fr->tbVolume->setVisible(!event->HideVolumeBar);
        fr->DtmfOut = event->DtmfOut;
        fr->Expires = event->Expires;
        fr->ExpireAction = event->ExpireAction;
    }
    if (event && event->WaitTimer)
        fr->tmrWait.Start();
    else
        fr->Init();
    if (IOverlayStrip* strip = host->OverlayStrip()) strip->ShowOverlayPage(fr);
    host->PostOverlaysChanged();
    return fr;
}

// ---------------------------------------------------------------- the frame

TOverlayPlaybackFr::TOverlayPlaybackFr(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("OverlayPlaybackFr"));
    // tmrWaitTimer compares Expires with this to tell a wait that was over from the start from one
    // that ran out.
    FCreatedTick = GetTicks64();
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 2, 2, 2);
    lvList = new QTreeWidget(this);
    lvList->setObjectName(QStringLiteral("lvList"));
    lvList->setColumnCount(2);
    lvList->setHeaderLabels({QStringLiteral("Item"), QStringLiteral("File")});
    lvList->setRootIsDecorated(false);
    lvList->setSelectionMode(QAbstractItemView::SingleSelection);
    lvList->header()->setStretchLastSection(true);
    v->addWidget(lvList, 1);
    auto* row = new QHBoxLayout;
    pb = new QProgressBar(this);
    pb->setObjectName(QStringLiteral("pb"));
    // The bar counts thousandths of the item's length; Timer1Timer and pbMouseDown scale to the
    // same range.
    pb->setRange(0, 1000);
    pb->setTextVisible(false);
    pb->installEventFilter(this);
    row->addWidget(pb, 1);
    tbVolume = new QSlider(Qt::Horizontal, this);
    tbVolume->setObjectName(QStringLiteral("tbVolume"));
    tbVolume->setRange(0, 100);
    tbVolume->setMaximumWidth(120);
    row->addWidget(tbVolume);
    Button1 = new QPushButton(QStringLiteral("Cancel"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    row->addWidget(Button1);
    v->addLayout(row);
    connect(Button1, &QPushButton::clicked, this, [this] { Deinit(); });
    connect(tbVolume, &QSlider::valueChanged, this, [this](int p) { tbVolumeChange(p); });

    // The timers are only wired here. Init starts Timer1 and Timer3, the end of the list starts
    // Timer2, Deinit starts tmrDeInit and the opener starts tmrWait.
    Timer1.OnTimer = [this] { Timer1Timer(); };
    Timer2.OnTimer = [this] { Deinit(); };
    Timer3.OnTimer = [this] { Timer3Timer(); };
    tmrDeInit.SetOneShot(true);
    tmrDeInit.OnTimer = [this] { Finish(); };
    tmrWait.OnTimer = [this] { tmrWaitTimer(); };
}

TOverlayPlaybackFr::~TOverlayPlaybackFr() {
    Timer1.Stop();
    Timer2.Stop();
    Timer3.Stop();
    tmrDeInit.Stop();
    tmrWait.Stop();
    // A frame destroyed before it finished leaves no object behind.
    auto& l = M().VolObjList;
    // The guarded pointer still equals `this` here, since QWidget's own destructor, which clears
    // it, runs after this body.
    l.erase(std::remove_if(l.begin(), l.end(), [this](const TVolObj& o) { return o.Frame == this; }),
            l.end());
    Forget(this);
    DropEngines();
}

void TOverlayPlaybackFr::DropEngines() {
    FD.reset();
    DelAE.clear();
}

void TOverlayPlaybackFr::PostToSelf(std::function<void()> what) {
    // The closure holds a guarded pointer to the frame, so `what` may capture the raw frame
    // pointer: it is not run once the frame is destroyed.
    QueueInMainThread([self = QPointer<TOverlayPlaybackFr>(this), what = std::move(what)] {
        if (self) what();
    });
}

void TOverlayPlaybackFr::SetFN(const QString& fn) {
    FFN = fn;
    FItems.clear();
    const QFileInfo fi(fn);
    if (!IsURL(fn) && IsM3UFile(fn)) {
        TPlaylistEntryArr entries;
        LoadM3UFast(fn, entries);
        for (const TPlaylistEntry& e : entries)
            FItems.push_back({e.filename, {}});
        // An empty playlist or folder still yields one blank item, so Init has something to play
        // and the overlay ends by the usual route.
        if (FItems.empty()) FItems.push_back({});
        if (IOverlayHost* h = M().Host) h->MarkGetfileForDeletion(fn);
    } else if (!IsURL(fn) && !fn.isEmpty() && fi.isDir()) {
        // The files keep the order the file system reports, hidden ones included; subfolders are
        // not entered.
        const QFileInfoList files = QDir(fn).entryInfoList(QDir::Files | QDir::Hidden, QDir::Unsorted);
        for (const QFileInfo& f : files)
            FItems.push_back({f.absoluteFilePath(), {}});
        if (FItems.empty()) FItems.push_back({});
    } else {
        FItems.push_back({fn, {}});
    }
    // Macros are expanded in the items only and FFN keeps the name as given, which is what
    // OverlayPlaying compares.
    for (TItem& it : FItems)
        if (!IsURL(it.Name)) it.Name = ExpandDateMacros(it.Name, false);
    RefreshList();
}

void TOverlayPlaybackFr::RefreshList() {
    lvList->clear();
    for (size_t i = 0; i < FItems.size(); ++i) {
        const TItem& it = FItems[i];
        QString text = GetDisplayFileName(it.Name);
        if (!it.Status.isEmpty()) text = '[' + it.Status + QStringLiteral("] ") + text;
        auto* row = new QTreeWidgetItem(lvList, {text, it.Name});
        // The row is bold only while its engine is really playing, so the list must be rebuilt
        // after a start for the mark to show.
        if (int(i) == FPlaylistIdx && FD && FD->EngineState() == esPlay) {
            QFont f = row->font(0);
            f.setBold(true);
            row->setFont(0, f);
            row->setFont(1, f);
        }
    }
}

void TOverlayPlaybackFr::InitAudioStream() {
    // Clears what the opener set; a scheduled overlay has its flag put back after this call.
    FPauseFlag = false;
    if (FStreamType == TStreamType::stJingle && JVol() < 100) SlidePlaylist(JVol(), ScheduleFadeTime());
}

void TOverlayPlaybackFr::Init() {
    IOverlayHost* host = M().Host;
    // An address may take time to connect, so the playlist keeps its level until NetStreamStatus
    // reports the first item ready.
    const bool address = !FItems.empty() && IsURL(FItems.front().Name);
    if (!address && !FPauseFlag) SlidePlaylist(GetMinOverlayVolume(), FSlideTime);
    // Must run before PlayItem: NetStreamStatus ignores reports while Timer1 is off.
    Timer1.Start();
    Timer3.Start();
    // PauseAction toggles, so it is called only when the playlist plays and is not paused;
    // otherwise it would resume it.
    if (FPauseFlag && host && host->PlaylistPlaying() && !host->PlaylistPaused()) host->PauseAction();
    FPlaylistIdx = 0;
    PlayItem(0);
    // Without the blocker, presetting the bar would run tbVolumeChange and write the value back to
    // the profile.
    const QSignalBlocker block(tbVolume);
    tbVolume->setValue(FStreamType == TStreamType::stJingle ? JinglVolume() : 100);
}

std::unique_ptr<TAudioEngine> TOverlayPlaybackFr::CreateEngine() {
    auto e = std::make_unique<TAudioEngine>(QStringLiteral("JP"), this);
    // Scheduled overlays go through the mixer. A jingle gets the output at index 3 only if that
    // entry exists, is in use, has method 0 and a device index of at least 1; an index of 0 falls
    // back to the mixer.
    bool mixer = FStreamType == TStreamType::stSchedule;
    const TOutputDevice* role3 = nullptr;
    if (SettingsModuleReady() && SystemIni().OutputDevice->Count() > 3)
        role3 = &(*SystemIni().OutputDevice)[3];
    if (!role3 || role3->DevType() == odNotUsed) mixer = true;
    int dev = -1;
    if (!mixer) {
        dev = role3->Method() == 0 ? role3->GetDeviceIdx() : -1;
        if (dev < 1) mixer = true; // no device of the sound layer to play on
    }
    if (mixer) {
        e->AddOptions(eoUseMixer);
        e->SetDeviceIDX(0);
        e->SetSpeakerPos(0);
    } else {
        // Initialised once for the process (a second call is refused as
        // already done); other overlays may be playing on it.
        BASS_Init(dev, DWORD(role3->SampleFreq()), 0x40800, nullptr, nullptr);
        BASS_SetDevice(0);
        e->SetDeviceIDX(dev);
        e->SetSpeakerPos(DWORD(role3->Speakers()));
    }
    e->AddOptions(eoGapKiller);
    double gain = 0;
    if (SettingsModuleReady() && M().Host) {
        // Gain follows the category of the main playlist's current track, while PlayItem sets Add
        // from the overlay item's own type.
        const int cat = M().Host->CurrentCategory();
        const int count = Profile().FileTypes->Count();
        if ((cat >= 2 && cat < count) || cat == kCustomFileTypeIndex)
            gain = Profile().FileTypes->GetItem(cat).Amp();
    }
    e->PreAmp().Gain = gain;
    // Each item gets a new engine, so the mute state must be applied again here.
    e->PreAmp().Mute = FMute ? -100 : 0;
    return e;
}

void TOverlayPlaybackFr::PlayItem(int i) {
    if (i < 0 || i >= int(FItems.size())) return;
    // Engines that went quiet are freed; one inside its own notice stays.
    DelAE.erase(
        std::remove_if(DelAE.begin(), DelAE.end(),
                       [](const auto& e) { return e->EngineState() != esPlay && !e->InTimerEvent(); }),
        DelAE.end());
    // Moved after the sweep above, so the engine being replaced outlives this call even if it is
    // already quiet.
    if (FD) DelAE.push_back(std::move(FD));
    FD = CreateEngine();
    FSongLen = 0;
    QString file = FItems[size_t(i)].Name;
    if (HasTrackListOptions(file)) file = ResolveTrackListEntry(file);
    if (ClassifyCommand(file) == cmdGetFile) {
        QString cmd = file;
        // Cuts the 8 characters of ".command" before the host runs the command. Without a host the
        // name becomes empty, and the tag reading below is skipped.
        if (cmd.endsWith(QStringLiteral(".command"), Qt::CaseInsensitive)) cmd.chop(8);
        file = M().Host ? M().Host->RunGetFile(cmd) : QString();
    }
    TPlaylistEntry curT = EmptyPlaylistEntry();
    curT.filename = file;
    if (!file.isEmpty() && !IsSpecialItem(file)) {
        try {
            ReadTrackInfo(file, curT, 1);
        } catch (const std::exception&) {
            // no track store: the item plays with what its name gives
        }
    }
    const int cat = SettingsModuleReady()
                        ? DetectFileType(file, curT.artist.trimmed() + curT.title.trimmed(), curT.Identifier)
                        : -1;
    if (M().Host && !file.isEmpty()) M().Host->MarkGetfileForDeletion(file);
    // Types 0 and -1 (settings not ready) add neither a bed nor a type level.
    if (cat > 0 && SettingsModuleReady()) {
        const TPlFileType& ft = Profile().FileTypes->GetItem(cat);
        if (ft.UseBed()) {
            FD->SetBedFN(ft.BedFilename());
            FD->SetBedLevel(ft.BedLevel());
        }
        FD->PreAmp().Add = ft.Amp();
    }
    FD->PreAmp().TagLevel = curT.Level;
    FD->CreateChannel(file, nullptr);
    // A local file starts at once; a network stream is started by NetStreamStatus when it reports
    // kind 1.
    if (!FD->NetStream() && !FD->ErrCode()) {
        FD->FadeIn(OverlayFadeIn(), 100);
        FD->Play();
        if (FStreamType == TStreamType::stJingle) FD->SetVolume(JinglVolume());
    }
    // Only the last item carries the fade-out label, so earlier items play to their end. Its
    // notice reaches EnginePosition as 2 and starts Deinit.
    if (i == int(FItems.size()) - 1) FD->SetTimeLabels(2, float(OverlayFadeOut()));
    FSongLen = FD->SongLen();
    RefreshList();
    if (QTreeWidgetItem* row = lvList->topLevelItem(i)) {
        lvList->setCurrentItem(row);
        lvList->scrollToItem(row);
    }
    // A single item played under its given name was already logged by the opener.
    if (FItems.size() >= 2 || file != FFN)
        AddLogEntry(
            QStringLiteral("[A] %1/%2 %3").arg(i + 1).arg(FItems.size()).arg(GetDisplayFileName(file)),
            lkNone, file);
    if (const int code = FD->ErrCode()) {
        AddLogEntry(QStringLiteral("Unable to play! Error code %1 (%2).")
                        .arg(code)
                        .arg(GetBassErrorText(code, false)),
                    lkError);
        // Posted so that a list of unplayable items advances one message at a time instead of
        // nesting calls. The check drops the closure if another engine has taken over meanwhile.
        TAudioEngine* failed = FD.get();
        PostToSelf([this, failed] {
            if (FD.get() == failed) EngineEnded(failed);
        });
    }
}

int TOverlayPlaybackFr::EngineEnded(TAudioEngine* engine) {
    return EnginePosition(engine, 1);
}

int TOverlayPlaybackFr::EnginePosition(TAudioEngine* engine, int what) {
    // Notices from an engine already replaced, or arriving after the finish, must not advance the
    // list.
    if (!engine || engine != FD.get() || FFinished) return 1;
    if (what == 1) {
        ++FPlaylistIdx;
        // The engine may be the one calling, so it is parked rather than destroyed. FD is now
        // null, which makes a following Deinit finish without a fade.
        DelAE.push_back(std::move(FD));
        if (FPlaylistIdx > int(FItems.size()) - 1) {
            Timer1.Stop();
            // Repeats Deinit each second beside the posted close; Finish stops it.
            Timer2.Start();
            PostToSelf([this] { WMOverlayClose(); });
        } else {
            PostToSelf([this] { WMOverlayPlayItem(); });
        }
    } else if (what == 2) {
        if (IsLastItem() && FD && FD->GetTimeLabels(2) != 0) Deinit();
    }
    return 1;
}

void TOverlayPlaybackFr::NetStreamStatus(int32_t, int kind) {
    // Timer1 is off before Init and after the last item, so late reports are dropped. The index is
    // checked because it can stand one past the end.
    if (!Timer1.Enabled() || !FD || FPlaylistIdx >= int(FItems.size())) return;
    TNetworkStream* ns = FD->NetStream();
    TItem& item = FItems[size_t(FPlaylistIdx)];
    switch (kind) {
    case 0:
        if (ns) item.Status = ns->Status();
        RefreshList();
        break;
    case 1:
        // Only the first item ducks the playlist; later ones find it already lowered.
        if (FPlaylistIdx == 0) SlidePlaylist(GetMinOverlayVolume(), FSlideTime);
        FD->Play();
        break;
    case 4: {
        const int code = ns ? ns->ErrCode() : FD->ErrCode();
        item.Status = QStringLiteral("Error code %1 (%2)").arg(code).arg(GetBassErrorText(code, false));
        RefreshList();
        TAudioEngine* failed = FD.get();
        PostToSelf([this, failed] {
            if (FD.get() == failed) EngineEnded(failed);
        });
        break;
    }
    default:
        break;
    }
}

void TOverlayPlaybackFr::WMOverlayPlayItem() {
    if (FFinished) return;
    if (FD) FD->Stop();
    PlayItem(FPlaylistIdx);
}

void TOverlayPlaybackFr::Deinit() {
    // A second request during the fade must not restart it.
    if (FFinished || tmrDeInit.Enabled()) return;
    if (!FD) {
        Finish();
        return;
    }
    FD->SetFadeOutTime(OverlayFadeOut());
    // With no fade time there is nothing to wait for, so the overlay ends immediately.
    if (FD->FadeOutTime() == 0) {
        Finish();
        return;
    }
    FD->FadeOut();
    tmrDeInit.Start(FD->FadeOutTime());
}

void TOverlayPlaybackFr::Finish() {
    if (FFinished) return;
    FFinished = true;
    Timer1.Stop();
    Timer2.Stop();
    Timer3.Stop();
    tmrWait.Stop();
    tmrDeInit.Stop();
    if (FD) FD->Stop();
    // Must come before the level and pause checks below, or this overlay's own object would still
    // hold the playlist down.
    RemoveVolObj(VolObj);
    if (!FPauseFlag) SlidePlaylist(GetMinOverlayVolume(), FSlideTime);
    // Only an overlay that held a pause releases it: a jingle that ends does
    // not resume what the operator paused.
    IOverlayHost* host = M().Host;
    // The pause is released only when no other object asks for one, and only if the playlist is
    // still paused, because PauseAction would otherwise pause it.
    if (host && FPauseFlag && !OverlayPausesPlaylist() && host->PlaylistPaused()) host->PauseAction();
    // the tab goes on the WM_OVERLAY_FINISHED that RemoveVolObj posted
}

void TOverlayPlaybackFr::Timer1Timer() {
    if (!FD) return;
    const int64_t pos = FD->GetSongPos();
    if (FSongLen != 0) pb->setValue(int(std::lround(double(pos) / double(FSongLen) * 1000.0)));
    if (Flag1) return;
    // These have no usable remaining time: with length 0 the test below would read 700 >= 0 - pos
    // and raise the playlist on the first tick.
    const bool lengthless = FD->IsNetworkStream() || (FD->IsLineIn() && FSongLen == 0);
    // With a fade time of 600 and an item of 10000, the playlist starts to rise at position 9300.
    // Flag1 lets this happen once, and the overlay's own object is left out as it is still
    // registered.
    if (ScheduleFadeTime() + 100 >= FSongLen - pos && IsLastItem() && !lengthless) {
        SlidePlaylist(GetMinOverlayVolume(this), FSlideTime);
        Flag1 = true;
    }
}

void TOverlayPlaybackFr::Timer3Timer() {
    if (!FD || FD->EngineState() == esPlay || FD->IsNetworkStream()) return;
    // Closes an overlay whose engine went quiet without an end notice. One quiet tick is
    // tolerated; the second posts the close.
    if (++FDeadTicks > 1) PostToSelf([this] { WMOverlayClose(); });
}

void TOverlayPlaybackFr::tmrWaitTimer() {
    IOverlayHost* host = M().Host;
    const bool atOnce = Expires <= FCreatedTick; // expired when the event fired
    if (GetTicks64() >= Expires) {
        // Any action other than 0 or 1 falls through and keeps waiting for the track to end.
        if (ExpireAction == 0) {
            tmrWait.Stop();
            AddLogEntry(
                QStringLiteral("Deleting overlay event according to the \"maximum time wait\" option."),
                lkScheduler);
            PostToSelf([this] { WMOverlayClose(); });
            return;
        }
        if (ExpireAction == 1) {
            tmrWait.Stop();
            if (!atOnce)
                AddLogEntry(
                    QStringLiteral(
                        "Starting overlay event playback according to the \"maximum time wait\" option."),
                    lkScheduler);
            // The timer is stopped first, since another tick would run Init again and restart from
            // the first item.
            Init();
            return;
        }
    }
    const int64_t marked = host ? host->MarkedRow() : -1;
    // Without a host `marked` is -1, so the first test succeeds and the host is not dereferenced.
    if (marked < 0 || !host->PlaylistPlaying() || FCurSong < 0 || marked != FCurSong) {
        tmrWait.Stop();
        Init();
    }
}

void TOverlayPlaybackFr::SetMute(bool mute) {
    FMute = mute;
    if (FD) FD->PreAmp().Mute = mute ? -100 : 0;
}

void TOverlayPlaybackFr::tbVolumeChange(int position) {
    if (FStreamType != TStreamType::stJingle) return;
    // Stored in the profile, so following items and later jingles start at this level too.
    if (SettingsModuleReady()) Profile().JinglVolume = position;
    if (FD) FD->SetVolume(position);
}

void TOverlayPlaybackFr::pbMouseDown(int x) {
    if (!FD || pb->width() <= 0) return;
    // On a bar 200 wide, a click at 50 in an item of 8000 seeks to 2000 and sets the bar to 250.
    FD->SetSongPos(int64_t(double(x) / pb->width() * double(FSongLen)), false);
    pb->setValue(x * 1000 / pb->width());
}

bool TOverlayPlaybackFr::eventFilter(QObject* watched, QEvent* e) {
    if (watched == pb && e->type() == QEvent::MouseButtonPress)
        pbMouseDown(int(static_cast<QMouseEvent*>(e)->position().x()));
    // The click is only observed; the bar still receives it.
    return QWidget::eventFilter(watched, e);
}

} // namespace kx
