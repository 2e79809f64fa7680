/*
 * Keeps the main window's clocks and labels current. Tick shuts out re-entry and calls Steps,
 * which adds the elapsed tenths to FTicks, runs the slower jobs as that count crosses their
 * multiples, reads the engine once and sends the results out through FPort. The free functions
 * keep no state: UpdateEventCountdowns writes into the events and list rows it is given, the
 * others only compute a result.
 */
#include "mainwindow/ov_mainclock.h"

#include "foundation/BaseType.h"
#include "foundation/ov_schedule.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_text.h"

#include <algorithm>
#include <cmath>

namespace kx {

// ---------------------------------------------------------------- main timer

bool EndFlashDue(int64_t len, int64_t pos, int flashMs, int excludeMs) {
    // The sum is made in 64 bits so that a large flashMs cannot overflow. With flashMs 10000 and a
    // length of 180000, the flash is due from position 169601.
    if (len - pos >= int64_t(flashMs) + 400) return false;
    if (excludeMs != 0 && int64_t(excludeMs) >= len) return false;
    return true;
}

// FBusy turns away a Tick that arrives while an earlier one is still inside a port call. The catch
// lets control reach the line that clears FBusy; otherwise one exception would block every later
// tick. FTicks has already moved on by then, so a periodic job lost that way waits for its next
// multiple.
void TMainTimerLogic::Tick(int ticks) {
    if (FBusy) return;
    FBusy = true;
    try {
        Steps(std::max(1, ticks));
    } catch (...) {
        // a failed tick is skipped; the next one runs normally
    }
    FBusy = false;
}

void TMainTimerLogic::Steps(int ticks) {
    const uint32_t before = FTicks;
    FTicks += uint32_t(ticks);
    // True when the tick crossed a multiple of n without having to land on it: from 98 to 103, the
    // quotient by 100 goes from 0 to 1. Several multiples crossed at once run the job once.
    auto every = [&](uint32_t n) { return before / n != FTicks / n; };
    if (every(2000)) FPort.SaveTrackListState();
    if (every(100) && FPort.DatabaseIsSql()) {
        QString error;
        if (FPort.DatabasePingOk(&error))
            FPort.ShowNoDatabase(false, QString());
        else
            FPort.ShowNoDatabase(true, error);
    }
    if (every(4) && FPort.SchedulerPageShown()) {
        // The initial 0 is neither colour and becomes red; after that the two alternate, even
        // while no event flashes.
        FFlashColor = FFlashColor == kFlashWindow ? kFlashRed
                      : FFlashColor == kFlashRed  ? kFlashWindow
                                                  : kFlashRed;
        if (FPort.AnyEventFlashing()) FPort.InvalidateScheduleList();
    }
    const TMainEngineView e = FPort.Engine();
    // (and at the first tick: a waiting window's next comes a second later)
    if (every(2) || before == 0) {
        QString text = e.AutoGainOn ? QStringLiteral("x%1").arg(QLocale().toString(e.AutoGain, 'f', 2))
                                    : QStringLiteral("off");
        if (FPort.ReplayGainInUse() && e.ReplayGainApplied)
            text = QStringLiteral("ReplayGain: %1%2 dB")
                       .arg(e.ReplayGain >= 0 ? QStringLiteral("+") : QString(),
                            QLocale().toString(e.ReplayGain, 'f', 1));
        FPort.SetGainLabel(text);
    }
    const bool running = e.State == int(TEngineState::esPlay) || e.State == int(TEngineState::esPause);
    if (running) {
        if (e.StoredLen == 0) {
            FPort.ShowRemaining(false);
        } else {
            FPort.ShowRemaining(true);
            FPort.SetRemaining(QStringLiteral("\u2013 ") + MsToMinSecTenths(e.Len - e.Pos));
            FPort.SetEndFlash(EndFlashDue(e.Len, e.Pos, FlashFinishingTrackMs, FlashFinishingExcludeMs));
        }
        QString elapsed = MsToMinSecTenths(e.Pos);
        if (e.AJRemain > 0) elapsed += QStringLiteral(" (AI \u2013%1)").arg(MsToMinSecTenths(e.AJRemain));
        FPort.SetElapsed(elapsed);
    } else {
        FPort.SetRemaining(MsToMinSecTenths(0));
        FPort.SetElapsed(MsToMinSecTenths(0));
        FPort.SetEndFlash(false);
    }
    if (NPBarTracking) FPort.SetBarPosition(e.Len > 0 && running ? e.Pos : 0);
    FPort.ShowPaused(e.State == int(TEngineState::esPause));
    if (every(100)) FPort.SaveResumeState();
    if (every(300)) FPort.SaveRunningTime();
    // (the scheduler page shown flashes its coming events at this pace)
    FWaiting = !running && !FPort.SchedulerPageShown();
}

// ---------------------------------------------------------------- one-second pass

QString HourLabelText(const QTime& now) {
    const int r = 3600 - 60 * now.minute() - now.second();
    return QString::asprintf("%.2d:%.2d", r / 60, r % 60);
}

namespace {
constexpr double kNoStart = 2147483647.0;
// Both marks are compared exactly. NaN passes this test, which is why UpdateEventCountdowns also
// asks isfinite.
bool HasNextStart(double t) {
    return t != kNoStart && t != 0;
}
} // namespace

QString EventCountdownText(double t) {
    if (!HasNextStart(t)) return {};
    // Only the fraction is rounded to milliseconds; whole days come back as 24 hours each. For 2.5
    // days, 43200000 ms give 12 hours, and 48 more make "60:00:00". The sign is dropped, so -0.5
    // reads "12:00:00".
    const double days = std::trunc(t);
    // DecodeTime of the fraction: milliseconds rounded as the clock does.
    int64_t ms = std::llround((t - days) * 86400000.0);
    if (ms < 0) ms = -ms;
    const int64_t h = ms / 3600000 + 24 * int64_t(std::fabs(days));
    const int m = int(ms / 60000 % 60);
    const int s = int(ms / 1000 % 60);
    return QString::asprintf("%.2lld:%.2d:%.2d", static_cast<long long>(h), m, s);
}

bool UpdateEventCountdowns(const std::vector<TSchedule*>& events, const QDateTime& now, int announceSeconds,
                           const std::function<bool(const QString&)>& requestedSongReady, TKxListModel* list,
                           const std::function<int(int)>& row) {
    bool changed = false;
    for (int i = 0; i < int(events.size()); ++i) {
        TSchedule& ev = *events[size_t(i)];
        const QString oldTime = ev.TimeToStart;
        const bool oldFlash = ev.Flashing;
        QString nextRun;
        ev.NextRunStr.clear();
        const double t = ev.IntTimeToStart;
        // The bound of a million days keeps the millisecond product below 8.64e13, well within the
        // range of llround.
        if (HasNextStart(t) && std::isfinite(t) && std::fabs(t) < 1e6) {
            ev.TimeToStart = EventCountdownText(t);
            // With announceSeconds 30 the flash begins 31 seconds ahead. requestedSongReady stands
            // last, so it is asked only for events that meet the other conditions; an empty
            // function counts as ready.
            ev.Flashing = t <= (announceSeconds + 1) / 86400.0 && !ev.StartFlag && t > 0 && !ev.DTMFOnly &&
                          (!requestedSongReady || requestedSongReady(ev.FileName));
            const QDateTime at = now.addMSecs(std::llround(t * 86400000.0) - 1000);
            nextRun = at.time().toString(QStringLiteral("HH:mm:ss"));
            if (ev.DTMFOnly) nextRun += u'*';
            ev.NextRunStr = nextRun;
        } else {
            // no next start, or a value out of range: nothing to count down
            ev.TimeToStart.clear();
            ev.Flashing = false;
        }
        const int r = row ? row(i) : -1;
        if (list && r >= 0 && r < list->Count()) {
            TVirtualItem* item = list->_items.Get(r);
            item->Caption =
                ev.TimeToStart + (ev.DTMFOnly && !ev.TimeToStart.isEmpty() ? QStringLiteral("*") : QString());
            if (std::as_const(item->SubItems)[7] != nextRun) changed = true;
            item->SubItems[7] = nextRun;
        }
        if (ev.TimeToStart != oldTime || ev.Flashing != oldFlash) changed = true;
    }
    return changed;
}

int64_t PlaylistTimeLeft(const TKxListModel& list, int marked, int64_t restOfCurrent,
                         const std::function<int(int)>& rowMix) {
    int64_t t = std::max<int64_t>(restOfCurrent, 0);
    const int count = list.Count();
    const bool valid = marked >= 0 && marked < count;
    // Without a valid mark the rows count from the first. Example: 60000 ms left with an overlap
    // of 5000 give 55000; one more row of 180000 with an overlap of 3000 makes 232000.
    if (valid) t = std::max<int64_t>(t - rowMix(marked), 0);
    for (int i = valid ? marked + 1 : 0; i < count; ++i) {
        const TVirtualItem& r = *list._items.Get(i);
        const int64_t duration =
            r.CheckedIntro ? r.Duration : int64_t(MinSecToSeconds(r.SubItems[4], 0)) * 1000;
        t += duration - rowMix(i);
    }
    return std::max<int64_t>(t, 0);
}

QString MusicLevelText(int dips, int gain) {
    return dips + gain < -30 ? QStringLiteral("-Inf dB") : QStringLiteral("%1 dB").arg(dips + gain);
}

QString GainText(int position) {
    return position <= -31 ? QStringLiteral("-Inf dB") : QStringLiteral("%1 dB").arg(position);
}

// A text without bars is one bold segment. "A|B|C" gives A plain, then B and C bold, since the
// last part keeps the style of the last bar.
std::vector<TPanelSegment> StatusPanelSegments(QString s) {
    std::vector<TPanelSegment> out;
    bool bold = true;
    while (!s.isEmpty()) {
        const int bar = int(s.indexOf(u'|'));
        int n;
        if (bar >= 0) {
            s.remove(bar, 1);
            n = bar;
            bold = !bold;
        } else {
            n = int(s.size());
        }
        if (n == 0) n = int(s.size());
        // Still 0 only when the text was a lone bar; stopping here avoids an empty segment.
        if (n == 0) break;
        // the text before the bar is drawn in the style the bar switched to
        out.push_back({s.left(n), bold});
        s.remove(0, n);
    }
    return out;
}

QString WeatherLabelText(QString summary) {
    // The longer macro goes first; otherwise "?temp" would match inside "?temp_f" and leave
    // "--_f".
    summary.replace(QStringLiteral("?temp_f"), QStringLiteral("--"));
    summary.replace(QStringLiteral("?temp"), QStringLiteral("--"));
    summary.replace(QStringLiteral("?humidity"), QStringLiteral("--"));
    return summary;
}

QString CollapseCaptionBlanks(QString caption) {
    // Each replace is one pass that does not revisit its own output: four blanks become two, then
    // one, but five become three, then two.
    caption.replace(QStringLiteral("   "), QStringLiteral(" "));
    caption.replace(QStringLiteral("  "), QStringLiteral(" "));
    return caption;
}

QString TrayHintText(const QString& title, const QString& profileName, bool broadcasting, int current,
                     int peak, const QString& currentWord, const QString& peakWord) {
    // Both texts go into a single arg call, so a "%2" inside the title is not taken for a place
    // marker.
    QString hint = QStringLiteral("%1 (%2)").arg(
        title.trimmed().isEmpty() ? QStringLiteral("Orvalis") : title, profileName);
    if (broadcasting)
        hint += QStringLiteral(" (%1: %2 %3: %4)").arg(currentWord).arg(current).arg(peakWord).arg(peak);
    return hint;
}

int MainVolumeOf(int position) {
    // The added 1 lets the top position 999 give 100; position 8 gives 0 and 9 gives 1.
    return (std::clamp(position, 0, 999) + 1) / 10;
}

int VolumeHintPercent(int position) {
    return int(std::nearbyint(double(position) / 10.0));
}

int64_t BarSeekPosition(int x, int width, int64_t length) {
    if (width <= 0) return 0;
    if (length == 0) length = 1;
    // x is not clamped, so a point outside the bar gives a position outside the track. With x 150,
    // width 600 and length 200000 the result is 50000.
    return int64_t(std::trunc(double(x) * double(length) / double(width)));
}

TDtmfPanelState DtmfPanelState(bool checkerRunning, int dtmfSource, const QString& sourceStatus) {
    TDtmfPanelState r;
    QString s;
    if (checkerRunning) {
        if (dtmfSource == 1) {
            r.SetHint = true;
            r.Hint = sourceStatus;
            if (!sourceStatus.startsWith(QLatin1String("[OK]"))) s = QStringLiteral("connecting");
        }
    } else {
        s = QStringLiteral("error");
    }
    // An empty s hides the panel: the checker runs and the source is not 1, or its status is
    // "[OK]". Text holds the prefix even then.
    r.Visible = !s.isEmpty();
    r.Text = QStringLiteral("DTMF: ") + s;
    return r;
}

} // namespace kx
