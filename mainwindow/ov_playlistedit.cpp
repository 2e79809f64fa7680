/*
 * Applies the playlist panel's editing rules to list models and entry texts without touching a
 * widget. Functions that work on rows identify them by the entry text that EntryOf reads. Those
 * that reorder rows through _items must bring the marked index and the count up to date themselves
 * afterwards. Special items are first sorted by SpecialItemKind and then handed to the matching
 * editor, and the small text functions build the entry texts for newly inserted items.
 */
#include "mainwindow/ov_playlistedit.h"

#include "foundation/ov_classify.h"
#include "foundation/ov_commands.h"
#include "foundation/ov_entryrows.h"
#include "library/m3u_playlist.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

#include <algorithm>

namespace kx {

namespace {

// The reference points into the row, so it must not be kept across a change of the list. The index
// is not checked here: a row needs at least six sub-items.
const QString& EntryOf(const TVirtualItem& row) {
    return row.SubItems[5];
}

} // namespace

// ---------------------------------------------------------------- marks

bool MarkDuplicates(TKxListModel& list) {
    const int n = list.Count();
    // Returns before any flag is touched, so marks from an earlier run stay. A list of exactly
    // 20000 rows is still processed.
    if (n > kMaxDuplicateRows) return false;
    struct TDupeCheckData {
        QString fn; // folded for comparison
        int idx;
    };
    std::vector<TDupeCheckData> recs;
    recs.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        TVirtualItem& r = *list._items.Get(i);
        // Old marks go first, so a row whose twin was removed since the last run loses its mark.
        r.Flags.Exclude(TKxItemFlag::ifDuplicate);
        recs.push_back({EntryOf(r).toCaseFolded(), i});
    }
    // Sorting puts equal texts side by side, so one pass over neighbours finds all duplicates.
    // Rows "b", "A", "a" sort to a(1), a(2), b(0), and rows 1 and 2 get the mark.
    std::sort(recs.begin(), recs.end(), [](const TDupeCheckData& a, const TDupeCheckData& b) {
        const int c = a.fn.compare(b.fn);
        return c != 0 ? c < 0 : a.idx < b.idx;
    });
    // Both neighbours are marked, so a run of three or more is marked from its first row to its
    // last. Starting at 1 lets empty and one-row lists pass through.
    for (size_t k = 1; k < recs.size(); ++k) {
        if (recs[k].fn == recs[k - 1].fn) {
            list._items.Get(recs[k].idx)->Flags.Include(TKxItemFlag::ifDuplicate);
            list._items.Get(recs[k - 1].idx)->Flags.Include(TKxItemFlag::ifDuplicate);
        }
    }
    return true;
}

void ClearRowFlag(TKxListModel& list, TKxItemFlag flag) {
    for (int i = 0; i < list.Count(); ++i)
        list._items.Get(i)->Flags.Exclude(flag);
}

void MarkNonexistent(TKxListModel& list, const std::function<bool(const QString&)>& fileExists) {
    for (int i = 0; i < list.Count(); ++i) {
        TVirtualItem& r = *list._items.Get(i);
        const QString& fn = EntryOf(r);
        // Without a callback the disk is asked, and isFile() makes a folder count as missing
        // unless IsSpecialItem accepts its text.
        const bool exists = fileExists ? fileExists(fn) : QFileInfo(fn).isFile();
        if (!exists && !IsSpecialItem(fn))
            r.Flags.Include(TKxItemFlag::ifNonExistent);
        else
            r.Flags.Exclude(TKxItemFlag::ifNonExistent);
    }
}

// ---------------------------------------------------------------- reordering

TVirtualItemData FreshRowCopy(const TVirtualItemData& row) {
    TVirtualItemData c = row;
    c.ImageIndex = kImageNormal;
    c.Mark1 = false;
    c.Mark3 = false;
    // The copy must not point at data that belongs to the original row.
    c.PData = nullptr;
    return c;
}

void RandomizeRows(TKxListModel& list) {
    // The snapshot has to come before the first exchange, or undo would bring back a half-shuffled
    // list.
    list.AddUndo();
    // Fisher-Yates: position i takes a row drawn from the rows not placed yet.
    for (int i = list.Count() - 1; i > 0; --i) {
        // The draw includes i itself; leaving it out would make some orders impossible. Three rows
        // give 3 choices and then 2, so 6 orders.
        const int j = RandomInt(i + 1);
        if (j != i) list._items.Exchange(i, j);
    }
    // Exchanging rows does not carry the marked index along, so it is looked up again.
    list.UpdateMarkedIndexes();
    list.UpdateCount();
}

