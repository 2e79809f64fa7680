/*
 * Builds and reads the one-line texts that stand for special playlist items and scheduler
 * commands. What the user typed passes through RemoveLineBreaks before a prefix or suffix is
 * joined to it, and numbers are forced into range on the way. The functions keep no state, so they
 * can be called in any order.
 */
#include "dialogs/items/ov_itemtexts.h"

#include "toolkit/kx_tokens.h"

#include <algorithm>

namespace kx {

QString RemoveLineBreaks(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c != u'\r' && c != u'\n' && c != QChar(0x2028) && c != QChar(0x2029)) out.append(c);
    return out;
}

QString SayTimeItemText(const QString& folder) {
    return QStringLiteral("saytime=") + RemoveLineBreaks(folder);
}

QString TtsRateText(int rate) {
    rate = std::clamp(rate, -9, 9);
    // A negative number brings its own sign; adding "+" to the others keeps the rate two
    // characters wide.
    return rate < 0 ? QString::number(rate) : QStringLiteral("+") + QString::number(rate);
}

QString TtsItemText(int rate, const QString& text) {
    return QStringLiteral("TTS=") + TtsRateText(rate) + u';' + RemoveLineBreaks(text);
}

int TtsRateOfItem(const QString& item) {
    const int r = GetTtsRate(item);
    // Unlike TtsRateText, a rate out of range is not moved to the nearest limit: 12 opens as 0,
    // not as 9.
    return (r < -9 || r > 9) ? 0 : r;
}

int DurationSeconds(int hours, int minutes, int seconds) {
    // Each part is limited by itself, so the sum is at most 21966000 and fits an int.
    const auto c = [](int v) { return std::clamp(v, 0, 6000); };
    return c(hours) * 3600 + c(minutes) * 60 + c(seconds);
}

QString StreamItemText(const QString& address, bool podcast, int seconds) {
    QString s = StripLastParam(RemoveLineBreaks(address));
    if (podcast) s += QStringLiteral(" podcast");
    return s + QStringLiteral(" #") + QString::number(std::max(seconds, 0));
}

QStringList StreamHistoryEntries(const QStringList& history) {
    QStringList out;
    for (const QString& line : history) {
        const QString e = StripLastParam(line);
        if (e.isEmpty()) continue;
        const bool seen = std::any_of(out.cbegin(), out.cend(), [&e](const QString& o) {
            return o.compare(e, Qt::CaseInsensitive) == 0;
        });
        if (!seen) out.append(e);
    }
    return out;
}

int TTrackListChoice::Flags() const {
    // A series brings the ignore bit along: 0x10 and 0x08 give 0x18, with Recurse 0x1C.
    int f = Order == Series ? kTrackListSeries | kTrackListIgnoreRepeat : (Order == Random ? kTrackListRandom : 0);
    if (Recurse) f |= kTrackListRecurse;
    if (IgnoreRepeat) f |= kTrackListIgnoreRepeat;
    return f;
}

TTrackListChoice TTrackListChoice::FromItem(const QString& item) {
    const int o = GetTrackListOptions(item);
    TTrackListChoice c;
    c.Recurse = o & kTrackListRecurse;
    c.IgnoreRepeat = o & kTrackListIgnoreRepeat;
    // The series bit wins when the random bit is set too. Random alone needs no branch, being the
    // default of Order.
    if (o & kTrackListSeries)
        c.Order = Series;
    else if (!(o & kTrackListRandom))
        c.Order = InOrder;
    // An item without option suffix reads as 0: in order, nothing ticked.
    if (c.Order == Series) c.IgnoreRepeat = true;
    return c;
}

QString TrackListItemText(const QString& source, int flags) {
    // Only the low byte is written; 0 still gives the suffix "*0".
    return RemoveLineBreaks(source) + u'*' + QString::number(flags & 0xFF, 16).toUpper();
}

QString SeriesEventText(const QString& source, int flags) {
    return QStringLiteral("series advance ") + TrackListItemText(source, flags);
}

QString LineInItemText(const QString& dataFolder, int input, int minutes, int seconds) {
    // Every input other than 2 falls back to the first file.
    const QString file = input == 2 ? QStringLiteral("line2.in") : QStringLiteral("line.in");
    return dataFolder + file + QStringLiteral(" #") + QString::number(DurationSeconds(0, minutes, seconds));
}

} // namespace kx
