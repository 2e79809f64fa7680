// Profiles: what the main window puts into the profile and takes back from
// it, the companion files written and read beside it, the load menu and the
// deferred save.
#include "shell/ov_playershell.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_playlistsave.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_users.h"
#include "playout/ov_playbackqueue.h"
#include "toolkit/kx_listmodel.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kx {

namespace {

// Size of the effects settings record kept in "AdditionalFXA".
constexpr int kEffectsRecordSize = 161;
// The automatic-gain part of the record: the on byte, four little-endian
// floats, then the preset name (a length byte and up to 50 characters).
constexpr int kAutoGainOn = 68, kAutoGainValues = 69, kAutoGainName = 85, kAutoGainNameMax = 50;

float RecordFloat(const QByteArray& r, int at) {
    uint32_t u = 0;
    for (int k = 0; k < 4; ++k)
        u |= uint32_t(uint8_t(r[at + k])) << (8 * k);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

void PutRecordFloat(QByteArray& r, int at, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int k = 0; k < 4; ++k)
        r[at + k] = char(uint8_t(u >> (8 * k)));
}

// The record's automatic-gain part into the playout's settings.
void ReadAutoGainPart(const QByteArray& r, TAutoAmpSettings& a) {
    if (r.size() != kEffectsRecordSize) return;
    FX_AUTOAMPPRESET p;
    p.target_lev = RecordFloat(r, kAutoGainValues);
    p.quiet_lev = RecordFloat(r, kAutoGainValues + 4);
    p.rate = RecordFloat(r, kAutoGainValues + 8);
    p.delay = RecordFloat(r, kAutoGainValues + 12);
    // Values no automatic gain could use (not numbers, absurd sizes) are
    // not taken; the sources keep what they had.
    for (float v : {p.target_lev, p.quiet_lev, p.rate, p.delay})
        if (!std::isfinite(v) || v < 0 || v > 1000) return;
    a.Enabled = r[kAutoGainOn] != 0;
    a.Preset = p;
}

void WriteAutoGainPart(QByteArray& r, const TAutoAmpSettings& a) {
    if (r.size() != kEffectsRecordSize) r = QByteArray(kEffectsRecordSize, '\0');
    r[kAutoGainOn] = char(a.Enabled ? 1 : 0);
    PutRecordFloat(r, kAutoGainValues, a.Preset.target_lev);
    PutRecordFloat(r, kAutoGainValues + 4, a.Preset.quiet_lev);
    PutRecordFloat(r, kAutoGainValues + 8, a.Preset.rate);
    PutRecordFloat(r, kAutoGainValues + 12, a.Preset.delay);
}

// The profile's schedule companion: Presets/Schedule/<name>.sdl.
QString ScheduleCompanion(const QString& profileFile) {
    QString name = QFileInfo(profileFile).fileName();
    name.chop(4);
    return DataFolder() + QStringLiteral("Presets/Schedule/") + name + QStringLiteral(".sdl");
}

// The playlist of tab i beside the profile: <profile>_<i>.m3u.
QString PlaylistCompanion(const QString& profileFile, int index) {
    const QFileInfo fi(profileFile);
    return fi.path() + u'/' + fi.completeBaseName() + QStringLiteral("_%1.m3u").arg(index);
}

} // namespace

QString ProfilePlaylistFile(const QString& profileFile, int index) {
    return PlaylistCompanion(profileFile, index);
}

// ---------------------------------------------------------------- saving

