/*
 * Turns stored playlist rows into what the panel shows and computes the sums and sort order over
 * them. PlaylistRowText copies a stored row and rewrites the copy, and PlaylistRowColors layers
 * category, voice-track, playing and played looks. A column click goes through
 * SortPlaylistByColumn, which maps the column to a sub-item number with PLSortColOf and orders
 * rows with ComparePlaylistRows; the list itself remembers column and direction between clicks.
 * PlaylistStatsLine sums the entire list, and SelectionSummary appends the selected rows' sum to a
 * finished statistics text.
 */
#include "mainwindow/ov_playlistview.h"

#include "foundation/BaseType.h"
#include "foundation/ov_classify.h"
#include "foundation/ov_commands.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_settings.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QDateTime>

#include <array>

namespace kx {

namespace {

// The position in this table is the column number, so the order must follow TPlaylistColumn.
const std::array<TPlaylistColumnDef, kPlaylistColumnCount> kColumns = {{
    {"#", 70},          {"Start time", 60}, {"Title", 280},     {"Intro", 45},       {"Outro", 45},
    {"Duration", 55},   {"Filename", 200},  {"BPM", 40},        {"Rating", 70},      {"Playcount", 60},
    {"Custom Mix", 30}, {"Prelisten", 24},  {"Delete", 24},     {"Play", 24},        {"Insert Stop", 24},
    {"Listeners", 70},  {"Last played", 110}, {"Comment", 150}, {"Custom1", 80},     {"Custom2", 80},
    {"Custom3", 80},    {"Custom4", 80},    {"Custom5", 80},
}};

// The file-name part of an entry (after the last separator).
QString NameOf(const QString& entry) {
    return EntryFileNamePart(entry);
}

template <class T> int Cmp(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// clNone and clDefault stand for "no colour set"; such a colour must not reach a brush.
bool IsValid(uint32_t c) {
    return c != uint32_t(clNone) && c != uint32_t(clDefault);
}

} // namespace

const TPlaylistColumnDef& PlaylistColumnDef(int column) {
    // at() throws for a column outside 0..22; a negative one becomes a huge index and throws too.
    return kColumns.at(size_t(column));
}

QString TrackListOptionWords(int options) {
    // Each word brings its own ", " and the last one is chopped: options 5 (1 + 4) gives "random,
    // subfolders".
    QString s = (options & 1) ? QStringLiteral("random, ") : QStringLiteral("in order, ");
    if (options & 4) s += QStringLiteral("subfolders, ");
    if (options & 8) s += QStringLiteral("ignore repeats, ");
    s.chop(2);
    return s.trimmed();
}

void PlaylistRowText(const TVirtualItem& stored, int index, const TRowTextContext& ctx, TVirtualItem& shown) {
    // From here on decisions read the stored row, so rewriting a shown column cannot change how
    // the entry is classified.
    shown = stored;
    const QString FN = stored.SubItems[5];
    TSubItems& sub = shown.SubItems;
    // 1. The file column.
    if (ctx.FnPlaylistColType == 1)
        sub[5] = NameOf(FN) + QStringLiteral("  (") + FN + u')';
    else if (ctx.FnPlaylistColType == 2)
        sub[5] = NameOf(FN);
    // 2. The row number.
    const QString number = QString::number(index + 1);
    shown.Caption = number;
    // 3. The title of special items, classified on the stored entry text.
    QString title = stored.SubItems[1];
    if (HasTrackListOptions(FN)) {
        // The entry has its track when it is the marked row of the playing list, or the next row
        // with a track already selected; then the stored title is shown instead of folder and
        // options.
        const bool chosen = (ctx.IsPlayingList && index == ctx.MarkedRow) ||
                            (index == ctx.NextTrackIdx && ctx.TrackSelected);
        if (chosen) {
            title = ctx.StrTrackList + u' ' + stored.SubItems[1];
        } else {
            QString source = StripTrackListOptions(FN);
            // A trailing separator would leave nothing after the last one for NameOf to return; a
            // source of one character is kept.
            while (source.size() > 1 && (source.endsWith(u'/') || source.endsWith(u'\\')))
                source.chop(1);
            title = QStringLiteral("%1 %2 (%3)")
                        .arg(ctx.StrTrackList, NameOf(source), TrackListOptionWords(GetTrackListOptions(FN)));
        }
    } else if (IsM3UFile(FN)) {
        title = ctx.StrPlaylist + u' ' + stored.SubItems[1];
    } else {
        // Stays false when a teaser entry fails to parse, so that the command test below still
        // gets its turn.
        bool done = false;
        if (IsTeaserEntry(FN)) {
            TTeaser t;
            if (ParseTeaserItem(FN, t)) {
                const bool upcoming = t.TrackSrcType == QLatin1String("P");
                const QString ahead = upcoming ? u'/' + QString::number(t.TrackAhead) : QString();
                const QString hook = t.AutoHook > 0 ? QStringLiteral("AH %1s").arg(t.AutoHook / 1000) : QString();
                // An upcoming teaser with Cnt 3, TrackAhead 5, Shuffle and AutoHook 10000 reads
                // "upcoming 3/5T shuffle AH 10s" after the teaser word; a folder teaser has no
                // "/5".
                title = ctx.StrTeaser + QStringLiteral(" %1 %2%3T %4 %5")
                                            .arg(upcoming ? QStringLiteral("upcoming") : QStringLiteral("folder"))
                                            .arg(t.Cnt)
                                            .arg(ahead, t.Shuffle ? QStringLiteral("shuffle") : QStringLiteral("order"),
                                                 hook);
                done = true;
            }
        }
        if (!done && IsCommandFile(FN)) {
            if (ClassifyCommand(FN) == 30)
                title = FN.left(FN.size() - 8);
            else
                title = GetDisplayFileName(FN);
        }
    }
    // 4. Broadcast title of streams, pauses and live inputs.
    if (!stored.BroadcastTitle.isEmpty() && (IsURL(FN) || IsPauseEntry(FN) || IsLineInEntry(FN))) {
        // Both titles go into one arg call, so a "%2" inside a title is not taken for a place
        // marker. Without an original title, the title worked out above is used.
        title = QStringLiteral("%1 (%2)").arg(stored.OriginalTitle.isEmpty() ? title : stored.OriginalTitle,
                                              stored.BroadcastTitle);
    }
    sub[1] = title;
    // 5. Queue positions.
    if (!ctx.QueuePositions.empty()) {
        QStringList p;
        for (int pos : ctx.QueuePositions)
            p << QString::number(pos);
        // Replaces the plain number set above: index 4 at queue positions 2 and 6 shows "5 (2,
        // 6)".
        shown.Caption = QStringLiteral("%1 (%2)").arg(number, p.join(QStringLiteral(", ")));
    }
    // 6. Rating.
    bool ok = false;
    int rating = stored.SubItems[7].trimmed().toInt(&ok);
    // A rating that is no number counts as 0, and 0 shows an empty cell.
    if (!ok) rating = 0;
    sub[7] = rating != 0 ? KX_RATING_DIRECTIVE + QString::number(rating) : QString();
    // 7. Button pictures.
    sub[10] = KX_ICON_DIRECTIVE + QStringLiteral("87");
    sub[11] = KX_ICON_DIRECTIVE + QStringLiteral("86");
    sub[12] = KX_ICON_DIRECTIVE + QStringLiteral("90");
    sub[13] = KX_ICON_DIRECTIVE + QStringLiteral("91");
    // 8. Own cue, fade, mix or level.
    const bool plain = stored.FadeIn < 0 && stored.FadeOut < 0 && stored.CueIn < 0 && stored.CueOut < 0 &&
                       stored.Mix < 0 && stored.Level == 0;
    // Negative cue, fade and mix values mean "not set", while an unset level is 0; one set value
    // is enough for the mark.
    sub[9] = plain ? QString() : QStringLiteral("\u25CF");
    // 9. Listeners with the change against the row above.
    if (stored.Listeners != -1) {
        QString text = QString::number(stored.Listeners);
        if (ctx.Above && ctx.Above->Listeners != -1) {
            const int above = ctx.Above->Listeners, self = stored.Listeners;
            // The larger count is always the minuend, so the sign comes from the text: 120 below
            // 135 shows "120 (-15)", and equal counts show "(+0)".
            text = self < above ? QStringLiteral("%1 (-%2)").arg(text).arg(above - self)
                                : QStringLiteral("%1 (+%2)").arg(text).arg(self - above);
        }
        sub[14] = text;
    }
}

TKxItemColors PlaylistRowColors(const TRowColorContext& c) {
    TKxItemColors out;
    if (c.Category >= 2 && c.Cat.Exists) {
        out.Font = QColorFromTColor(c.Cat.Color);
        // A category without a background takes the playlist's, so the row still gets a brush here
        // and the playing and played backgrounds below give way to it.
        out.Brush = QColorFromTColor(IsValid(c.Cat.BackColor) ? c.Cat.BackColor : c.PlaylistBg);
    }
    if (c.VoiceTrack) out.Style |= FontStyleBit(fsItalic);
    // The brush is still the list's own when no category coloured it.
    const bool ownBrush = !out.Brush.isValid();
    if (IsValid(c.PlayingBg) && c.Marked && ownBrush) out.Brush = QColorFromTColor(c.PlayingBg);
    if (c.Played && !c.Marked) {
        // Only a played colour that differs from the main one is applied; otherwise a category's
        // font colour would be lost.
        if (c.PlayedFontColor != c.MainFontColor) out.Font = QColorFromTColor(c.PlayedFontColor);
        // This assignment replaces the whole style, so voice tracks are left out to keep their
        // italic.
        if (!c.VoiceTrack && c.PlayedFontStyle != c.MainFontStyle) out.Style = c.PlayedFontStyle;
        if (IsValid(c.PlayedBg) && c.PlayedBg != c.PlaylistBg && ownBrush) out.Brush = QColorFromTColor(c.PlayedBg);
    }
    return out;
}

// ---------------------------------------------------------------- sorting

int PLSortColOf(int column) {
    // The key is the sub-item number, one less than the column: Comment, column 17, gives 16. The
    // row number, start time, button, mix mark and listener columns give -1.
    switch (column) {
    case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9:
        return column - 1;
    case 16: case 17:
        return column - 1;
    default:
        return column >= 18 && column <= 22 ? column - 1 : -1;
    }
}

int ComparePlaylistRows(const TVirtualItem& a, const TVirtualItem& b, int k, int direction) {
    const auto text = [](const TVirtualItem& r, int i) -> const QString& { return r.SubItems[i]; };
    const auto number = [&](const TVirtualItem& r, int i) {
        bool ok = false;
        const int v = text(r, i).trimmed().toInt(&ok);
        return ok ? v : 0;
    };
    int c = 0;
    if (k == 1 || k == 5 || (k >= 16 && k <= 21)) {
        c = CompareTextLinguistic(text(a, k), text(b, k));
    } else if (k == 2 || k == 3) {
        // Compared as seconds because text order would put "10:00" before "9:30".
        c = Cmp(MinSecToSeconds(text(a, k), 0), MinSecToSeconds(text(b, k), 0));
    } else if (k == 4) {
        // Uses the row's Duration field, not the text shown in the column.
        c = Cmp(int32_t(a.Duration), int32_t(b.Duration));
    } else if (k >= 6 && k <= 8) {
        c = Cmp(number(a, k), number(b, k));
    } else if (k == 15) {
        c = Cmp(a.LastPlayed, b.LastPlayed);
    }
    // A key that matches no branch leaves 0, so such rows count as equal.
    return c * direction;
}

bool SortPlaylistByColumn(TKxListModel& list, int column) {
    list.Lock();
    list.AddUndo();
    // A new column starts ascending. The direction is turned after each sort, so a first click on
    // Title sorts with 1 and stores -1, and a second sorts with -1.
    if (column != list.SortColumn()) {
        list.SetSortColumn(column);
        list.SetSortDirection(1);
    }
    const int key = PLSortColOf(column);
    if (key < 0) {
        list.Unlock();
        return false;
    }
    const int dir = list.SortDirection();
    list.CustomSort([&](const TVirtualItem* a, const TVirtualItem* b) { return ComparePlaylistRows(*a, *b, key, dir); });
    // Must follow the sort, since the marked row may now have another index.
    list.UpdateMarkedIndexes();
    list.Unlock();
    list.SetSortDirection(-dir);
    return true;
}

// ---------------------------------------------------------------- sums

QString ReaderProgressText(int readerIndex, int rows) {
    int pct = rows == 0 ? 0 : int(RoundHalfEven(double(readerIndex) * 100.0 / rows));
    // 199 of 200 rows is 99.5, which rounds to 100 and is held at 99, so unfinished reading never
    // shows 100%. The check for 0 rows avoids a division by zero.
    pct = std::clamp(pct, 0, 99);
    return QStringLiteral(" [...%1%]").arg(pct);
}

TPlaylistStats PlaylistStatsLine(const QString& word, const TKxListModel& list, const QString& readerProgress,
                                 const TRowMixMs& mixMs) {
    TPlaylistStats s;
    const int n = list.Count();
    s.Text = QStringLiteral("%1: %2").arg(word).arg(n);
    // While the reader works no total is summed, and Complete stays false.
    if (!readerProgress.isEmpty()) {
        s.Text += readerProgress;
        return s;
    }
    int64_t total = 0;
    QString mark;
    for (int i = 0; i < n; ++i) {
        const TVirtualItem& r = *list._items.Get(i);
        int64_t d = r.Duration;
        // The last row has no following row to mix into, so it keeps its full length: 200000 and
        // 180000 ms with a mix of 3000 sum to 377000.
        if (d > 0 && i != n - 1 && mixMs) d -= mixMs(r);
        if (d < 0)
            mark = QStringLiteral("+");
        else
            total += d;
    }
    s.Text += QStringLiteral(" [%1%2]").arg(MsToHourMinSec(total), mark);
    s.Complete = true;
    return s;
}

QString SelectionSummary(const QString& statsText, const TKxListModel& list, const TRowMixMs& mixMs) {
    const int selected = list.GetSelCount();
    if (selected < 2) return statsText;
    constexpr int kMaxWalk = 501;
    int64_t total = 0;
    QString mark;
    int walked = 0;
    const int n = list.Count();
    for (int i = list.FirstSelected(); i >= 0 && walked < kMaxWalk; i = list.NextSelected(i)) {
        ++walked;
        const TVirtualItem& r = *list._items.Get(i);
        // Without CheckedIntro the length comes from the duration text; the fallback of -1 becomes
        // -1000 ms and so leads to the "+" mark.
        int64_t d = r.CheckedIntro ? r.Duration : int64_t(MinSecToSeconds(r.SubItems[4], -1)) * 1000;
        // The exempt row is the last of the list, not the last of the selection.
        if (d >= 0 && i != n - 1 && mixMs) d -= mixMs(r);
        if (d < 0)
            mark = QStringLiteral("+");
        else
            total += d;
    }
    // The star tells that the walk reached its limit; the count in front still covers the whole
    // selection.
    if (walked >= kMaxWalk) mark += u'*';
    return statsText + QStringLiteral("  |  %1 [%2%3]").arg(selected).arg(MsToHourMinSec(total), mark);
}

QString UserFieldCaption(const QStringList& names, int field) {
    // At most five names are used; with two names, field 2 gives "(user field 3)".
    if (field >= 0 && field < names.size() && field < 5) return names[field];
    return QStringLiteral("(user field %1)").arg(field + 1);
}

} // namespace kx