int MoveSelectedRowsTo(TKxListModel& from, TKxListModel& to) {
    if (&from == &to || from.GetSelCount() == 0) return 0;
    const int k = to.Count();
    int moved = 0;
    from.Lock();
    to.Lock();
    // Going from the bottom keeps the lower indexes valid after each delete, and inserting at the
    // fixed k keeps the order. With 5 rows in the target and rows 1 and 3 selected, row 3 lands at
    // 5, then row 1 lands at 5 and pushes it to 6.
    for (int i = from.Count() - 1; i >= 0; --i) {
        if (!from.Selected(i)) continue;
        to._insert(k, FreshRowCopy(*from._items.Get(i)));
        from._delete(i, true);
        ++moved;
    }
    from.UpdateMarkedIndexes();
    from.ClearSelectionFast();
    to.Unlock();
    from.Unlock();
    return moved;
}

bool MoveUnderPlayingRow(TKxListModel& shown, TKxListModel& playing) {
    const int s = shown.FirstSelected();
    const int m = playing.iMarked();
    if (s < 0 || m < 0) return false;
    if (&shown == &playing) {
        // The row is the marked one or already lies right under it.
        if (s == m || s == m + 1) return false;
        shown.Lock();
        PVItem rec = shown._items.Get(s);
        shown._items.Insert(m + 1, rec);
        // The insert at m + 1 shifts later rows down by one. With m = 2 and s = 5 the old place is
        // now 6; with s = 0 it is still 0.
        shown._items.Delete(s > m + 1 ? s + 1 : s);
        shown.UpdateMarkedIndexes();
        shown.UpdateCount();
        shown.Unlock();
        return true;
    }
    shown.Lock();
    playing.Lock();
    PVItem rec = shown._items.Get(s);
    // Mark1 is the only field reset here; unlike in FreshRowCopy, the others stay as they are.
    rec->Mark1 = false;
    playing._items.Insert(m + 1, rec);
    shown._items.Delete(s);
    shown.UpdateMarkedIndexes();
    shown.UpdateCount();
    playing.UpdateMarkedIndexes();
    playing.UpdateCount();
    playing.Unlock();
    shown.Unlock();
    return true;
}

void UndoKeepingPlayingRow(TKxListModel& list, bool isPlayingList) {
    const int marked = list.iMarked();
    // Held as a string of its own, because Undo can replace the rows and change their indexes.
    const QString playing = marked >= 0 && marked < list.Count() ? EntryOf(*list._items.Get(marked)) : QString();
    list.Undo();
    if (marked < 0 || !isPlayingList) return;
    for (int i = 0; i < list.Count(); ++i) {
        if (EntryOf(*list._items.Get(i)) == playing) {
            list.SetiMarked(i);
            return;
        }
    }
}

// ---------------------------------------------------------------- copy

QString CopyTargetName(const QString& folder, const QString& file, int number, bool numbered) {
    QString dir = folder;
    if (!dir.endsWith(u'/')) dir += u'/';
    // Three is the least width: 7 gives "007. ", and 1234 stays whole as "1234. ".
    const QString prefix = numbered ? QStringLiteral("%1. ").arg(number, 3, 10, QLatin1Char('0')) : QString();
    return dir + prefix + QFileInfo(file).fileName();
}

// ---------------------------------------------------------------- histories

QString AddToUrlHistory(const QString& history, const QString& address) {
    QStringList lines = history.split(u'\n', Qt::SkipEmptyParts);
    for (QString& l : lines)
        if (l.endsWith(u'\r')) l.chop(1);
    // Removing the old line before prepending moves a known address to the top instead of listing
    // it twice.
    lines.removeIf([&](const QString& l) { return l.compare(address, Qt::CaseInsensitive) == 0; });
    lines.prepend(address);
    while (lines.size() > kUrlHistoryLines)
        lines.removeLast();
    return lines.join(u'\n');
}

void AddToRecentList(QStringList& list, const QString& file) {
    // Unlike the address history, a known file does not move up. A tenth entry pushes out the last
    // one.
    if (!list.contains(file)) list.prepend(file);
    while (list.size() > kRecentPlaylists)
        list.removeAt(kRecentPlaylists);
}

// ---------------------------------------------------------------- special items

TSpecialKind SpecialItemKind(const QString& text) {
    // The order of the tests decides: a text that passes both HasTrackListOptions and IsURL is
    // edited as a track list.
    if (IsTtsEntry(text)) return TSpecialKind::Tts;
    if (HasTrackListOptions(text)) return TSpecialKind::TrackList;
    if (IsURL(text)) return TSpecialKind::Url;
    if (IsPauseEntry(text)) return TSpecialKind::Pause;
    if (IsDtmfEntry(text)) return TSpecialKind::Dtmf;
    if (IsTeaserEntry(text)) return TSpecialKind::Teaser;
    return TSpecialKind::None;
}

