// The play-next engine: construction, messages, transport toggles and the
// upkeep of played rows and displays.
#include "playout/ov_playout.h"

#include "foundation/ov_entryrows.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "library/PlayedTracks.h"
#include "playout/ov_playbackqueue.h"
#include "playout/ov_streamview.h"
#include "playout/ov_titles.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_threads.h"
#include "toolkit/kx_tokens.h"

#include <algorithm>
#include <stdexcept>

namespace kx {

// Sets up the stream stack and timers of the play-next engine, and turns operator actions, posted
// messages and toggle changes into calls on the playlist, the stack and the host. An action first
// settles Repeat and the intro countdown, fades what sounds and then calls PlayTrack. Posted
// messages come back through HandleMessage, where a deferred start only arms a one-shot timer. The
// toggles live in flags here and reach the playlist controller as copies in its PlaybackOptions.
// Settings are touched only once their module is ready.
TPlayoutEngine::TPlayoutEngine(TPlaylist& playlist, const TPlayoutServices& services)
    : FPL(playlist), FSvc(services), FHost(*services.Host) {
    if (!services.Host) throw std::invalid_argument("TPlayoutEngine needs a host");
    FStack = std::make_unique<TStreamStack>(this);
    FStreamsView = std::make_unique<TStreamStackView>(FStack.get());

    // The timer is one-shot and starts idle, so each WM_START_NEXT_TIMER arms it for a single
    // call.
    FNT = std::make_unique<TTimer>(50, false);
    FNT->SetOneShot(true);
    FNT->OnTimer = [this] { tmrNTTimer(); };
    FVTMusicAtt = std::make_unique<TTimer>(1000, false);
    FVTMusicAtt->SetOneShot(true);
    FVTMusicAtt->OnTimer = [this] { tmrVTMusicAttTimer(); };
    FStartTime = std::make_unique<TTimer>(1000, false);
    FStartTime->OnTimer = [this] { tmrStartTimeTimer(); };
    FFlash = std::make_unique<TTimer>(400, false);
    FFlash->OnTimer = [this] { TrackEndFlashTmrTimer(); };
    FDisplay = std::make_unique<TTimer>(1000, false);
    FDisplay->OnTimer = [this] {
        DisplayTick();
        // Runs after DisplayTick so that the pace of the next tick is chosen from the state this
        // tick left behind.
        FollowDisplay();
    };
    FDisplay->Start();

    // Hands out raw pointers to the stack and the host; the destructor must withdraw them.
    InstallTitlePublishing(FPL, FStack.get(), &FHost);
    if (SettingsModuleReady()) {
        FBreakOneTrack = Profile().Break1;
        if (Profile().ContinuousStartTime) FStartTime->Start();
    }
}

TPlayoutEngine::~TPlayoutEngine() {
    // The timers go first because their callbacks capture this and work on the stack released
    // further down.
    FDisplay.reset();
    FNT.reset();
    FVTMusicAtt.reset();
    FStartTime.reset();
    FFlash.reset();
    // Withdraws the stack pointer while the stack still exists; after the resets below it would
    // dangle.
    InstallTitlePublishing(FPL, nullptr, nullptr);
    FStreamsView.reset();
    FStack.reset();
}

IPlayoutStreams& TPlayoutEngine::Streams() {
    return *FStreamsView;
}

TAudioEngine* TPlayoutEngine::Newest() const {
    return FStack->A();
}

bool TPlayoutEngine::InMainStack(TAudioEngine* e) const {
    // The pointer is only compared, never dereferenced, so e need not point to a living source.
    for (int i = 0; i < FStack->Count(); ++i)
        if (FStack->GetChan(i) == e) return true;
    return false;
}

void TPlayoutEngine::Post(uint32_t msg, intptr_t wParam, intptr_t lParam) {
    if (IPlaylistHost* h = FPL.Host()) h->PostMessage(msg, wParam, lParam);
}

bool TPlayoutEngine::HandleMessage(uint32_t msg, intptr_t wParam, intptr_t lParam) {
    (void)lParam;
    switch (msg) {
    case WM_START_NEXT_TIMER:
        FNT->SetEnabled(true);
        return true;
    case WM_SAVE_PLAYED_TRACKS:
        SavePlayedTracks();
        return true;
    case WM_NEXT_TRACK_CHANGED:
    case WM_TRACKLIST_READY:
        UpdateNextTrackDisplay();
        if (msg == WM_TRACKLIST_READY) FPL.UpdateNum(0);
        return true;
    case WM_PLAYING_ITEM_INFO: {
        TKxListModel* lvm = FPL.LVM();
        // The message was queued, so the marked row may be gone by now; it still counts as
        // handled.
        if (!lvm || lvm->FMarked < 0 || lvm->FMarked >= lvm->Count()) return true;
        PVItem row = lvm->_items.Get(lvm->FMarked);
        // Rows without track options are read again only when wParam is 1. CheckedIntro is cleared
        // first, as a set flag marks the row as already filled.
        if (HasTrackListOptions(row->SubItems[5]) || wParam == 1) {
            row->CheckedIntro = false;
            FHost.UpdatePlaylistItemInfo(lvm->FMarked, lvm);
        }
        return true;
    }
    case WM_SAVE_RESUME_STATE:
        FHost.SaveResumeState(false);
        return true;
    case WM_FILE_INFO_UPDATE:
        FHost.ShowTrackInfo(int(wParam));
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- actions

void TPlayoutEngine::ActionPlay() {
    TKxListModel* lvm = FPL.LVM();
    if (!lvm || lvm->Count() == 0) return;
    // Repeat must be off before PlayTrack chooses a row. Releasing it leaves Break as it was.
    if (DisableRepeatOnNext) SetRepeat(false);
    SetIntroTag(0);
    FStack->FadeOut();
    const int sel = lvm->FirstSelected();
    // PlayTrack(0) plays the pushed row, so this must be set before the call; with no selection
    // the first row is taken.
    FPL.PushNextTrack = sel >= 0 ? sel : 0;
    PlayTrack(0);
}

bool TPlayoutEngine::ActionPlayFrom(int64_t posMs) {
    // A negative position becomes 0, because -1 in FStartAt means that no position is waiting.
    FStartAt = std::max<int64_t>(posMs, 0);
    ActionPlay();
    // A value below 0 now means that the started source used the position. With posMs 5000 and an
    // empty list, ActionPlay returns early, FStartAt is still 5000 and the result is false.
    const bool taken = FStartAt < 0;
    // Drops an unused position, which would otherwise move some later track.
    FStartAt = -1;
    return taken;
}

void TPlayoutEngine::ActionNext() {
    if (DisableRepeatOnNext) SetRepeat(false);
    SetIntroTag(0);
    if (TAudioEngine* a = Newest()) a->FadeOut();
    PlayTrack(1);
}

void TPlayoutEngine::ActionPrev() {
    // "Turn Repeat off after Next" leaves Repeat alone on Previous.
    SetIntroTag(0);
    if (TAudioEngine* a = Newest()) a->FadeOut();
    PlayTrack(-1);
}

void TPlayoutEngine::ActionStop(bool doubleClick) {
    if (doubleClick) {
        FPL.StopFlag = true;
        FStopTag = 1;
    }
    StopPlayout(-1);
}

// ---------------------------------------------------------------- transport

void TPlayoutEngine::SyncPlaybackOptions() {
    // The controller has its own copy of the four flags, so every change of a flag has to end
    // here.
    FPL.PlaybackOptions.RepeatTrack = FRepeat;
    FPL.PlaybackOptions.Shuffle = FShuffle;
    FPL.PlaybackOptions.RepeatList = FRepeatList;
    FPL.PlaybackOptions.Break = FBreak;
    if (OnOptionsChanged) OnOptionsChanged();
}

// Pressing a toggle releases its partner (Repeat and Break, Shuffle and
// Repeat list exclude each other).
void TPlayoutEngine::SetToggle(bool& toggle, bool& partner, bool down) {
    toggle = down;
    // Only pressing releases the partner: with Repeat on, SetBreak(true) turns Repeat off, and a
    // later SetBreak(false) leaves both off.
    if (down) partner = false;
    SyncPlaybackOptions();
}

void TPlayoutEngine::SetRepeat(bool down) {
    SetToggle(FRepeat, FBreak, down);
}

void TPlayoutEngine::SetBreak(bool down) {
    SetToggle(FBreak, FRepeat, down);
}

void TPlayoutEngine::SetShuffle(bool down) {
    SetToggle(FShuffle, FRepeatList, down);
}

void TPlayoutEngine::SetRepeatList(bool down) {
    SetToggle(FRepeatList, FShuffle, down);
}

// A click flips the toggle and releases its partner whatever the new state
// is, refreshes the next-track display and logs "<hint>: <on/off>".
void TPlayoutEngine::ClickToggle(bool& toggle, bool& partner, const QString& hint) {
    toggle = !toggle;
    partner = false;
    SyncPlaybackOptions();
    // Comes after the sync, so the display is refreshed with the new options already in the
    // playlist.
    UpdateNextTrackDisplay();
    AddLogEntry(hint + QStringLiteral(": ") + FHost.OnOffText(toggle), lkNone);
}

void TPlayoutEngine::ClickRepeat() {
    ClickToggle(FRepeat, FBreak, QStringLiteral("Repeat"));
}

void TPlayoutEngine::ClickBreak() {
    ClickToggle(FBreak, FRepeat, QStringLiteral("Break"));
}

void TPlayoutEngine::ClickShuffle() {
    ClickToggle(FShuffle, FRepeatList, QStringLiteral("Shuffle"));
}

void TPlayoutEngine::ClickRepeatList() {
    ClickToggle(FRepeatList, FShuffle, QStringLiteral("Repeat list"));
}

void TPlayoutEngine::SetBreakOneTrack(bool checked) {
    FBreakOneTrack = checked;
    if (SettingsModuleReady()) Profile().Break1 = checked;
    // Called directly, since the one-track option is not part of PlaybackOptions and needs no
    // sync.
    if (OnOptionsChanged) OnOptionsChanged();
}

// ---------------------------------------------------------------- played rows

void TPlayoutEngine::DeletePlayedItem(TKxListModel* lv, int index) {
    if (!lv || index < 0) return;
    lv->Lock();
    try {
        // The upper bound is checked under the lock; an index past the end deletes nothing.
        if (index < lv->Count()) {
            // The model keeps the selection with its rows, so the rows
            // selected below the deleted one stay selected.
            lv->_delete(index);
            FPL.UpdateNum(0);
            FPL.UpdateOutTime();
            UpdateNextTrackDisplay();
            // The tag is a row index and the rows below have moved up: after deleting row 2, a tag
            // of 5 would name the former row 6. With -1, LastPlayedClick selects nothing.
            FLastPlayedTag = -1;
        }
    } catch (const std::exception& e) {
        AddLogEntry(
            QStringLiteral("Error deleting track: %1 (idx=%2)").arg(QString::fromUtf8(e.what())).arg(index),
            lkError);
    }
    // Reached after a caught exception too, so a failed deletion does not leave the list locked.
    lv->Unlock();
}

void TPlayoutEngine::ClearNowPlaying() {
    const QString empty = SettingsModuleReady() ? QString(PlayerIni().StrNowPlayingEmpty) : QString();
    SetNowPlayingTitle(empty);
    FHost.ClearNowPlayingBar();
    UpdateNextTrackDisplay();
    // While the relay is connected, the broadcast title is left alone.
    if (!TitleOutputs().IsRelayConnected()) TitleOutputs().SetBroadcastTitle(empty, nullptr);
}

void TPlayoutEngine::tmrStartTimeTimer() {
    TKxListModel* lvm = FPL.LVM();
    TKxListModel* target = FPL.LV();
    if (!target) return;
    // Once the shown list is the one playing and has a marked row, its start times are no longer
    // recalculated from the clock.
    if (target == lvm && FPL.IsPlaylistPlaying() && lvm->FMarked >= 0) return;
    for (int i = 0; i < target->Count(); ++i) {
        PVItem row = target->_items.Get(i);
        // Every row is cleared because the calculation below is started at the selected row: if
        // the selection moves from row 0 to row 3, rows 0 to 2 must not keep old times.
        row->Mark3 = false;
        row->SubItems[0].clear();
        row->TempStartTime = 0;
    }
    const int sel = target->FirstSelected();
    FPL.CalculateOutTime(target, sel >= 0 ? sel : 0, 0, false, 0);
}

void TPlayoutEngine::SetContinuousStartTime(bool on) {
    FStartTime->SetEnabled(on);
    // The constructor reads this value back to decide whether the timer starts.
    if (SettingsModuleReady()) Profile().ContinuousStartTime = on;
}

void TPlayoutEngine::SetTrackEndFlash(bool enabled) {
    // The window's clock may repeat the same state; returning here keeps a running flash in its
    // rhythm.
    if (enabled == FFlash->Enabled()) return;
    FFlash->SetEnabled(enabled);
    if (enabled) return;
    FFlashTag = 0;
    FHost.SetRemainingTimeFlash(false);
}

void TPlayoutEngine::TrackEndFlashTmrTimer() {
    // Phase 1 passes false and phase 0 passes true: from phase 0, the first tick at 400 ms passes
    // false and the second at 800 ms passes true.
    FFlashTag = FFlashTag == 0 ? 1 : 0;
    FHost.SetRemainingTimeFlash(FFlashTag == 0);
}

void TPlayoutEngine::LastPlayedClick() {
    if (FPrevItemTabIdx != -1) FHost.ShowPlaylistTab(FPrevItemTabIdx);
    TKxListModel* lvm = FPL.LVM();
    // The list may have shrunk since the tag was stored, so both ends are checked; the tab has
    // been shown by then.
    if (!lvm || FLastPlayedTag < 0 || FLastPlayedTag >= lvm->Count()) return;
    lvm->ClearSelectionFast();
    lvm->SelectOnly(FLastPlayedTag);
    lvm->ScrollToItem(FLastPlayedTag);
}

void TPlayoutEngine::NextTrackClick() {
    const int tab = FPL.GetNextPlaylistIdx();
    if (tab != -1) {
        // If the tab of the next track is no playlist tab, nothing is shown or selected.
        if (!FPL.IsPlaylistTab(tab)) return;
        FHost.ShowPlaylistTab(tab);
    }
    // A tab of -1 means no other tab was named, so NextTrackIdx is looked up in the list on show.
    TKxListModel* lv = tab != -1 ? FPL.GetPlaylist(tab) : FPL.LV();
    if (!lv || FPL.NextTrackIdx < 0 || FPL.NextTrackIdx >= lv->Count()) return;
    lv->ClearSelectionFast();
    lv->SelectOnly(FPL.NextTrackIdx);
    lv->ScrollToItem(FPL.NextTrackIdx);
}

} // namespace kx
