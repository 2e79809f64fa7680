// Next-item selection of the playlist controller: which row plays next
// (pushed row, repeat, selection, playback queue, shuffle with waiting
// scheduled rows, sequential order, wrap), the next title and the upcoming
// rows.

#include "foundation/ov_classify.h"
#include "foundation/ov_commands.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_shuffle.h"
#include "library/TrackList.h"
#include "playout/ov_playbackqueue.h"
#include "playout/ov_playlist.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_tokens.h"

#include <algorithm>

namespace kx {

namespace {

bool IsRow(const TKxListModel* lv, int index) {
    return lv && index >= 0 && index < lv->Count();
}

// An FMarked left outside the list, for example 12 with 10 rows, counts as no marked row, so
// callers can index _items with any result but -1.
int MarkedRow(const TKxListModel* lv) {
    return lv && IsRow(lv, lv->FMarked) ? lv->FMarked : -1;
}

// Asks the track-list thread to choose a track for a source; the main window
// renumbers and refreshes the next-track display when it has.
void ChooseTrackInBackground(const QString& source) {
    TTrackList::GetNextTrackThrd(
        [] {
            // The controller is looked up when the callback runs instead of being captured, so a
            // controller or host that is gone by then is skipped.
            if (TPlaylist* p = PlaylistController(); p && p->Host())
                p->Host()->PostMessage(WM_TRACKLIST_READY, 0, 0);
        },
        source, false, true);
}

} // namespace

// The list is dropped here, yet a queue row can belong to another tab than FLVM; a caller that
// must index the row needs the overload that returns the list.
int TPlaylist::GetNextTrackIndex(int delta, bool NoChangeRnd) {
    TKxListModel* list = nullptr;
    return NextIndex(delta, NoChangeRnd, list);
}

int TPlaylist::GetNextTrackIndex(int delta, bool NoChangeRnd, TKxListModel*& list, bool& fromQueue) {
    // NextIndex only ever writes true, so the flag has to start as false.
    fromQueue = false;
    return NextIndex(delta, NoChangeRnd, list, &fromQueue);
}

// Delta 0 picks the row to start now; other values look from the marked row. NoChangeRnd makes it
// a peek that leaves the queue head in place. The result is an index into list, -1 for no row, or
// -2 when shuffle cannot name the next row yet.
int TPlaylist::NextIndex(int delta, bool NoChangeRnd, TKxListModel*& list, bool* fromQueue) {
    list = FLVM;
    if (delta == 0) {
        int r;
        if (PushNextTrack != -1) {
            // A pushed row counts once and is cleared even when NoChangeRnd is set.
            r = PushNextTrack;
            PushNextTrack = -1;
        } else if (PlaybackOptions.RepeatTrack && MarkedRow(FLVM) != -1) {
            r = FLVM->FMarked;
        } else {
            r = FLVM && FLVM->GetSelCount() > 0 ? FLVM->FirstSelected() : -1;
        }
        // A row picked directly also leaves the queue, otherwise it would come up a second time
        // from there.
        if (IsRow(FLVM, r) && TPlaybackQueue::Queued(FLVM, FLVM->_items[r]))
            TPlaybackQueue::Delete(FLVM, FLVM->_items[r]);
        return r;
    }

    const int m = MarkedRow(FLVM);
    const int c = FLVM ? FLVM->Count() : 0;

    // The queue head decides when its row is still in one of the playlist
    // tabs; a stale head is dropped by a real advance and ignored by a peek.
    const TPlaybackQueue::TQueueItem head = TPlaybackQueue::Get(!NoChangeRnd);
    if (head.LV) {
        for (int i = 0; i < PlaylistTabCount(); ++i) {
            // The list pointer is compared with the open tabs before it is followed, and the item
            // is looked up in that list before its text is read.
            if (!IsPlaylistTab(i) || GetPlaylist(i) != head.LV) continue;
            const int idx = head.LV->_items.IndexOf(head.Item);
            if (idx != -1 && std::as_const(*head.Item).SubItems[5] == head.ItemText) {
                list = head.LV;
                if (fromQueue) *fromQueue = true;
                return idx;
            }
        }
    }
    const bool markedPlayedScheduled = m != -1 && FLVM->_items[m]->ImageIndex == kImagePlayedScheduled;

    // Shuffle, except that waiting scheduled rows right after the playing row
    // play in list order.
    const bool nextWaitsScheduled =
        m != -1 && m + delta >= 0 && m + delta < c && FLVM->_items[m + delta]->ImageIndex == kImageScheduled;
    if (PlaybackOptions.Shuffle && c > 0 && !nextWaitsScheduled) {
        // GetNextTrackTitle answers -2 with the saved title; this happens only in a peek one row
        // ahead.
        if (!CheckScheduledItems() && markedPlayedScheduled && NoChangeRnd && delta == 1) return -2;
        // Shuffle numbers serve as row indices, so the sequence must cover exactly the current row
        // count.
        if (c != TShuffle::GetCount()) TShuffle::Init(c);
        return delta < 0 ? TShuffle::Prv() : TShuffle::GetNum(NoChangeRnd);
    }

    if (m != -1 && m + delta >= 0 && m + delta < c) return m + delta;

    if (PlaybackOptions.RepeatList && c > 0) {
        // Only the step just past the end wraps: with 10 rows and row 9 marked, delta 1 gives 0,
        // while delta 2 gives -1.
        if (m + delta == c) return 0;
        if (m != -1) return -1;
        return IsRow(FLVM, FLastPlayedTrackIdx) ? FLastPlayedTrackIdx : 0;
    }
    if (FLastPlayedTrackIdx == -1 || m != -1) return -1;
    // With no marked row, -2 means start at the top, and -1 was already turned away above.
    const int candidate = FLastPlayedTrackIdx == -2 ? 0 : FLastPlayedTrackIdx;
    return IsRow(FLVM, candidate) ? candidate : -1;
}

int TPlaylist::GetNextPlaylistIdx() const {
    int result = -1;
    const TPlaybackQueue::TQueueItem head = TPlaybackQueue::Get(false);
    if (!head.LV) return -1;
    for (int i = 0; i < PlaylistTabCount(); ++i)
        if (IsPlaylistTab(i) && GetPlaylist(i) == head.LV) result = i;
    return result;
}

// ProcessVoiceTrack looks one and two items ahead through this, so it must stay a peek. Both -1
// and -2 fail IsRow and give an empty name.
QString TPlaylist::GetNextTrackFileName(int Delta) {
    TKxListModel* list = nullptr;
    const int idx = NextIndex(Delta, true, list);
    if (!IsRow(list, idx)) return {};
    return std::as_const(*list->_items[idx]).SubItems[5];
}

QString TPlaylist::GetNextTrackTitle(bool SkipGetTag) {
    // Cleared first and set again only at the end, so each early return leaves no next track
    // behind.
    NextTrackIdx = -1;
    NextTrackFN.clear();
    TKxListModel* list = FLVM;
    int x;
    if (PlaybackOptions.RepeatTrack && TPlaybackQueue::Count() == 0)
        x = MarkedRow(FLVM);
    else
        x = NextIndex(1, true, list);
    if (x == -2) return SavedNextTrackTitle;
    if (x == -1 && PlaybackOptions.RepeatTrack) {
        x = MarkedRow(FLVM);
        list = FLVM;
    }
    if (!IsRow(list, x) || PlaybackOptions.RepeatTrack) return {};

    TVirtualItem& row = *list->_items[x];
    const QString text = std::as_const(row).SubItems[5];
    QString result;
    QString f;
    const bool trackList = HasTrackListOptions(text);
    if (trackList) {
        if (TTrackListBase::TrackSelected(text)) {
            f = TTrackList::GetNextTrack(text, false, false);
        } else {
            // The placeholder keeps the tag reader away from a file not chosen yet; the title then
            // comes from the row's own text.
            f = QStringLiteral("....");
            ChooseTrackInBackground(text);
        }
    }
    if (!f.isEmpty() && f != QStringLiteral("....") && !SkipGetTag && FHost) {
        TPlaylistEntry e;
        e.filename = f;
        FHost->ReadTrackInfo(f, e, 0);
        result = GetEntryTitle(e);
    }
    if (result.isEmpty()) result = std::as_const(row).SubItems[1];
    if (f.isEmpty()) f = text;
    // Must be set before the mix is computed below, which reads it to see whether the next
    // category forbids mixing.
    NextFadeType = GetListItemFileType(row);
    if (trackList) {
        // RowLength goes back to the duration text until the row's information is filled again.
        row.CheckedIntro = false;
        UpdateNum(unfNoUpdDupes);
    }

    if (IPlayoutStreams* s = Streams(); s && s->Count() > 0) {
        // Starts from the present label because the computation returns without touching it when
        // no row is marked.
        float m = s->GetTimeLabel(0, 1);
        TPlayoutStreamInfo a;
        s->Info(0, a);
        // Recomputed unless another rule lowered the source at its mix point;
        // an attenuation the voice-track rule set is its own to take back.
        const bool ownAttenuation = FVTAttenuationSet && a.StreamID == FVTAttenuationStream;
        if (a.AttenuateAtMix == 0 || ownAttenuation) {
            float fade = 0, len = 0;
            CalculateCurTrackMixFadeTime(m, fade, len, CurTrackInfo);
        }
        if (IsCommandFile(f)) m = 0;
        s->SetTimeLabel(0, 1, m);
    }
    NextTrackIdx = x;
    NextTrackFN = f;
    return result;
}

QString TPlaylist::NextTrackTitle() const {
    // The copy to return is made while the lock is held, so a concurrent SetNextTrackTitle cannot
    // change it halfway.
    std::lock_guard lock(FSync);
    return FNextTrackTitle;
}

void TPlaylist::SetNextTrackTitle(const QString& title) {
    std::lock_guard lock(FSync);
    FNextTrackTitle = title;
}

// Follows plain list order, without queue or shuffle. With 10 rows, row 7 marked and N = 5, the
// range 8 to 13 is cut to rows 8 and 9.
QString TPlaylist::GetUpcomingTracksList(int N) {
    if (!FLVM || FLVM->Count() == 0) return {};
    const int c = FLVM->Count();
    const int m = MarkedRow(FLVM);
    const int s = m != -1 ? m + 1 : FLastPlayedTrackIdx;
    const int from = std::clamp(s, 0, c - 1);
    const int to = std::clamp(s + N, 0, c);
    const bool exclude = PlayerIni().VOExFileTypes();
    QStringList lines;
    for (int i = from; i < to; ++i) {
        const TVirtualItem& row = *FLVM->_items[i];
        // A skipped row still uses up one of the N places, so fewer lines may come back; rows with
        // a negative type stay in.
        if (exclude && GetListItemFileType(row) >= 2) continue;
        lines << row.SubItems[5];
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace kx