void TPlayerShell::SaveProfile(QString FN, bool doNotChangeCurrentFile, TProfileSaveTrigger trigger) {
    if (!FN.toLower().endsWith(QLatin1String(".prf"))) FN += QStringLiteral(".prf");
    // A profile the last load could not read stays as it is until the
    // operator saves on purpose.
    if (trigger != TProfileSaveTrigger::Operator && !FUnreadableProfile.isEmpty() &&
        FN == FUnreadableProfile && QFileInfo::exists(FN)) {
        AddLogEntry(
            QStringLiteral("Profile not saved: \"%1\" could not be read and is kept as it is").arg(FN),
            lkSystem);
        return;
    }
    SetCurrentProfilePath(FN);
    Window().UpdateStatusDisplay();
    TProfileStd& p = Profile();
    Window().StoreWindowState(p);
    if (FPL) p.Gain = int(FPL->PreampData.Gain);
    // The live automatic gain (switched by the window or the "autoamp"
    // command) goes into the record it is stored with.
    if (FEngine && FEffects.size() == kEffectsRecordSize) WriteAutoGainPart(FEffects, FEngine->AutoAmp);
    p.AdditionalFXA = FEffects.size() == kEffectsRecordSize ? QString::fromLatin1(FEffects) : QString();
    if (FEngine) {
        p.btRepeat = FEngine->Repeat();
        p.btBreak = FEngine->Break();
        p.btShuffle = FEngine->Shuffle();
        p.btRepeatList = FEngine->RepeatList();
        p.SelectionFollowsPlayback = FEngine->SelectionFollowsPlayback;
        p.ShowCurrentTrackInTI = FEngine->CurrentTrackInTI;
    }
    p.Volume = Window().VolumePosition();
    // The control panel's height in the maximised window (the window keeps the normal one).
    p.Sz_HeightM = FMaximizedCPHeight;
    const TScheduleSwitch sw = Scheduler().ScheduleSwitch();
    p.ScheduleState = sw != TScheduleSwitch::Off;
    p.SchedulerSuspended = sw == TScheduleSwitch::Suspended;
    p.SchedulerManual = Scheduler().ManualMode();
    Scheduler().SaveSchedule(ScheduleCompanion(FN), doNotChangeCurrentFile);
    // The resume writer may still hold an older copy of a playing list: it
    // lands first, and the lists written here are the last word.
    FlushResumeState();
    if (FPL)
        for (int i = 0; i < p.PlaylistTabs->Count(); ++i)
            if (FPL->IsPlaylistTab(i))
                SavePlaylist(PlaylistCompanion(FN, i), *PageList(i), TPlaylistEncoding::UTF8, true, false);
    Window().SaveZones(p);
    p.Save(FN);
    FillProfileMenu();
    SaveLastProfile();
}

// ---------------------------------------------------------------- loading

void TPlayerShell::LoadPlaylistFile(TKxListModel* list, const QString& fileName, bool withLog) {
    if (!list) return;
    list->Lock();
    list->_ClearList();
    const int added = AddFilesToListViewAt(list, fileName, 0, 0);
    if (added > 0) LoadPlaylistState(fileName + QStringLiteral(".state"), *list, 0, 0);
    list->Unlock();
    if (withLog) AddLogEntry(QStringLiteral("Open playlist: ") + fileName, lkSystem);
    if (FPL) FPL->UpdateNum();
}

