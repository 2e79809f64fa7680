// Expected start times of the playlist controller: the start-time column of
// a list, counted from a reference row.

#include "foundation/ov_classify.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_hostsettings.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_services.h"
#include "foundation/ov_settings.h"
#include "playout/ov_playlist.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_text.h"

#include <QtCore/QLocale>
#include <QtCore/QTime>

#include <algorithm>
#include <cmath>

namespace kx {

namespace {

constexpr int64_t kDayMs = 86400000;

// A time of day in seconds as the start-time column shows it; times past
// midnight (or before it) wrap into the day.
QString FormatStartTime(double seconds) {
    int64_t ms = std::llround(seconds * 1000.0) % kDayMs;
    if (ms < 0) ms += kDayMs;
    const QTime t = QTime::fromMSecsSinceStartOfDay(int(ms));
    return HostSettings()->Clock24h ? t.toString(QStringLiteral("HH:mm:ss")) : LongTimeText(t);
}

// Reads back a time written by FormatStartTime (either clock).
bool ParseStartTime(const QString& text, double& seconds) {
    const QString t = text.trimmed();
    QTime time = QTime::fromString(t, QStringLiteral("H:mm:ss"));
    if (!time.isValid()) time = QLocale().toTime(t, QLocale::LongFormat);
    if (!time.isValid()) time = QLocale().toTime(t, QLocale::ShortFormat);
    if (!time.isValid()) time = QTime::fromString(t, QStringLiteral("H:mm"));
    if (!time.isValid()) return false;
    seconds = time.msecsSinceStartOfDay() / 1000.0;
    return true;
}

// Length of a row in seconds: the measured duration once its information is
// filled, else its duration text (and half a second for the rounding).
double RowLength(const TVirtualItem& row) {
    if (row.CheckedIntro) return double(row.Duration) / 1000.0;
    return MinSecToSeconds(row.SubItems[4], 0) + 0.5;
}

} // namespace

void TPlaylist::CalculateOutTime(TKxListModel* LV, int from, int h, bool CleanOnly, int Still) {
    if (!LV) return;
    const int c = LV->Count();
    int last = from + PlayerIni().CountStartTimeFor();
    if (from < 0 || from > c || (PlaybackOptions.Shuffle && LV == FLVM && FLVM->FMarked >= 0)) return;
    last = std::min(last, c - 1);

    double s = GetStationNow().time().msecsSinceStartOfDay() / 1000.0;
    if (from < c) {
        const QString text = std::as_const(*LV->_items[from]).SubItems[0];
        double fixed = 0;
        if (text.size() > 1 && text.startsWith(QLatin1Char('*')) && ParseStartTime(text.mid(1), fixed))
            s = fixed;
    }

    for (int i = 0; i < c; ++i) {
        TVirtualItem& row = *LV->_items[i];
        if ((i < from || i > last || CleanOnly) && !row.Mark3) row.SubItems[0].clear();
    }
    if (CleanOnly) {
        if (FHost) FHost->RepaintList(LV);
        return;
    }

    const int r = from + h;
    if (r < 0 || r >= c) return;
    TVirtualItem& ref = *LV->_items[r];
    if (h == 0) {
        ref.SubItems[0] = FormatStartTime(s);
        ref.Mark3 = true;
    }
    double len = RowLength(ref);
    if (LV == FLVM && Still == 0 && FLVM->FMarked >= 0) {
        TPlayoutStreamInfo a;
        if (IPlayoutStreams* st = Streams(); st && st->Info(0, a)) s -= double(a.SongPos) / 1000.0;
    }
    for (int i = r + 1; i <= last; ++i) {
        TVirtualItem& row = *LV->_items[i];
        int t = GetListItemFileType(row);
        if (t < 0) t = 1;
        if (t < Profile().FileTypes->Count()) {
            const TPlFileType& cat = Profile().FileTypes->GetItem(t);
            // The mix of the row that starts is taken off the row before it.
            if (cat.IsMix()) len = std::max(0.0, len - double(cat.Mix()));
        }
        s += len;
        len = RowLength(row);
        s += kStartTimeGapSec;
        row.SubItems[0] = FormatStartTime(s);
        row.Mark3 = false;
    }
    if (FHost) FHost->RepaintList(LV);
}

void TPlaylist::UpdateOutTime() {
    if (FLVM) CalculateOutTime(FLVM, FLVM->FMarked + 1, -1, false, 0);
}

void TPlaylist::UpdateStartTimeForTemp() {
    if (!FLV || (FLV == FLVM && FPlaylistPlaying)) return;
    int fixedRow = -1;
    double fixedTime = 0;
    for (int i = 0; i < FLV->Count(); ++i) {
        TVirtualItem& row = *FLV->_items[i];
        row.Mark3 = false;
        row.SubItems[0].clear();
        if (row.TempStartTime != 0) {
            fixedRow = i;
            fixedTime = row.TempStartTime;
        }
    }
    if (fixedRow < 0) return;
    FLV->_items[fixedRow]->SubItems[0] = QStringLiteral("*") + FormatStartTime(fixedTime * 86400.0);
    CalculateOutTime(FLV, fixedRow, 0, false, 1);
}

} // namespace kx
