/*
 * Implements the shared controller's work on lists and rows: inserting rows, announcing changes,
 * tracking scheduled rows and filling in track information. Changes to the playing list end in
 * PlaylistChanged, which repaints, purges the playback queue through UpdateNum, raises the change
 * counter and calls the listener. CheckScheduledItems uses that counter to tell whether its cached
 * flags still hold. Row information is filled separately, by a free function that reaches the host
 * through the registered controller and uses each row's CheckedIntro flag to avoid repeated work.
 */
#include "playout/ov_playlist.h"

#include "foundation/ov_classify.h"
#include "foundation/ov_macros.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "library/TrackList.h"
#include "playout/ov_playbackqueue.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_tokens.h"

#include <algorithm>
#include <map>

namespace kx {

namespace {
TPlaylist* gController = nullptr;
} // namespace

TPlaylist* PlaylistController() {
    return gController;
}

int GetListItemFileType(const TVirtualItem& item) {
    const TVirtualItem& r = item;
    return DetectFileType(r.SubItems[5], r.SubItems[1], r.Identifier);
}

// All four timers are created stopped. The last lines register this object as the process-wide
// controller and as the source of the next title and of the playlist tabs; both callbacks capture
// this, so the destructor has to withdraw them.
TPlaylist::TPlaylist(IPlaylistHost* host) : FHost(host) {
    FSliderTimer = std::make_unique<TTimer>(kSliderTickMs, false);
    FSliderTimer->OnTimer = [this] { SliderTimerTimer(); };
    FEncoderTitleUpdateTimer = std::make_unique<TTimer>(1000, false);
    FVTBedControlTimer = std::make_unique<TTimer>(100, false);
    FVTBedControlTimer->OnTimer = [this] { VTBedControlTimerTimer(); };
    FCastTitleUpdateTimer = std::make_unique<TTimer>(5000, false);
    FCastTitleUpdateTimer->SetOneShot(true);
    gController = this;
    SetNextSongProvider([this] { return NextTrackTitle(); });
    TPlaybackQueue::PlaylistLists = [this] { return PlaylistLists(); };
}

TPlaylist::~TPlaylist() {
    // A newer controller keeps its registrations.
    if (gController != this) return;
    TPlaybackQueue::PlaylistLists = nullptr;
    SetNextSongProvider({});
    gController = nullptr;
}

IPlayoutStreams* TPlaylist::Streams() const {
    return FHost ? FHost->Streams() : nullptr;
}

// ---------------------------------------------------------------- lists

int TPlaylist::PlaylistTabCount() const {
    if (!FHost) return 0;
    // The profile and the window can disagree on the number of tabs. With 5 profile tabs and 3
    // pages the result is 3, so an index below it is valid for both.
    return std::min(Profile().PlaylistTabs->Count(), FHost->PageCount());
}

bool TPlaylist::IsPlaylistTab(int I) const {
    // Without a host the tab count is 0, so this range check also protects the FHost access below.
    if (I < 0 || I >= PlaylistTabCount()) return false;
    return Profile().PlaylistTabs->GetItem(I).TabType() == 0 && FHost->PageList(I) != nullptr;
}

TKxListModel* TPlaylist::GetPlaylist(int I) const {
    // The range here is that of all pages, so unlike IsPlaylistTab this also returns lists of tabs
    // that are not playlists.
    if (!FHost || I < 0 || I >= FHost->PageCount()) return nullptr;
    return FHost->PageList(I);
}

int TPlaylist::GetMasterPlaylistIdx() const {
    if (!FHost || !FLVM) return -1;
    for (int i = 0; i < FHost->PageCount(); ++i)
        if (FHost->PageList(i) == FLVM) return i;
    return -1;
}

std::vector<TKxListModel*> TPlaylist::PlaylistLists() const {
    std::vector<TKxListModel*> lists;
    for (int i = 0; i < PlaylistTabCount(); ++i)
        if (IsPlaylistTab(i)) lists.push_back(GetPlaylist(i));
    return lists;
}

// ---------------------------------------------------------------- adding rows

void TPlaylist::AddFile(const QString& FN, const TAddFileParams& P) {
    if (!P.LV) return;
    TPlaylistEntry entry;
    entry.filename = FN;
    TVirtualItem row;
    FillListItemFromEntry(entry, row, fiNoMeasure);
    // The caller's values are written after the entry has filled the row, so they win. An image of
    // 0 stands for the normal one.
    row.ImageIndex = P.ImageIndex == 0 ? kImageNormal : P.ImageIndex;
    row.CueIn = -1;
    row.CueOut = -1;
    row.Expires = P.Expires;
    row.PlayOnExpire = P.PlayOnExpire;
    row.BroadcastTitle = P.OverrideTitle;
    row.DTMFExit = P.DTMFExit;
    row.EventObj = P.EventObj;
    row.EventId = P.EventId;
    if (AddMode == -1) {
        P.LV->_insert(P.LV->Count(), row);
    } else {
        P.LV->_insert(std::clamp(AddMode, 0, P.LV->Count()), row);
        // The cursor moves on so that a series keeps its order: starting at 3, three files land at
        // 3, 4 and 5, and AddMode ends at 6.
        ++AddMode;
    }
    if (!P.SkipChangeEvent) PlaylistChanged();
}

void TPlaylist::AddFile(const QString& FN, int ImageIndex, TKxListModel* Lst, bool SkipChangeEvent) {
    TAddFileParams p;
    InitAddFileParams(p);
    // A null list means the shown one; if there is none either, the other overload returns without
    // adding.
    p.LV = Lst ? Lst : FLV;
    p.ImageIndex = ImageIndex;
    p.SkipChangeEvent = SkipChangeEvent;
    AddFile(FN, p);
}

void TPlaylist::InsertAfterSelected(const QString& FN, bool SkipChangeEvent) {
    if (!FLV) return;
    FLV->SaveScrollPos();
    const int sel = FLV->FirstSelected();
    // With row 2 of 5 selected the new row goes to 3. AddMode is left at 4 afterwards, so further
    // adds continue below it and SetInsertedTrackBroadcastTitle can find the row.
    AddMode = sel >= 0 ? std::min(sel + 1, FLV->Count()) : -1;
    // The position is saved because AddFile advances AddMode.
    const int idx = AddMode;
    AddFile(FN, 0, nullptr, false);
    UpdateOutTime();
    UpdateStartTimeForTemp();
    if (sel >= 0 && idx >= 0 && idx < FLV->Count()) {
        FLV->ClearSelectionFast();
        FLV->SetSelected(idx, true);
    }
    FLV->UpdateMarkedIndexes();
    UpdateNum(0);
    FLV->RestoreScrollPos();
    FHost->RepaintList(FLV);
    if (!SkipChangeEvent) PlaylistChanged();
}

void TPlaylist::SetInsertedTrackBroadcastTitle(const QString& T) {
    if (T.isEmpty() || !FLV) return;
    // Finds the row added last: the final one when appending, else the one just before the cursor.
    // An empty list gives -1 and is rejected below.
    const int idx = AddMode == -1 ? FLV->Count() - 1 : AddMode - 1;
    if (idx < 0 || idx >= FLV->Count()) return;
    TVirtualItem& row = *FLV->_items[idx];
    const QString text = std::as_const(row).SubItems[5];
    if (IsPauseEntry(text) || IsURL(text) || IsLineInEntry(text) || IsTeaserEntry(text))
        row.BroadcastTitle = T;
}

// ---------------------------------------------------------------- change notification

void TPlaylist::PlaylistChanged() {
    if (FHost && FLVM) FHost->RepaintList(FLVM);
    UpdateNum(0);
    // The counter is raised before the listener runs, so a listener calling CheckScheduledItems
    // gets a new scan instead of the old flags.
    ++FPlaylistLastChanged;
    if (OnPlaylistChanged) OnPlaylistChanged();
}

void TPlaylist::UpdateNum(TUpdateNumFlags Flags) {
    // The queue is purged before the statistics listener is called, so that listener sees no
    // entries of deleted rows.
    TPlaybackQueue::Update();
    FUpdateStats.Start = 0;
    if (!(Flags & unfNoSetEvent) && FHost) FHost->WakeInfoReader();
    if (OnUpdateStats) OnUpdateStats(Flags);
}

void TPlaylist::ClearPlaylistWindow(TKxListModel* ALV) {
    if (!ALV) return;
    // The rows go first, so that the change notification (and the queue's
    // clean-up in it) sees the list as it now is.
    ALV->_ClearList();
    if (ALV == FLVM) {
        // An index into the old rows means nothing now. For example 3 becomes -2, while -1 stays
        // -1, so the two cases remain distinguishable.
        if (FLastPlayedTrackIdx != -1) FLastPlayedTrackIdx = -2;
        PlaylistChanged();
    } else {
        // The change counter stays as it is here, since the cached schedule flags describe the
        // playing list only. The queue may still hold rows of this list.
        TPlaybackQueue::Update();
    }
}

void TPlaylist::CenterPlaylistView() {
    if (FLVM && Profile().CenterList() && FLVM->FMarked >= 0 && FLVM->FMarked < FLVM->Count())
        FLVM->ScrollToItem(FLVM->FMarked);
}

// ---------------------------------------------------------------- scheduled rows

bool TPlaylist::CheckScheduledItems() {
    if (!FLVM) return false;
    // The counter starts at 1 and only grows, so a TS of 0 never matches and forces a scan.
    if (FScheduleCheckData.TS == FPlaylistLastChanged) return FScheduleCheckData.HasScheduledTracks;
    ++FScheduleCheckScans;
    FScheduleCheckData.HasScheduledTracks = false;
    FScheduleCheckData.HasExpirationTracks = false;
    for (const PVItem row : FLVM->_items.Raw()) {
        if (row->ImageIndex == kImageScheduled) FScheduleCheckData.HasScheduledTracks = true;
        if (row->Expires != 0) FScheduleCheckData.HasExpirationTracks = true;
        // Both flags are settled, so later rows cannot change the result.
        if (FScheduleCheckData.HasScheduledTracks && FScheduleCheckData.HasExpirationTracks) break;
    }
    FScheduleCheckData.TS = FPlaylistLastChanged;
    return FScheduleCheckData.HasScheduledTracks;
}

void TPlaylist::RemoveScheduledRow(int i, int& removed, int& result) {
    // The mark is read before the row is deleted. If two rows were removed earlier and this one is
    // marked, the result becomes 2.
    if (FLVM->_items[i]->Mark1) result = removed;
    // Keeps the last played index in step: with index 5, removing row 3 gives 4, and removing row
    // 5 itself gives 4, the row before it. Negative values are left alone because i is never below
    // 0.
    if (FLastPlayedTrackIdx >= i) --FLastPlayedTrackIdx;
    FLVM->_delete(i, true);
    ++removed;
}

int TPlaylist::ClearScheduledItems(TScheduledTrackType T) {
    if (!FLVM) return 0;
    int removed = 0;
    int result = 0;
    FLVM->Lock();
    try {
        auto scheduled = [](const TVirtualItem* r) {
            return r->ImageIndex == kImageScheduled || r->ImageIndex == kImagePlayedScheduled;
        };
        if (T == stAll) {
            for (int i = 0; i < FLVM->Count();) {
                // After a removal the next row has moved to i, so i advances only when a row
                // stays.
                if (scheduled(FLVM->_items[i]))
                    RemoveScheduledRow(i, removed, result);
                else
                    ++i;
            }
        } else if (T == stPlayed) {
            // Per event: true while every row of it seen so far has been
            // played and none is playing or waiting.
            std::map<int32_t, bool> allPlayed;
            // A separate pass comes first, because a waiting row may stand below played rows of
            // the same event and must keep them all.
            for (const PVItem r : FLVM->_items.Raw()) {
                auto it = allPlayed.find(r->EventId);
                // Once false, an event stays false: images 25, 24, 25 give true, then false, and
                // the last row cannot turn it back.
                if (it != allPlayed.end() && !it->second) continue;
                if (r->ImageIndex == kImagePlayedScheduled && !r->Mark1)
                    allPlayed[r->EventId] = true;
                else if (r->ImageIndex == kImagePlayedScheduled || r->ImageIndex == kImageScheduled)
                    allPlayed[r->EventId] = false;
            }
            for (int i = 0; i < FLVM->Count();) {
                const PVItem r = FLVM->_items[i];
                const auto it = allPlayed.find(r->EventId);
                if (r->ImageIndex == kImagePlayedScheduled && it != allPlayed.end() && it->second)
                    RemoveScheduledRow(i, removed, result);
                else
                    ++i;
            }
        }
        FLVM->UpdateMarkedIndexes();
    } catch (...) {
        FLVM->Unlock();
        throw;
    }
    FLVM->Unlock();
    // Listeners are told once for the whole batch, after the list is unlocked, and not at all when
    // nothing was removed.
    if (removed > 0) {
        PlaylistChanged();
        CenterPlaylistView();
    }
    return result;
}

void TPlaylist::ResetExpiresMark(int Start) {
    if (!FLVM || Start < 0 || Start >= FLVM->Count()) return;
    const double expires = FLVM->_items[Start]->Expires;
    if (expires <= 0) return;
    // Clears only the unbroken run that shares the first row's value, which was copied before the
    // loop overwrites it. Values 10, 10, 12, 10 from row 0 become 0, 0, 12, 10.
    for (int i = Start; i < FLVM->Count() && FLVM->_items[i]->Expires == expires; ++i)
        FLVM->_items[i]->Expires = 0;
}

// ---------------------------------------------------------------- row information

void TPlaylist::UpdateTrackByFN(const QString& AFN) {
    // Only the flag is cleared here; FillPlaylistItemInfo skips a row while it is set, so clearing
    // it lets the next fill read the track again.
    if (FLV) {
        // Paths are case-sensitive here: the same file has one spelling.
        for (const PVItem row : FLV->_items.Raw())
            if (std::as_const(*row).SubItems[5] == AFN) row->CheckedIntro = false;
    }
    if (FHost) {
        FHost->WakeInfoReader();
        FHost->PostMessage(WM_FILE_INFO_UPDATE, -1, 0);
    }
}

int FillPlaylistItemInfo(PVItem Item, const QString& TitleFormat, bool UseCurrent, const QString& FileName) {
    if (!Item || Item->CheckedIntro) return 0;
    TPlaylist* pl = PlaylistController();
    IPlaylistHost* host = pl ? pl->Host() : nullptr;
    QString f = std::as_const(*Item).SubItems[5];
    // Set before the slow reading starts, so a later call for this row returns at once. The branch
    // that waits for the track-list thread clears it again.
    Item->CheckedIntro = true;
    if (HasTrackListOptions(f)) {
        if (UseCurrent) {
            // The stream is asked only on the main thread and when no name was passed; otherwise
            // the caller's FileName is used as it is.
            if (host && host->InMainThread() && FileName.isEmpty()) {
                TPlayoutStreamInfo info;
                if (host->Streams() && host->Streams()->Info(0, info)) f = info.FileName;
            } else {
                f = FileName;
            }
        } else if (TTrackListBase::TrackSelected(f)) {
            f = TTrackList::GetNextTrack(f, false, true);
        } else {
            // The track is not chosen yet, so the choice goes to the track-list thread and the row
            // stays unfilled. The callback looks the controller up again when it runs, as the one
            // known now may be gone by then.
            TTrackList::GetNextTrackThrd(
                [] {
                    if (TPlaylist* p = PlaylistController(); p && p->Host())
                        p->Host()->PostMessage(WM_TRACKLIST_READY, 0, 0);
                },
                f, false, true);
            Item->CheckedIntro = false;
            return 0;
        }
    }
    TPlaylistEntry e;
    e.filename = f;
    if (host) {
        host->ReadTrackInfo(f, e, 1);
        e.time = host->FileDuration(f);
    }
    FillListItemFromEntry(e, *Item, fiKeepTitleColumns);
    Item->SubItems[1] = GetEntryTitle(e, TitleFormat);
    // Cues set on the row win over the stored ones (0 and below: not set).
    if (Item->CueIn > 0) e.CueIn = Item->CueIn;
    if (Item->CueOut > 0) e.CueOut = Item->CueOut;
    int64_t len = e.time;
    if (len == 0) {
        // Not measured: the length the row came with, else unknown for a file
        // that could not be read (negative: no "0:00" that the sums would
        // take for a real length); special items have no length of their own.
        const int stored = MinSecToSeconds(std::as_const(*Item).SubItems[4], -1);
        // A stored text of 3:20 gives 200 seconds, hence 200000 ms.
        len = stored >= 0 ? int64_t(stored) * 1000 : (IsSpecialItem(f) ? 0 : -1);
    }
    if (e.CueOut > 0) len = e.CueOut;
    // With cues at 5000 and 180000 the length is 175000; with only the first cue, a track of
    // 200000 gives 195000. An unknown length of -1 is not reduced, and its column is left blank.
    if (len > 0 && e.CueIn > 0) len -= e.CueIn;
    Item->Duration = len;
    Item->SubItems[4] = len >= 0 ? FormatMinSec(int32_t(len)) : QString();
    Item->SubItems[6] = e.BPM;
    Item->SubItems[7] = QString::number(e.Rating);
    Item->SubItems[8] = QString::number(e.PlayCount);
    Item->Identifier = e.Identifier;
    return 2;
}

} // namespace kx