void TPlayerShell::LoadProfile(const QString& FileName) {
    // The playing list's files are read below: the writer's copy lands first.
    FlushResumeState();
    const bool exists = !FileName.isEmpty() && QFileInfo::exists(FileName);
    if (FPL) {
        FPL->SetLVM(nullptr);
        FPL->SetLV(nullptr);
    }
    // Two objects: the first serves the rebuild of tabs and zones (whose
    // events may write into it), the second is kept exactly as read.
    auto first = std::make_unique<TProfileStd>();
    auto second = std::make_unique<TProfileStd>();
    bool read = true;
    // A missing file gives the defaults without a note: the start-up
    // reports a missing profile itself (except on the first run).
    if (exists) {
        first->Read(FileName);
        read = second->Read(FileName);
    }
    if (exists && !read) {
        FUnreadableProfile = FileName;
    } else if (!FileName.isEmpty() && !exists && QFileInfo::exists(CurrentProfilePath()) &&
               CurrentProfilePath() != FileName) {
        // The defaults stand in for a missing file: they never replace the
        // good profile behind the current name by themselves.
        FUnreadableProfile = CurrentProfilePath();
    } else {
        FUnreadableProfile.clear();
    }
    ReplaceProfile(std::move(first));
    // The rows loaded below and the log read the new profile's settings.
    UpdateHostSettings();
    IShellWindow& w = Window();
    w.LoadPlaylistTabs(*Profile().PlaylistTabs);
    w.LoadZoneTabs(FAfterInitTag == 1);
    if (exists) {
        SetCurrentProfilePath(FileName);
        w.UpdateStatusDisplay();
    }
    const TProfileStd& kept = *second;
    w.ApplyWindowState(kept);
    if (FPL) {
        FPL->PreampData.Gain = kept.Gain();
        FPL->UpdatePreamp();
    }
    const QByteArray fx = kept.AdditionalFXA().toLatin1();
    if (fx.isEmpty()) {
        if (FEngine) {
            FEngine->AutoAmp.Preset.target_lev = 1.0f;
            FEngine->AutoAmp.Preset.quiet_lev = 0.005623f;
            FEngine->AutoAmp.Preset.rate = 0.05f;
            FEngine->AutoAmp.Preset.delay = 5.0f;
        }
    } else {
        FEffects = fx.size() == kEffectsRecordSize ? fx : QByteArray(kEffectsRecordSize, '\0');
        if (FEngine) ReadAutoGainPart(FEffects, FEngine->AutoAmp);
    }
    if (FEngine) {
        FEngine->Stack().UpdateAutoAmp(2, FEngine->AutoAmp);
        FEngine->SelectionFollowsPlayback = kept.SelectionFollowsPlayback();
        FEngine->CurrentTrackInTI = kept.ShowCurrentTrackInTI();
        FEngine->DisableRepeatOnNext = kept.DisableRptOnNext();
        FEngine->SetBreakOneTrack(kept.Break1());
    }
    w.SetVolumePosition(kept.ctrVolume() ? kept.Volume() : 1000);
    FMaximizedCPHeight = kept.Sz_HeightM();
    Scheduler().SetScheduleSwitch(kept.SchedulerSuspended() ? TScheduleSwitch::Suspended
                                  : kept.ScheduleState()    ? TScheduleSwitch::On
                                                            : TScheduleSwitch::Off);
    Scheduler().SetManualMode(kept.SchedulerManual());
    if (!FileName.isEmpty() && QFileInfo::exists(ScheduleCompanion(FileName)))
        Scheduler().LoadSchedule(ScheduleCompanion(FileName), false);
    ReplaceProfile(std::move(second));

    TProfileStd& p = Profile();
    if (FEngine) {
        FEngine->SetRepeat(p.btRepeat());
        FEngine->SetBreak(p.btBreak());
        FEngine->SetShuffle(p.btShuffle());
        FEngine->SetRepeatList(p.btRepeatList());
        FEngine->SyncPlaybackOptions();
    }
    Audio().StartMainDSP();
    PostMessage(WM_DEFERRED_PROFILE_UI, 0, 0);

    StartupLog(QStringLiteral("Loading playlists"));
    for (int i = 0; i < p.PlaylistTabs->Count(); ++i) {
        if (!FPL || !FPL->IsPlaylistTab(i)) continue;
        StartupLog(QStringLiteral("Loading playlist %1").arg(i));
        const QString file = PlaylistCompanion(FileName, i);
        if (!FileName.isEmpty() && QFileInfo::exists(file)) LoadPlaylistFile(PageList(i), file, false);
        if (!p.RememberPlaylistFilenames()) (*p.PlaylistTabs)[i].FileName = QString();
    }
    StartupLog(QStringLiteral("Done loading playlists"));

    if (FPL) {
        // The playing list is the last tab that played, else the first playlist tab.
        int playing = p.LastPlaylistTabIndex();
        if (!FPL->IsPlaylistTab(playing)) {
            playing = -1;
            for (int i = 0; i < p.PlaylistTabs->Count() && playing < 0; ++i)
                if (FPL->IsPlaylistTab(i)) playing = i;
        }
        FPL->SetLVM(PageList(playing));
        w.MarkPlayingPage(playing);
        const int shown = w.ActivePageIndex();
        FPL->SetLV(PageList(shown >= 0 ? shown : playing));
        if (LV() && LV()->Count() > 0 && FPL->IsPlaylistPlaying())
            TPlaybackQueue::Add(LV(), LV()->_items.Get(0));
    }

    StartupLog(QStringLiteral("Loading notepad contents"));
    w.LoadZoneContents(p);
    StartupLog(QStringLiteral("Done loading notepad contents"));
    if (FEngine) {
        FEngine->UpdateNextTrackDisplay();
        FEngine->SetContinuousStartTime(p.ContinuousStartTime());
    }
    if (LVM()) RepaintList(LVM());
    SaveLastProfile();
}