int EditSpecialItem(const QString& text, const QString& title, QString& newText, QString& newTitle, bool hideTitle,
                    bool classifyOnly, const TSpecialEditors& ed, QString* urlHistory) {
    // The outputs are cleared before text is read, so the caller must not pass one string as both
    // input and output.
    newText.clear();
    newTitle.clear();
    const TSpecialKind kind = SpecialItemKind(text);
    if (kind == TSpecialKind::None) return 0;
    if (classifyOnly) return 1;
    bool ok = false;
    switch (kind) {
    case TSpecialKind::Tts:
        // An editor that is not set counts as cancelled, so the result is 1.
        ok = ed.Tts && ed.Tts(text, newText);
        break;
    case TSpecialKind::TrackList:
        ok = ed.TrackList && ed.TrackList(text, newText);
        break;
    case TSpecialKind::Url:
        ok = ed.Url && ed.Url(text, title, hideTitle, newText, newTitle);
        if (ok && urlHistory) *urlHistory = AddToUrlHistory(*urlHistory, newText);
        break;
    case TSpecialKind::Pause:
        ok = ed.Pause && ed.Pause(text, title, hideTitle, newText, newTitle);
        break;
    case TSpecialKind::Dtmf:
        ok = ed.Dtmf && ed.Dtmf(text, newText);
        break;
    case TSpecialKind::Teaser:
        ok = ed.Teaser && ed.Teaser(text, title, hideTitle, newText, newTitle);
        break;
    case TSpecialKind::None:
        break;
    }
    // An editor may have written something before it was cancelled; clearing keeps the outputs
    // empty for every result but 2.
    if (!ok) {
        newText.clear();
        newTitle.clear();
    }
    return ok ? 2 : 1;
}

QString TtsEntryText(int rate, const QString& text) {
    // The text goes in last, so a "%1" typed by the user is not taken for a placeholder. Only zero
    // and above need the added plus: 0 gives "+0", -3 brings its own sign.
    return QStringLiteral("TTS=%1%2;%3").arg(rate >= 0 ? QStringLiteral("+") : QString()).arg(rate).arg(text);
}

QString LineInEntryText(const QString& dataFolder, int input, int seconds) {
    QString dir = dataFolder;
    // An empty folder gets no slash, which would turn the bare name into a path from the root.
    if (!dir.isEmpty() && !dir.endsWith(u'/')) dir += u'/';
    return dir + (input == 2 ? QStringLiteral("line2.in") : QStringLiteral("line.in")) +
           QStringLiteral(" #%1").arg(seconds);
}

QString PauseEntryText(int seconds) {
    return QStringLiteral("pause #%1").arg(seconds);
}

QString TrackListEntryText(const QString& source, int options) {
    // The options are written in upper-case hexadecimal: 26 becomes "*1A".
    return source + u'*' + QString::number(options, 16).toUpper();
}

QString DtmfEntryText(const QString& digits) {
    return QStringLiteral("DTMF=") + digits;
}

QString CommandEntryText(const QString& text) {
    if (ClassifyCommand(text) != 0 && !QFileInfo(text).isDir()) return text + QStringLiteral(".command");
    return text;
}

// ---------------------------------------------------------------- drops

// ---------------------------------------------------------------- files

TPlaylistEncoding PlaylistFileEncoding(const QString& fileName, bool explicitList) {
    if (explicitList) return TPlaylistEncoding::UTF8;
    // The whole suffix is compared, so "list.m3u8" does not match and gets UTF-8.
    return QFileInfo(fileName).suffix().compare(QLatin1String("m3u"), Qt::CaseInsensitive) == 0
               ? TPlaylistEncoding::Ansi
               : TPlaylistEncoding::UTF8;
}

bool LooksLikeTextPlaylist(const QByteArray& head) {
    // The marks are tested first because UTF-16 text normally contains NUL bytes and would fail
    // the next test. An empty head passes as text.
    if (head.startsWith("\xEF\xBB\xBF") || head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) return true;
    return !head.contains('\0');
}

QString NewPlaylistQuestion(const QString& question, const QString& tabFile) {
    return tabFile.isEmpty() ? question : question + QStringLiteral(" (%1)").arg(tabFile);
}

QString NewTabCaption(int kind, int tabCount) {
    const char* prefix = kind == 1 ? "WEB" : kind == 2 ? "CART" : "PL";
    return QString::fromLatin1(prefix) + QString::number(tabCount);
}

QString CleanProfileName(const QString& answer) {
    return StripInvalidFileNameChars(answer);
}

} // namespace kx
