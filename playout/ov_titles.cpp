/*
 * Chooses the text that goes out as the broadcast title and hands it, with the now-playing data,
 * to whichever ITitleOutputs is registered. A track change runs through ExportTrackInfo, which
 * asks NeedUpdateTitle, lets UpdateEncodersTitle pick and send the text, and then exports the
 * track. The encoder timer and the relay hooks enter the same chain, so they share its rules and
 * the format position FCurrentTitlePos. Ctx() holds the outputs, stream stack and host; until
 * InstallTitlePublishing supplies a stack, the title code sees no stream and the timers get no
 * handlers from here.
 */
#include "playout/ov_titles.h"

#include "audio/AudioEngine.h"
#include "audio/audio_netstream.h"
#include "audio/funcs_bass.h"
#include "foundation/ov_classify.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "library/PlayedTracks.h"
#include "library/TagEdit.h"
#include "playout/ov_playlist.h"
#include "playout/ov_playout.h"
#include "playout/ov_playouthost.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

#include <exception>
#include <mutex>

namespace kx {

// ---------------------------------------------------------------- outputs

void ITitleOutputs::SetBroadcastTitle(const QString& title, const TPlaylistEntry* entry) {
    FLastTitle = title;
    // Without an entry the old FLastEntry stays in place, so FHasLastEntry alone tells whether it
    // belongs to the current title.
    FHasLastEntry = entry != nullptr;
    if (entry) FLastEntry = *entry;
}

// Leaves entry untouched when it returns false, so the caller must check the result before using
// it.
bool ITitleOutputs::GetLastTitleEntry(TPlaylistEntry& entry) const {
    if (FHasLastEntry) entry = FLastEntry;
    return FHasLastEntry;
}

namespace {

// The publishing context of the one controller (set by the engine).
struct TTitleContext {
    ITitleOutputs* Outputs = nullptr;
    ITitleOutputs Default;
    TStreamStack* Stack = nullptr;
    IPlayoutHost* Host = nullptr;
};
TTitleContext& Ctx() {
    static TTitleContext c;
    return c;
}

TAudioEngine* NewestStream() {
    return Ctx().Stack ? Ctx().Stack->A() : nullptr;
}

// The category of index t when it is a user category or the override slot.
const TPlFileType* RealCategory(int t) {
    if (!SettingsModuleReady()) return nullptr;
    const TFileTypesArray& types = *Profile().FileTypes;
    // Indexes 0 and 1 and those past the list give nullptr, which callers take as "no category
    // rules"; the override slot is accepted without the range check.
    if ((t >= 2 && t < types.Count()) || t == kCustomCategoryIndex) return &types.GetItem(t);
    return nullptr;
}

bool RelayConnected() {
    return TitleOutputs().IsRelayConnected();
}

} // namespace

void SetTitleOutputs(ITitleOutputs* outputs) {
    Ctx().Outputs = outputs;
}

// Looked up again at each call, so a newly registered object takes effect at once. Nothing is
// copied across: a title kept by the default stays there.
ITitleOutputs& TitleOutputs() {
    return Ctx().Outputs ? *Ctx().Outputs : Ctx().Default;
}

void InstallTitlePublishing(TPlaylist& playlist, TStreamStack* stack, IPlayoutHost* host) {
    Ctx().Stack = stack;
    Ctx().Host = host;
    if (!stack) {
        playlist.EncoderTitleUpdateTimer().OnTimer = nullptr;
        playlist.CastTitleUpdateTimer().OnTimer = nullptr;
        return;
    }
    // The handlers keep a bare pointer to the playlist, so they must not fire once it is
    // destroyed; a call with a null stack removes them.
    TPlaylist* pl = &playlist;
    playlist.EncoderTitleUpdateTimer().OnTimer = [pl] { pl->EncoderTitleUpdateTimerTimer(); };
    playlist.CastTitleUpdateTimer().OnTimer = [pl] { pl->CastTitleUpdateTimerTimer(); };
}

// ---------------------------------------------------------------- TPlaylist

bool TPlaylist::NeedUpdateTitle(const TPlaylistEntry& T, int I) {
    // The category tested is that of the current track, held in FCurrentTrackType, not one taken
    // from the entry passed in.
    if (const TPlFileType* c = RealCategory(FCurrentTrackType); c && c->DoNotSendTitle) return false;
    if (IsNoTitleItem(T.filename)) return false;
    // A pause is announced only if its playlist row carries a title of its own, so without a valid
    // row index the answer is no.
    if (IsPauseEntry(T.filename)) {
        if (!FLVM || I < 0 || I >= FLVM->Count()) return false;
        if (FLVM->_items.Get(I)->BroadcastTitle.isEmpty()) return false;
    }
    return true;
}

// The first source that applies wins: the entry's own title, the category's format, the network
// stream's row text, then the format rotation. Dry works out the text without sending title or
// picture, and only stores it as the last playlist title.
void TPlaylist::UpdateEncodersTitle(const TPlaylistEntry& T, int I, bool Dry) {
    ITitleOutputs& out = TitleOutputs();
    TAudioEngine* A = NewestStream();
    const bool relay = RelayConnected();
    bool custom = false;
    const bool netStream = A && A->IsNetworkStream() && A->EngineState() != esStop;
    // While a relay is connected neither the station picture nor the category format is used, so a
    // relayed title normally ends in the format rotation below.
    if (!relay) {
        // The station's own picture (none yet: no picture) goes with the title.
        if (netStream && !Dry && A->NetStream()) out.SendBroadcastArtwork(A->NetStream()->Artwork());
        const TPlFileType* c = RealCategory(FCurrentTrackType);
        custom = c && c->CustomTitleFormat;
    }
    QString t;
    if (T.BroadcastTitle && !T.BroadcastTitle->isEmpty()) {
        t = *T.BroadcastTitle;
        if (!Dry) out.SetBroadcastTitle(t, nullptr);
    } else if (custom) {
        t = GetEntryTitle(T, RealCategory(FCurrentTrackType)->CustomTitleFormatStr);
        // A null entry marks the text as final; the rotation branch passes the entry instead,
        // which lets outputs apply their own format.
        if (!Dry) out.SetBroadcastTitle(t, nullptr);
    } else if (A && A->IsNetworkStream() && FLVM && I >= 0 && I < FLVM->Count()) {
        t = FLVM->_items.Get(I)->SubItems[1];
        t.replace(QChar(0x2013), QLatin1Char('-'));
        if (!Dry) out.SetBroadcastTitle(t, nullptr);
    } else {
        QStringList formats;
        const QString all = SettingsModuleReady() ? QString(PlayerIni().BroadcastTitleFormat) : QString();
        for (const QString& line : all.split(QRegularExpression(QStringLiteral("\r\n|\n|\r"))))
            if (!line.trimmed().isEmpty()) formats << line;
        // One empty format stands in for an empty list, so the index and the modulo below never
        // meet a size of zero.
        if (formats.isEmpty()) formats << QString();
        // The settings may have been shortened since the last call: position 2 with only two
        // formats left starts again at 0.
        if (FCurrentTitlePos < 0 || FCurrentTitlePos >= formats.size()) FCurrentTitlePos = 0;
        t = GetEntryTitle(T, formats[FCurrentTitlePos]);
        if (!Dry) out.SetBroadcastTitle(t, &T);
        // With three formats the positions run 0, 1, 2, 0. The step is taken at each pass through
        // this branch, Dry included.
        FCurrentTitlePos = (FCurrentTitlePos + 1) % int(formats.size());
    }
    // A relayed title must not replace the playlist's own one here, but a dry run during a relay
    // still keeps that one current.
    if (Dry || !relay) out.SetLastPlaylistTitle(t);
}

void TPlaylist::ExportTrackInfo(const TPlaylistEntry& TIn, int I, bool Dry) {
    // Row -1 skips the check; RelayTitleHook uses this because the rules judge the playlist's
    // current track, not the relay.
    if (I != -1 && !NeedUpdateTitle(TIn, I)) return;
    UpdateEncodersTitle(TIn, I, Dry);
    if (Dry) return;
    // Title selection above worked on the unchanged entry; the length and the file-name fallback
    // go into this copy, for the export only.
    TPlaylistEntry T = TIn;
    if (TAudioEngine* A = NewestStream()) T.time = A->SongLen();
    if (T.artist.trimmed().isEmpty() && T.title.trimmed().isEmpty()) T.title = GetDisplayFileName(T.filename);
    const bool includeNext = SettingsModuleReady() && PlayerIni().IncludeNextTrack;
    if (includeNext && !NextTrackFN.isEmpty() && !IsNoTitleItem(NextTrackFN) && !RelayConnected()) {
        TPlaylistEntry N = EmptyPlaylistEntry();
        N.filename = NextTrackFN;
        if (FHost) FHost->ReadTrackInfo(NextTrackFN, N, 1);
        // Set after ReadTrackInfo so that nothing it fills in can replace these two values.
        N.Identifier = NextTrackTitle();
        N.time = FHost ? FHost->FileDuration(NextTrackFN) : 0;
        TitleOutputs().ExportNowPlaying(T, &N, 0);
    } else {
        TitleOutputs().ExportNowPlaying(T, nullptr, 0);
    }
}

void TPlaylist::SetEncoderTitleUpdateTimer() {
    if (!SettingsModuleReady()) return;
    // Widened before multiplying, so a long period cannot overflow an int; a period of 30 gives
    // 30000. Settings are read only here, so a change needs another call.
    FEncoderTitleUpdateTimer->SetInterval(int64_t(PlayerIni().BroadcastTitleUpdatePeriod) * 1000);
    FEncoderTitleUpdateTimer->SetEnabled(PlayerIni().BroadcastTitleUpdateType == 1);
}

// Each tick outside a relay also moves the format rotation on, which is how several formats
// alternate during one track.
void TPlaylist::EncoderTitleUpdateTimerTimer() {
    if (RelayConnected()) {
        UpdateEncodersTitle(CurRelayInfo, -1, false);
        return;
    }
    const int marked = FLVM ? FLVM->FMarked : -1;
    if (NeedUpdateTitle(CurTrackInfo, marked)) UpdateEncodersTitle(CurTrackInfo, marked, false);
}

void TPlaylist::CastTitleUpdateTimerTimer() {
    // Switches itself off first, so each enabling sends the last title once more, with its entry
    // if it had one.
    FCastTitleUpdateTimer->SetEnabled(false);
    ITitleOutputs& out = TitleOutputs();
    TPlaylistEntry last;
    const QString title = out.GetBroadcastTitle();
    if (out.GetLastTitleEntry(last))
        out.SetBroadcastTitle(title, &last);
    else
        out.SetBroadcastTitle(title, nullptr);
}

// ---------------------------------------------------------------- relay hooks

void RelayTitleHook(TPlaylist& playlist, const QString& Title) {
    QString t = SettingsModuleReady() ? QString(PlayerIni().RelayTitleFormat) : QStringLiteral("%relaytitle");
    // A format "Live: %relaytitle" with the title "News" gives "Live: News"; a format without the
    // placeholder goes out as it stands.
    t.replace(QStringLiteral("%relaytitle"), Title);
    // Stored in the playlist, not in a local, because the encoder timer repeats CurRelayInfo while
    // the relay is connected.
    playlist.CurRelayInfo = EmptyPlaylistEntry();
    playlist.CurRelayInfo.title = t;
    playlist.ExportTrackInfo(playlist.CurRelayInfo, -1, false);
    TPlayedTrack played;
    played.T = EmptyPlaylistEntry();
    played.T.title = t;
    played.TS = DaysFromQDateTime(NowLocal());
    played.Title = t;
    played.TitleSent = true;
    // Saving is requested only when the returned number is a multiple of 100, such as 200 but not
    // 201, and is posted instead of being done here.
    if (AddPlayedTrack(played) % 100 == 0 && playlist.Host())
        playlist.Host()->PostMessage(WM_SAVE_PLAYED_TRACKS, 0, 0);
    if (Ctx().Host) Ctx().Host->SetRelayStatusHint(t);
}

void RelayEventHook(TPlaylist& playlist, uint8_t Kind) {
    static const char* const texts[] = {"Relay activated", "Relay deactivated", "Relay connected",
                                        "Relay disconnected"};
    if (Kind < 4) AddLogEntry(QString::fromLatin1(texts[Kind]), lkSystem);
    if (Kind == 3) {
        const int marked = playlist.LVM() ? playlist.LVM()->FMarked : -1;
        // The outputs may still hold the relayed title. UpdateEncodersTitle asks for the relay
        // state again, so the category's format applies only if the relay already reports itself
        // disconnected.
        if (playlist.NeedUpdateTitle(playlist.CurTrackInfo, marked))
            playlist.UpdateEncodersTitle(playlist.CurTrackInfo, marked, false);
    }
    if (Ctx().Host) Ctx().Host->RemoveFinishedOverlays();
}

// ---------------------------------------------------------------- main window

void TPlayoutEngine::UpdateNextTrackDisplay() {
    const QString t = FPL.GetNextTrackTitle(false);
    if (TAudioEngine* A = Newest()) FHost.SetNowPlayingMixMarker(int32_t(std::lround(A->GetTimeLabels(1))));
    FHost.SetNextTrackBar(t);
    FPL.SetNextTrackTitle(t);
}

void TPlayoutEngine::SetNowPlayingTitle(const QString& value) {
    FHost.SetSongTitle(value);
    // Must be read before SetNowPlayingBarTitle below overwrites it, as it becomes the last-played
    // text.
    const QString previous = FHost.NowPlayingBarTitle();
    QString hint;
    {
        // The history is a reference into shared data, so it is read only inside this block; the
        // lock is released before the host is called again.
        std::shared_lock lock(PlayedTracksLock());
        const auto& history = PlayedTracks();
        QStringList lines;
        // Blank titles count towards the five entries looked at: with two blank ones the hint has
        // three lines.
        for (size_t i = 0; i < history.size() && i < 5; ++i) {
            const TPlayedTrack& p = history[i];
            if (p.Title.trimmed().isEmpty()) continue;
            lines << QStringLiteral("(%1) %2").arg(LongTimeText(QDateTimeFromDays(p.TS).time()), p.Title);
        }
        hint = lines.isEmpty() ? previous : lines.join(QStringLiteral("\r\n")).trimmed();
    }
    FHost.SetLastPlayedBar(previous, hint);
    FHost.SetNowPlayingBarTitle(
        value, value + QStringLiteral(" \r\n\r\n> right-click: seek \r\n> middle-click: switch mode"));
    FHost.UpdateTrayHint();
    UpdateNextTrackDisplay();
    const QString empty = SettingsModuleReady() ? QString(PlayerIni().StrNowPlayingEmpty) : QString();
    if (value == empty) {
        TPlaylistEntry e = EmptyPlaylistEntry();
        e.filename = empty;
        TitleOutputs().ExportNowPlaying(e, nullptr, 1);
    }
}

// ---------------------------------------------------------------- tag write-back

TSetTagInfoThrd::TSetTagInfoThrd(const QString& FN, int32_t PlayCount, const QString& LastPlayed)
    : TThread("SetTagInfo"), FFN(FN), FPlayCount(PlayCount), FLastPlayed(LastPlayed) {}

void TSetTagInfoThrd::Execute() {
    try {
        SaveTrackPlayed(FFN, FPlayCount, FLastPlayed);
    } catch (const std::exception& e) {
        // A failed write is reported and does not end the method, so the main window still gets
        // its message.
        ReportError(QString::fromUtf8(e.what()));
    }
    // The main window may be gone by then: the controller that exists then is asked.
    QueueInMainThread([] {
        if (TPlaylist* pl = PlaylistController())
            if (pl->Host()) pl->Host()->PostMessage(WM_PLAYING_ITEM_INFO, 1, 0);
    });
}

void StartSetTagInfo(const QString& FN, int32_t PlayCount, const QString& LastPlayed) {
    auto* t = new TSetTagInfoThrd(FN, PlayCount, LastPlayed); // frees itself when done
    // Has to be set before Start, since the thread may finish at once; after Start the pointer
    // must not be used again.
    t->FreeOnTerminate = true;
    t->Start();
}

} // namespace kx
