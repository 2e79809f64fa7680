// The play-next engine, second half: reading the item, its category and
// overrides, creating and starting the source, and booking the start.
#include "audio/funcs_bass.h"
#include "foundation/ov_classify.h"
#include "foundation/ov_commands.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_macros.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "library/PlayedTracks.h"
#include "library/TagEdit.h"
#include "library/TrackList.h"
#include "playout/ov_playout.h"
#include "playout/ov_playout_call.h"
#include "playout/ov_titles.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QFileInfo>

#include <cmath>
#include <exception>

namespace kx {

namespace {

// Null until the settings module is ready; callers then work without categories instead of reading
// the profile too early.
TFileTypesArray* FileTypes() {
    return SettingsModuleReady() ? &*Profile().FileTypes : nullptr;
}

QString StationNowText() {
    return GetStationNow().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Items whose stored parameters are written back after they played.
bool TakesTagUpdate(const QString& fn) {
    if (IsURL(fn) || QFileInfo(fn).suffix().toLower() == QLatin1String("cda")) return false;
    return !(IsLineInEntry(fn) || IsPauseEntry(fn) || IsDtmfEntry(fn) || IsVideoFile(fn) || IsTtsEntry(fn) ||
             IsSayTimeEntry(fn) || IsCommand(fn) || IsCommandFile(fn) || IsM3UFile(fn) || IsTeaserEntry(fn));
}

} // namespace

// Finds the first fadeSign in text and reads the number after it, in seconds; -1 means no sign or
// no number. With sign "#f" and text "Song#f4.5.mp3" the sign is at 4, the "f" at 5 is skipped as
// part of the sign, "4.5" is collected, and the second point ends the number, so the result is
// 4.5.
double TPlayoutEngine::ParseFadeSignTime(const QString& text, const QString& fadeSign) {
    if (fadeSign.isEmpty()) return -1;
    const int at = text.indexOf(fadeSign);
    if (at < 0) return -1;
    QString num;
    bool point = false;
    for (int i = at + 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isDigit() && c.unicode() < 128) {
            num += c;
        } else if (c == u'.' && !point) {
            point = true;
            num += c;
        } else if (num.isEmpty() && i < at + fadeSign.size()) {
            continue; // still inside the sign
        } else {
            break;
        }
    }
    bool ok = false;
    const double v = num.toDouble(&ok);
    return ok ? v : -1;
}

// True when the item played before or the marked row is a voice track. StartItem uses it to keep
// automatic intros away from voice tracks. Both indexes are range-checked because the list may
// have become shorter since they were stored.
bool TPlayoutEngine::VoiceTrackInvolved() {
    TKxListModel* lvm = FPL.LVM();
    if (!lvm) return false;
    if (FLastPlayedTag >= 0 && FLastPlayedTag < lvm->Count()) {
        const int cat = GetListItemFileType(*lvm->_items.Get(FLastPlayedTag));
        if (IsVoiceTrack(FPL.PrevTrackInfo.filename, &cat)) return true;
    }
    if (lvm->FMarked >= 0 && lvm->FMarked < lvm->Count()) {
        const TVirtualItem& row = *lvm->_items.Get(lvm->FMarked);
        const int cat = GetListItemFileType(row);
        return IsVoiceTrack(row.SubItems[5], &cat);
    }
    return false;
}

// Settles two indexes for the item: the detected category (SetCurrentTrackType) and the one whose
// settings apply (SetCurFileType). The second becomes kCustomCategoryIndex as soon as the item has
// fade or mix values of its own. The row's values win over those in T, and a sign in the file name
// counts only when neither gives one.
void TPlayoutEngine::ApplyCurrentTrackFileType(const TPlaylistEntry& T, const QString& FileToPlay) {
    TKxListModel* lvm = FPL.LVM();
    if (!lvm || lvm->FMarked < 0 || lvm->FMarked >= lvm->Count()) return;
    PVItem row = lvm->_items.Get(lvm->FMarked);
    FillPlaylistItemInfo(row, QString(), true, T.filename);
    // Detection reads the row's title and OriginalTitle, so the titles-only pass of
    // HandleTrackStarted has to come before this method.
    int ft = DetectFileType(FileToPlay, row->SubItems[1] + row->OriginalTitle, row->Identifier);
    if (ft == -1) ft = QFileInfo(FileToPlay).suffix() == QLatin1String("cda") ? 0 : 1;
    TFileTypesArray* types = FileTypes();
    // A detected index beyond the configured categories falls back to 1, or to 0 when there is no
    // category 1.
    if (!types || ft >= types->Count()) ft = types && types->Count() > 1 ? 1 : 0;
    int cur = ft;
    FPL.SetCurrentTrackType(ft);
    if (!types) {
        FPL.SetCurFileType(cur);
        return;
    }
    // The custom slot is one shared entry of the category array, refilled at each start. Copying
    // the detected category over it first wipes the previous item's overrides, so only this item's
    // values differ from its category.
    TPlFileType& slot = types->GetItem(kCustomCategoryIndex);
    types->GetItem(ft).AssignTo(slot);
    slot.FICFadeOut = slot.FICMix = false;

    // Row values are in ms and count from 1 up, while those in T count from 0 up, so a 0 in T is a
    // real override and a 0 in the row is not. A row fade-in of 2500 becomes 2.5 s in the slot.
    if (row->FadeIn > 0) {
        slot.FadeIn = float(row->FadeIn / 1000.0);
        slot.IsFadeIn = true;
        cur = kCustomCategoryIndex;
    } else if (T.FadeIn >= 0) {
        slot.FadeIn = float(T.FadeIn / 1000.0);
        slot.IsFadeIn = true;
    }
    auto setFadeOut = [&slot](int32_t ms) {
        slot.FadeOut = float(ms / 1000.0);
        slot.IsFadeOut = true;
        slot.FICFadeOut = true;
        slot.StartFadeoutOnMix = false;
    };
    if (row->FadeOut > 0) {
        setFadeOut(row->FadeOut);
        cur = kCustomCategoryIndex;
    } else if (T.FadeOut >= 0) {
        setFadeOut(T.FadeOut);
    }
    auto setMix = [&slot](int32_t ms) {
        slot.Mix = float(ms / 1000.0);
        slot.IsMix = true;
        slot.FICMix = true;
    };
    if (row->Mix > 0) {
        setMix(row->Mix);
        cur = kCustomCategoryIndex;
    } else if (T.MixPoint >= 0) {
        setMix(T.MixPoint);
    }
    // The branches above select the slot only for row values; this does it for values that came
    // from T.
    if (T.MixPoint >= 0 || T.FadeIn >= 0 || T.FadeOut >= 0) cur = kCustomCategoryIndex;
    if (cur != kCustomCategoryIndex) {
        const double v = ParseFadeSignTime(FileToPlay, PlayerIni().FadeSign);
        // A sign value of 4.5 gives a 4.5 s fade-out and a 4.5 s mix, and turns the fade-in off.
        if (v > 0) {
            slot.FadeOut = float(v);
            slot.Mix = float(v);
            slot.FadeIn = 0;
            slot.IsFadeIn = false;
            slot.IsFadeOut = true;
            slot.IsMix = true;
            cur = kCustomCategoryIndex;
        }
    }
    FPL.SetCurFileType(cur);
}

// Takes the marked row from reading to booking: track information and titles, category, skip
// rules, source, markers, start, then log and history. It leaves early for a skipped item and,
// through FailedStart, when the source reports an error after creation or after Play. The caller
// must have a playing list with a valid marked row, as neither is checked here.
void TPlayoutEngine::StartItem(TCallState& s) {
    TKxListModel* lvm = FPL.LVM();
    const int marked = lvm->FMarked;
    PVItem row = lvm->_items.Get(marked);
    // The row's text can differ from s.FileToPlay: a track list row, for one, stands for the file
    // chosen from it.
    const QString rowText = row->SubItems[5];

    // Reading the track.
    TPlaylistEntry T = EmptyPlaylistEntry();
    T.filename = s.FileToPlay;
    bool paramsRead = false;
    {
        const bool sendArt = SettingsModuleReady() && PlayerIni().SendTrackArtwork;
        const bool exportArt = SettingsModuleReady() && PlayerIni().ArtworkExport;
        QByteArray picture;
        try {
            paramsRead =
                ReadTrackInfo(s.FileToPlay, T, 1, (sendArt || exportArt) ? &picture : nullptr) & kParamsRead;
        } catch (const std::exception&) {
            // no track-information storage: the item plays with what its row says
        }
        // The name is needed below for detection, the log and the history, so an empty one left by
        // the read is replaced.
        if (T.filename.isEmpty()) T.filename = s.FileToPlay;
        if (sendArt) TitleOutputs().SendBroadcastArtwork(picture);
        if (exportArt) TitleOutputs().SetExportArtwork(picture);
    }
    // The row's cues and level, a pause the voice-track rule asked for and
    // the category's bed level belong to this play only: only the play count
    // and date are written back to the track's stored parameters.
    if (row->CueIn >= 0) T.CueIn = row->CueIn;
    // A negative cue in the row means not set and leaves the stored cue in force.
    if (row->CueOut >= 0) T.CueOut = row->CueOut;
    row->StrmID = FStack->GetNextStreamID();
    // The delay is used up here so that it applies to one item only. The copy in PrevTrackInfo is
    // what the voice-track step further down reads to time the music attenuation.
    if (FPL.DelayNextTrack > 0) {
        T.AddSilence = uint32_t(FPL.DelayNextTrack);
        FPL.PrevTrackInfo.AddSilence = uint32_t(FPL.DelayNextTrack);
        FPL.DelayNextTrack = 0;
    }
    // First pass, titles only: it fills the row's title columns, which the category detection on
    // the next line reads.
    HandleTrackStarted(T, marked, true, true);
    ApplyCurrentTrackFileType(T, s.FileToPlay);

    TFileTypesArray* types = FileTypes();
    const bool real = FPL.FadeTypeValid(2) && types;
    // The category's skip rules are tried only when s.Delta is 1. If both rules match, the second
    // reason replaces the first.
    if (real && s.Delta == 1) {
        const TPlFileType& ft = types->GetItem(FPL.CurFileType());
        const int img = row->ImageIndex;
        // A row that is itself scheduled, waiting or already marked as played, is exempt from this
        // rule.
        if (ft.SkipAfterScheduled && s.PrevWasScheduled && img != kImageScheduled &&
            img != kImagePlayedScheduled) {
            s.SkipReason = QStringLiteral("The track was skipped because the \"Skip after scheduled tracks\" "
                                          "option is enabled for that file type.");
            s.Skip = true;
        }
        // Compares detected categories, not the custom slot, so an item with its own fades still
        // counts as its category. The previous type is set only when a start is booked, so skipped
        // items do not change it.
        if (ft.SkipTwoOrMore && FPL.PrevTrackType() == FPL.CurrentTrackType()) {
            s.SkipReason = QStringLiteral("The track was skipped because the \"Do not play two or more "
                                          "tracks\" option is enabled for that file "
                                          "type.");
            s.Skip = true;
        }
    }
    row->CheckedIntro = false;
    // Raised in the local copy only. The stored count changes through StartSetTagInfo, which a
    // skipped or failed item does not reach.
    T.PlayCount += 1;
    T.DateLastPlayed = StationNowText();

    if (s.Skip) {
        // Booked in the log as skipped, not started.
        if (TAudioEngine* a = Newest()) T.time = a->SongLen();
        FPL.CurTrackInfo = T;
        HandleTrackStarted(T, marked, false, true);
        if (HasTrackListOptions(rowText)) Post(WM_PLAYING_ITEM_INFO, 0, 0);
        return;
    }

    // Preparing and creating the source.
    QString bed;
    if (real && types->GetItem(FPL.CurFileType()).UseBed) {
        const TPlFileType& ft = types->GetItem(FPL.CurFileType());
        bed = ft.BedFilename;
        T.BedLevel = ft.BedLevel;
    }
    // The row's level is added to the stored one, whereas the row's cues replace the stored cues.
    T.Level += row->Level;
    TNewStream ns;
    ns.Init();
    ns.FN = s.FileToPlay;
    // The source gets the address of the local T, so cues, silence, level and bed level must be
    // final before NewStream.
    ns.Ref_T = &T;
    ns.FileTypeIdx = FPL.CurFileType();
    ns.InBedFN = bed;
    ns.CutSilence = SettingsModuleReady() && Profile().CutSilence;
    // Automatic intros need the profile option, an installed rule function, no voice track on
    // either side, and category 1 or the custom slot. Special items are left out unless they came
    // from a track list.
    const bool autoIntro = SettingsModuleReady() && Profile().AutoJinglesEnabled && AutoIntroRules &&
                           !VoiceTrackInvolved() &&
                           (FPL.CurFileType() == 1 || FPL.CurFileType() == kCustomCategoryIndex) &&
                           (!IsSpecialItem(s.FileToPlay) || HasTrackListOptions(rowText));
    if (autoIntro) {
        // The rules get a copy in which an unset fade-in (below 0) is replaced by the current
        // duration. T keeps its -1, which still means not set.
        TPlaylistEntry copy = T;
        copy.FadeIn = T.FadeIn >= 0 ? T.FadeIn : FPL.GetFadeInDuration();
        AutoIntroRules(copy, ns.AutoJingle);
    }
    float catFadeOut = 0;
    // Category 1 takes its mix threshold from the profile, the others from their own
    // MixPointThreshold. Mix point detection is asked for only when the category mixes at all.
    if (types && FPL.CurFileType() == 1) {
        const TPlFileType& c1 = types->GetItem(1);
        ns.MixPointDetect = c1.MixPointDetect && c1.IsMix;
        ns.MixThreshold = Profile().MixThreshold;
        catFadeOut = c1.FadeOut;
    } else if (real) {
        const TPlFileType& ft = types->GetItem(FPL.CurFileType());
        ns.MixPointDetect = ft.MixPointDetect && ft.IsMix;
        ns.MixThreshold = ft.MixPointThreshold;
        catFadeOut = ft.FadeOut;
    }
    TAudioEngine* A = FStack->NewStream(ns);
    if (A->ErrCode() != 0) {
        FailedStart(s, A);
        return;
    }
    A->PreAmp().Add = real ? double(types->GetItem(FPL.CurFileType()).Amp) : 0.0;
    FPL.UpdatePreamp();
    UpdateNextTrackDisplay();

    // A fadeLen still at -1 after the calculation means no explicit fade length, which the
    // fade-out choice below tests.
    float mixTime = 0, fadeTime = 0, fadeLen = -1;
    FPL.CalculateCurTrackMixFadeTime(mixTime, fadeTime, fadeLen, T);
    const double startCut = A->ScanData().start_sec, endCut = A->ScanData().end_sec;
    TNowPlayingMarks marks;
    marks.Len = A->RealSongLen();
    marks.Intro = T.Intro;
    // Scan cuts are in seconds and track marks in ms. With an outro of 12000 and 1.5 s cut from
    // the end, the marker is 10500.
    marks.Outro = T.Outro - int32_t(std::trunc(endCut * 1000));
    marks.FadeOut = int32_t(std::trunc(fadeTime));
    marks.MixPoint = int32_t(std::trunc(mixTime));
    marks.VOPos = A->VOPos();
    marks.VOLen = A->VOLen();
    FHost.SetNowPlayingMarks(marks);
    if (FIntroTag != 1) ShowIntroCountdown(int(std::trunc(T.Intro - startCut * 1000)));
    // Label 1 is the mix time, 2 the fade time and 3 the outro; the first two are read back for
    // OnItemStarted.
    A->SetTimeLabels(1, mixTime);
    A->SetTimeLabels(2, fadeTime);
    A->SetTimeLabels(3, float(T.Outro - endCut * 1000));
    int32_t fadeOutTime;
    // An explicit length wins. Otherwise the fade time is used, limited to the category's fade-out
    // when the mix point is detected: a fade time of 8000 with a category fade-out of 5 s gives
    // 5000.
    if (fadeLen != -1) {
        fadeOutTime = int32_t(std::trunc(fadeLen));
    } else {
        fadeOutTime = int32_t(std::trunc(fadeTime));
        if (ns.MixPointDetect && catFadeOut * 1000 < fadeOutTime)
            fadeOutTime = int32_t(std::trunc(catFadeOut * 1000));
    }
    A->SetFadeOutTime(fadeOutTime);
    Post(WM_SAVE_RESUME_STATE, 0, 0);
    if (FSvc.Scheduler) FSvc.Scheduler->MarkGetfileForDeletion(s.FileToPlay);

    // Starting.
    FStack->UpdateAutoAmp(1, AutoAmp);
    // The prescan works from the file's name, so network streams, CD tracks and line inputs are
    // left out.
    if (!A->IsNetworkStream() && AutoAmp.Enabled && SettingsModuleReady() && Profile().AutoAmpUsePrescan &&
        QFileInfo(s.FileToPlay).suffix().toLower() != QLatin1String("cda") && !A->IsLineIn())
        A->AutoAmp().Prescan(s.FileToPlay);
    int fadeInMs = -1;
    // ShortTrackDuration is in seconds: with 20, a track of up to 20000 ms starts without a
    // fade-in, and fadeInMs stays -1 in the report to OnItemStarted.
    const bool shortTrack = SettingsModuleReady() && Profile().DoNotCrossfadeShortTracks &&
                            A->SongLen() <= int64_t(Profile().ShortTrackDuration) * 1000;
    if (!IsDtmfEntry(s.FileToPlay) && !shortTrack) {
        fadeInMs = FPL.GetFadeInDuration();
        FPL.DoFadeIn();
    }
    // PrevTrackInfo still describes the item before this one and must do so until it is replaced
    // after booking. If silence was added after a voice track, the attenuation handler waits that
    // long on the timer; otherwise it runs at once.
    if (IsVoiceTrack(FPL.PrevTrackInfo.filename)) {
        if (FPL.PrevTrackInfo.AddSilence > 0) {
            FVTMusicAtt->SetInterval(FPL.PrevTrackInfo.AddSilence);
            FVTMusicAtt->Start();
        } else {
            tmrVTMusicAttTimer();
        }
    }
    // A resumed source is moved before it is unpaused: the mixer may take
    // from it as soon as it plays, and its beginning must never be heard.
    if (FStartAt >= 0) {
        // The position is used once: resetting it to -1 makes the next item start from its
        // beginning.
        A->SetSongPos(FStartAt, false);
        FStartAt = -1;
    }
    // Taken before Play so that the reported tick does not include the time the call needs.
    const int64_t startTick = Clock().Ticks();
    if (!A->IsNetworkStream()) {
        A->Play();
        if (A->ErrCode() == 0 && FHost.WaveformShown()) FHost.StartWaveform(s.FileToPlay);
    }
    if (A->IsNetworkStream() || A->ErrCode() != 0) FHost.StopWaveform();
    if (A->ErrCode() != 0) {
        FailedStart(s, A);
        return;
    }

    // Booking.
    T.time = A->SongLen();
    FPL.CurTrackInfo = T;
    // Second, full pass: now the source's length is known, the now-playing title, export and log
    // entry can follow.
    HandleTrackStarted(T, marked, false, false);
    if (HasTrackListOptions(rowText)) Post(WM_PLAYING_ITEM_INFO, 0, 0);
    // Without a successful read T holds a count that did not come from storage, so nothing is
    // written back.
    if (paramsRead && TakesTagUpdate(s.FileToPlay)) StartSetTagInfo(s.FileToPlay, T.PlayCount, T.DateLastPlayed);
    FHost.SetCutLabel(QString::asprintf("start: %.1fs end: %.1fs", startCut, endCut));
    FHost.SetNotesFile(rowText);
    // The changed mark shows that the scheduled row has been served; the cached scheduled check
    // must then be made anew.
    if (row->ImageIndex == kImageScheduled) {
        row->ImageIndex = kImagePlayedScheduled;
        FPL.InvalidateScheduledCheck();
    } else if (row->ImageIndex == kImageNormal) {
        row->ImageIndex = kImagePlayed;
    }
    FPL.ClearScheduledItems(stPlayed);
    // The list and its marked index are read afresh after the clearing. The earlier row and marked
    // values are not used past this point.
    lvm = FPL.LVM();
    FPL.SetLastPlayedTrackIdx(lvm->FMarked);
    FPL.UpdateOutTime();
    FPL.SetPrevTrackType(FPL.CurrentTrackType());
    // A successful start ends the run of silent items that CountSilentItem counts for failed ones.
    FSilentItems = 0;
    if (FHost.MainWindowVisible() && FPL.LV() == lvm && CurrentTrackInTI && !SelectionFollowsPlayback)
        Post(WM_FILE_INFO_UPDATE, lvm->FMarked, 0);
    TTrackListBase::InvalidateAll();
    Post(WM_NEXT_TRACK_CHANGED, 0, 0);

    // Replaced only now, since the skip rules and the voice-track step above needed the previous
    // item.
    FPL.PrevTrackInfo = T;
    const bool relay = TitleOutputs().IsRelayConnected();
    TPlayedTrack played;
    played.T = T;
    played.TS = DaysFromQDateTime(NowLocal());
    played.Title = relay ? FHost.NowPlayingBarTitle() : TitleOutputs().GetBroadcastTitle();
    // While a relay is connected the title is recorded as not sent, and the title stored is the
    // one in the now-playing bar.
    played.TitleSent = FPL.NeedUpdateTitle(FPL.CurTrackInfo, lvm->FMarked) && !relay;
    FCurItemTabIdx = FPL.GetMasterPlaylistIdx();
    // Asks for the history to be saved each time the number AddPlayedTrack returns is a multiple
    // of 100.
    if (AddPlayedTrack(played) % 100 == 0) Post(WM_SAVE_PLAYED_TRACKS, 0, 0);

    if (OnItemStarted) {
        TStartedItem it;
        it.FileName = s.FileToPlay;
        it.Row = lvm->FMarked;
        it.FileType = FPL.CurFileType();
        it.DetectedType = FPL.CurrentTrackType();
        it.MixTime = A->GetTimeLabels(1);
        it.FadeTime = A->GetTimeLabels(2);
        it.FadeLen = fadeLen;
        it.FadeOutTime = A->FadeOutTime();
        it.FadeInMs = fadeInMs;
        it.SongLen = A->SongLen();
        it.RealSongLen = A->RealSongLen();
        it.StartCutMs = std::llround(startCut * 1000);
        it.StartTick = startTick;
        OnItemStarted(it);
    }
}

// The source could not be opened or played: one error line, not booked as
// played, and the next item 50 ms later unless playout was stopped.
void TPlayoutEngine::FailedStart(TCallState& s, TAudioEngine* A) {
    // Read before Stop, so that the log and OnItemStarted report the error of the start itself.
    const int code = A->ErrCode();
    AddLogEntry(
        QStringLiteral("Unable to play! Error code %1 (%2).").arg(code).arg(GetBassErrorText(code, false)),
        lkError, s.FileToPlay);
    A->Stop();
    // A scheduled row that cannot start is done with, as a played one is:
    // left waiting, it would be chosen again before the rest of the list
    // at every next start, and a break of bad items would stop playout.
    if (TKxListModel* lvm = FPL.LVM(); lvm && lvm->FMarked >= 0 && lvm->FMarked < lvm->Count()) {
        PVItem row = lvm->_items.Get(lvm->FMarked);
        if (row->ImageIndex == kImageScheduled) {
            row->ImageIndex = kImagePlayedScheduled;
            FPL.InvalidateScheduledCheck();
        }
    }
    // Listeners hear of failures too and can tell them by the ErrCode set here; the timing fields
    // keep their defaults.
    if (OnItemStarted) {
        TStartedItem it;
        it.FileName = s.FileToPlay;
        it.Row = FPL.LVM() ? FPL.LVM()->FMarked : -1;
        it.ErrCode = code;
        it.StartTick = Clock().Ticks();
        OnItemStarted(it);
    }
    if (!FPL.StopFlag) CountSilentItem();
}

namespace {

// The title column of a row as its list shows it: a list view's display
// hook may rewrite the stored title (track lists, teasers).
QString ShownTitle(TKxListModel& list, int index) {
    const TVirtualItem& stored = *list._items.Get(index);
    auto* view = dynamic_cast<TKxListView*>(&list);
    if (!view || !view->OnGetDisplayItem) return stored.SubItems[1];
    // The hook gets a copy, so the stored title is not rewritten by asking for the shown one.
    TVirtualItem shown(stored);
    view->OnGetDisplayItem(view, index, shown);
    return shown.SubItems[1];
}

} // namespace

// Updates titles and, unless titlesOnly is set, also the display and the log. StartItem calls it
// first with titlesOnly, before the category is known, and again once the item is started or
// skipped. noReport, used for skipped items, leaves out the export and the stored track
// information and logs as lkPlayback.
void TPlayoutEngine::HandleTrackStarted(const TPlaylistEntry& entry, int index, bool titlesOnly,
                                        bool noReport) {
    TKxListModel* lvm = FPL.LVM();
    if (!lvm || index < 0 || index >= lvm->Count()) return;
    PVItem row = lvm->_items.Get(index);
    // Title changes below are made in a copy, so the caller's entry keeps its own title and
    // artist.
    TPlaylistEntry E = entry;
    TAudioEngine* A = Newest();
    const bool net = A && A->IsNetworkStream();
    const bool hideUrl = SettingsModuleReady() && Profile().HideStreamURL;
    // A broadcast title stands alone: the artist is cleared so that it is not put in front, and
    // the real title is kept in OriginalTitle. Without one, a network stream takes the row's text
    // as its artist, or a neutral label when URLs are to be hidden.
    if (!row->BroadcastTitle.isEmpty()) {
        row->OriginalTitle = GetEntryTitle(E);
        E.title = row->BroadcastTitle;
        E.BroadcastTitle = std::make_shared<const QString>(row->BroadcastTitle);
        E.artist.clear();
    } else {
        row->OriginalTitle.clear();
        if (net) E.artist = hideUrl ? QStringLiteral("Network Stream") : row->SubItems[1];
    }
    if (!titlesOnly) SetNowPlayingTitle(GetEntryTitle(E));
    if (!row->BroadcastTitle.isEmpty() || !net)
        row->SubItems[1] = GetEntryTitle(E);
    else if (hideUrl)
        row->SubItems[1] = QStringLiteral("Network Stream");
    if (titlesOnly) return;
    if (!noReport) FPL.ExportTrackInfo(E, index, TitleOutputs().IsRelayConnected());
    // The playing time shown leaves out the silence cut at the start: 200000 ms with start_sec 0.5
    // gives 199500 ms.
    if (index == lvm->FMarked && A)
        row->SubItems[4] = MsToMinSec(A->RealSongLen() - std::llround(A->ScanData().start_sec * 1000));
    FPL.CenterPlaylistView();
    if (IPlaylistHost* h = FPL.Host()) h->RepaintList(lvm);

    TFileTypesArray* types = FileTypes();
    const int cur = FPL.CurrentTrackType();
    // Only categories from 2 up can be kept out of the log by IncludeInReport; 0 and 1 are not
    // tested. Title and display are already updated by then.
    if (types && cur >= 2 && cur < types->Count() && !types->GetItem(cur).IncludeInReport) return;
    const QString rowText = row->SubItems[5];
    std::unique_ptr<TPlaylistEntry> copy;
    if (SettingsModuleReady() && PlayerIni().StoreTrackInfoInReport && !noReport) {
        copy = std::make_unique<TPlaylistEntry>(E);
        if (A) copy->time = A->SongLen();
    }
    // A track list row is logged with the file that was chosen, any other row with its own text.
    // Date macros are expanded except in URLs.
    QString filePart = HasTrackListOptions(rowText) ? E.filename : rowText;
    if (!IsURL(filePart)) filePart = ExpandDateMacros(filePart, false);
    // Teasers and track lists are logged under the title the list shows
    // for them; every other row under its stored title.
    QString text = IsTeaserEntry(rowText) || HasTrackListOptions(rowText) ? ShownTitle(*lvm, index)
                                                                         : QString(row->SubItems[1]);
    // what a speech item said: its text as it was started, wherever it came from
    const QString speech = IsTtsEntry(E.filename) ? E.filename : rowText;
    if (IsTtsEntry(speech)) text += QStringLiteral("TextToSpeech: ") + ExpandTtsText(speech);
    if (SettingsModuleReady() && PlayerIni().ShowTrackNumberInReport)
        text = QStringLiteral("[%1]  ").arg(lvm->FMarked + 1) + text;
    AddLogEntry(text, noReport ? lkPlayback : lkNone, filePart, copy.get());
}

} // namespace kx