// ---------------------------------------------------------------- menu and deferred save

void TPlayerShell::FillProfileMenu() {
    QStringList& list = PlmainGlobals().ProfileFileList;
    list.clear();
    QStringList names;
    const QString folder = DataFolder() + QStringLiteral("Profile/");
    for (const QString& f :
         QDir(folder).entryList({QStringLiteral("*.prf")}, QDir::Files | QDir::Hidden, QDir::Name)) {
        // Only what the profile command could load by the same name.
        const QString file = ProfileFileOfName(f);
        if (file.isEmpty()) continue;
        list << file;
        names << f.chopped(4);
    }
    Window().SetProfileMenu(names);
}

void TPlayerShell::m_loadprf(int index) {
    if (!UAC().HasPerm(ucProfile, true)) return;
    const QStringList& list = PlmainGlobals().ProfileFileList;
    if (index < 0 || index >= list.size()) return;
    const QString file = list[index]; // the save below rebuilds the list
    // With automatic saving on, what the operator changed since the last
    // save (notes, playlists, tabs) goes into the current profile before
    // another replaces it; the armed deferred save is then done too.
    if (Profile().AutoSavePrf() && !CurrentProfilePath().isEmpty()) {
        FProfileSaver->Stop();
        SaveProfile(CurrentProfilePath(), true, TProfileSaveTrigger::Timer);
    }
    LoadProfile(file);
}

void TPlayerShell::mAutoSavePrfClick(bool on) {
    Profile().AutoSavePrf = on;
    const QString file = CurrentProfilePath();
    if (file.isEmpty()) return;
    // The file as it is on disk, with this one key changed.
    TProfileStd stored;
    if (QFileInfo::exists(file) && !stored.Read(file)) {
        AddLogEntry(
            QStringLiteral("Profile not saved: \"%1\" could not be read and is kept as it is").arg(file),
            lkSystem);
        return;
    }
    stored.AutoSavePrf = on;
    stored.Save(file);
}

void TPlayerShell::RequestProfileSave() {
    // A running countdown is neither restarted nor postponed.
    if (!FProfileSaver->Enabled()) FProfileSaver->Start();
}

void TPlayerShell::tmrProfileSaverTimer() {
    FProfileSaver->Stop();
    if (Profile().AutoSavePrf()) SaveProfile(CurrentProfilePath(), true, TProfileSaveTrigger::Timer);
}

} // namespace kx

namespace kx {

TAutoAmpSettings TPlayerShell::AutoGain() const {
    if (FEngine) return FEngine->AutoAmp;
    TAutoAmpSettings a;
    ReadAutoGainPart(FEffects, a);
    return a;
}

void TPlayerShell::SetAutoGain(const TAutoAmpSettings& settings) {
    WriteAutoGainPart(FEffects, settings);
    if (!FEngine) return;
    FEngine->AutoAmp = settings;
    FEngine->Stack().UpdateAutoAmp(2, FEngine->AutoAmp);
}

QString TPlayerShell::AutoGainPresetName() const {
    if (FEffects.size() != kEffectsRecordSize) return QString();
    const int n = std::min(int(uint8_t(FEffects[kAutoGainName])), kAutoGainNameMax);
    return QString::fromLatin1(FEffects.mid(kAutoGainName + 1, n));
}

void TPlayerShell::SetAutoGainPresetName(const QString& name) {
    if (FEffects.size() != kEffectsRecordSize) FEffects = QByteArray(kEffectsRecordSize, '\0');
    const QByteArray b = name.toLatin1().left(kAutoGainNameMax);
    FEffects[kAutoGainName] = char(b.size());
    for (int i = 0; i < kAutoGainNameMax; ++i)
        FEffects[kAutoGainName + 1 + i] = i < b.size() ? b[i] : '\0';
}

} // namespace kx
