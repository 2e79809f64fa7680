// The scheduler pass: expiry, the due events, skip-next-run, DTMF starts
// and ends, re-arming, and the fillers before an event.
#include "foundation/ov_datafolder.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "scheduler/ov_scheduler.h"
#include "toolkit/kx_datetime.h"
#include "toolkit/kx_tokens.h"

#include <chrono>
#include <cmath>
#include <exception>

namespace kx {

namespace {

// The test ignores case and looks at the first nine characters. Events that pass it are the ones a
// suspended schedule still starts, both by time and by DTMF.
bool StartsWithScheduler(const TSchedule& e) {
    return e.FileName.left(9).toLower() == QLatin1String("scheduler");
}

// Comma-separated codes, each trimmed and lower-cased; true when a non-empty
// one occurs in the digits.
bool CodesMatch(const QString& codes, const QString& digits) {
    // A code matches anywhere inside the digits received: with the codes "12, 9a", the digits
    // "4123" match through "12". The digits must already be lower case, because only the codes are
    // lowered here.
    for (const QString& part : codes.split(u',')) {
        const QString code = part.trimmed().toLower();
        // An empty text is contained in every string, so without the test a stray comma in the
        // list would match any digits.
        if (!code.isEmpty() && digits.contains(code)) return true;
    }
    return false;
}

// In minutes, as the callers multiply it by kMinute; 5 stands in until the settings module is
// ready.
int DtmfPeriod() {
    return SettingsModuleReady() ? int(PlayerIni().DTMFPeriod) : 5;
}
int DtmfPeriodAfter() {
    return SettingsModuleReady() ? int(PlayerIni().DTMFPeriodAfter) : 5;
}

} // namespace

// Keeps one context per distinct lag, so all events of a pass with the same lag are judged against
// one moment, however long the pass takes. A lag moves the reference moment back: with 5 minutes,
// an event set for 12:00 becomes due at about 12:05, and its IntTimeToStart counts down to that
// later moment.
TDueContext& TSchedulerEngine::ContextFor(double lagDays) {
    for (auto& [lag, context] : FContexts)
        if (lag == lagDays) return context;
    const int64_t offset = TimeZoneOffsetSeconds();
    const TStationClock::TReading now = TStationClock::Now(offset);
    const auto& shifts = FStationClock.ShiftsNear(now.UtcMs, offset);
    FContexts.emplace_back(lagDays, TDueContext::Make(now.Wall - kReferenceLag - lagDays, shifts));
    return FContexts.back().second;
}

// Relies on the IntTimeToStart stored by the last IsEventDue call, so the due loop has to run
// before the DTMF step.
bool TSchedulerEngine::MatchDTMFStart(const TSchedule& e, const QString& digits, double window) const {
    return e.DTMFOn && e.IntTimeToStart < window && CodesMatch(e.DTMFString, digits);
}

bool TSchedulerEngine::MatchDTMFExit(const TSchedule& e, const QString& digits) const {
    return e.DTMFExitOn && CodesMatch(e.DTMFExitString, digits);
}

// More than a query: it stores IntTimeToStart and may start filler work. FLastOccurrence changes
// only on a true result, so read it right after one.
bool TSchedulerEngine::IsEventDue(int index) {
    TSchedule* e = Event(index);
    if (!e) return false;
    if (!FPassRunning) FContexts.clear(); // outside a pass: the clock as it is now
    if (!e->EnabledEvent) {
        e->IntTimeToStart = kNoNextRun;
        return false;
    }
    const double lag = e->DTMFOn ? DtmfPeriodAfter() * kMinute : 0;
    const TDueResult r = EvaluateDue(*e, ContextFor(lag), FHoursCache);
    e->IntTimeToStart = r.IntTimeToStart;
    CheckEventFillers(*e, index);
    if (r.Due) FLastOccurrence = r.OccurrenceSec;
    return r.Due;
}

// Works in two stages that share the stamp TS. With a FillerMaxAmount of 60, preloading may start
// 120 s before the event and filling 60 s before it. A preload sets TS to now, so filling waits
// for a call more than 1 s later.
void TSchedulerEngine::CheckEventFillers(TSchedule& e, int index) {
    (void)index;
    if (!e.UseFillers || e.FillerData.FillerInserted || e.Above || !FPlayer.IsPlaying()) return;
    const double now = NowDateTime(); // the filler stamps use the local time
    if (e.IntTimeToStart <= 2.0 * e.FillerMaxAmount / 86400 &&
        now - e.FillerData.TS > kFillerPreloadSpacing) {
        e.FillerData.TS = now;
        if (FN.Sweepers) FN.Sweepers->StartSweeperPreload(e);
    }
    if (e.IntTimeToStart <= double(e.FillerMaxAmount) / 86400 && now - e.FillerData.TS > kFillerFillSpacing &&
        !e.FillerData.D.empty()) {
        e.FillerData.TS = now;
        // The milliseconds between the end of the current track and the event: 90 s to the event
        // with 60 s left to play gives 30000. A negative gap means the track already runs past the
        // event.
        const int64_t gap = int64_t(std::trunc(e.IntTimeToStart * kMsPerDay - double(FPlayer.RemainingMs())));
        const int64_t next = FPlayer.NextTrackDurationMs();
        // A next track shorter than the gap still fits before the event, so no filler is needed
        // yet.
        if ((next > 0 && next < gap) || gap < 0) return;
        const int64_t fill = gap + std::llround(FPlayer.HandOverMs()) + (e.Imm ? 1000 : 0);
        if (FN.Sweepers) FN.Sweepers->FillWithSweeper(e, int(fill));
    }
}

void TSchedulerEngine::RunSchedulerPass() {
    if (FPassRunning) return;
    FPassRunning = true;
    const auto started = std::chrono::steady_clock::now();
    FContexts.clear();
    ++FPassCount;
    try {
        const bool grayed = FHost.ScheduleSwitch() == TScheduleSwitch::Suspended;
        // The context's moment lies 1 s behind the station clock; adding the lag back gives
        // station time.
        const double now = ContextFor(0).C + kReferenceLag;
        const int year = DateOf(now).year();

        // Expiry.
        bool deleted = false;
        for (int i = 0; i < EventCount();) {
            TSchedule& e = *FEvents[size_t(i)];
            if (e.DelTaskAction > 0) {
                // Without a date only the times of day are compared, so a limit of 18:00 counts as
                // expired from then until midnight, every day.
                const bool expired = e.DelTaskUseDate
                                         ? EffectiveDelTaskTime(e, year) < now
                                         : TimeOfDayFraction(e.DelTaskTime) < TimeOfDayFraction(now);
                if (expired && e.DelTaskAction == 1) {
                    DeleteEvent(i);
                    deleted = true;
                    // The index stays put, as the next event has moved into this place.
                    continue;
                }
                if (expired && e.DelTaskAction == 2) e.EnabledEvent = false;
            }
            ++i;
        }
        if (deleted) {
            UpdateScheduleList();
            SaveSchedule(ScheduleSavePath());
        }

        // The due events, as the list stands now.
        const int count = EventCount();
        // Taken after the expiry step, so its deletions don't count. A later change of the list
        // ends the loops, because their indices may then mean other events.
        const uint64_t generation = FListGeneration;
        for (int i = 0; i < count && i < EventCount() && generation == FListGeneration; ++i) {
            TSchedule& e = *FEvents[size_t(i)];
            if (e.StartFlag) continue;
            if (grayed && !StartsWithScheduler(e)) continue;
            if (!IsEventDue(i)) continue;
            const int64_t occurrence = FLastOccurrence;
            // A run stays due for several seconds, and a repeated hour brings the same occurrence
            // back: 02:30 shown twice yields one number, so the second is refused here.
            if (AlreadyStarted(e.Id, occurrence)) {
                int64_t& logged = FBlockedLogged[e.Id];
                if (logged != occurrence) {
                    logged = occurrence;
                    Log(QStringLiteral("Event was not started again: it has already started for %1")
                            .arg(FormatIsoDateTime(double(occurrence) / 86400.0 + kUnixDateDelta)),
                        lkScheduler, e.FileName);
                }
                continue;
            }
            if (e.SkipNextRun) {
                e.SkipNextRun = false;
                MarkStarted(e);
                // SkipNextRun is already cleared, so this record is what stops a later pass from
                // starting the same run.
                RecordStart(e, occurrence);
                Log(QStringLiteral("Event was skipped because the \"skip next run\" option is enabled: %1")
                        .arg(EntryFileNamePart(e.FileName)),
                    lkScheduler);
                continue;
            }
            // Comes after the due check, which has refreshed the IntTimeToStart that the DTMF step
            // needs, and after the skip, which therefore applies to these events too.
            if (e.DTMFOn && e.DTMFOnly) continue;
            RecordStart(e, occurrence);
            if (OnEventStart) OnEventStart(e, occurrence);
            if (ScheduleStart(i, false) == 1) break;
        }

        // DTMF, unless the scheduler is in manual mode.
        if (!FHost.ManualScheduleMode() && FN.Dtmf && generation == FListGeneration) {
            const QString digits = FN.Dtmf->Digits(false).toLower();
            if (!digits.isEmpty()) {
                // Covers the time before and after the set time, since IntTimeToStart includes the
                // lag. With 5 and 5, an event set for 12:00 can be started from about 11:55 to
                // 12:05.
                const double window = (DtmfPeriod() + DtmfPeriodAfter()) * kMinute;
                int best = -1;
                double bestD = 0;
                for (int i = 0; i < EventCount(); ++i) {
                    TSchedule& e = *FEvents[size_t(i)];
                    if (MatchDTMFExit(e, digits)) {
                        // A copy, because the exit may change the list and leave e invalid; the
                        // event is fetched again below for the same reason.
                        const QString codes = e.DTMFExitString;
                        ProcessDTMFExit(codes);
                        if (generation != FListGeneration || i >= EventCount()) break;
                        FEvents[size_t(i)]->StartFlag = true;
                    }
                    TSchedule& ev = *FEvents[size_t(i)];
                    if (!ev.StartFlag && ev.EnabledEvent && ev.IntTimeToStart != kNoNextRun &&
                        MatchDTMFStart(ev, digits, window)) {
                        const double d = window - ev.IntTimeToStart;
                        // The smallest d wins, which is the event furthest ahead within the
                        // window: of two events 2 and 7 minutes away in a 10 minute window, d is 8
                        // and 3, so the second starts. On a tie the earlier in the list stays.
                        if (d > 0 && (best < 0 || d < bestD)) {
                            best = i;
                            bestD = d;
                        }
                    }
                }
                if (best >= 0 && generation == FListGeneration) {
                    TSchedule& e = *FEvents[size_t(best)];
                    if (!grayed || StartsWithScheduler(e)) {
                        e.StartedByDtmf = true;
                        // Holds the event back until its timed run has passed, so that run doesn't
                        // start it again. The extra 5 s outlast the 4 s for which a run stays due.
                        e.Cooldown = e.IntTimeToStart + kDtmfCooldownExtra;
                        Log(QStringLiteral("Starting event by DTMF [%1]").arg(e.DTMFString), lkScheduler);
                        if (OnEventStart) OnEventStart(e, 0);
                        ScheduleStart(best, false);
                    }
                }
            }
        }

        // Re-arm.
        for (const auto& ep : FEvents) {
            TSchedule& e = *ep;
            if (!e.StartFlag) continue;
            if (e.StartedByDtmf) {
                if (now - e.StartTime > e.Cooldown) {
                    e.StartedByDtmf = false;
                    e.StartFlag = false;
                }
            } else if (now - e.StartTime > kReArmDelay) {
                e.StartFlag = false;
                e.FillerData.FillerInserted = false;
            }
        }
    } catch (const std::exception& e) {
        Log(QStringLiteral("Scheduler error: %1").arg(QString::fromUtf8(e.what())), lkError);
    }
    // Reached after an exception as well; otherwise one error would block every later pass.
    FPassRunning = false;
    if (FIconsDirty) UpdateScheduleIcons();
    if (FStartMemoryDirty) SaveStartMemory();
    const int64_t us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
            .count();
    if (us > FLongestPassUs) FLongestPassUs = us;
}

} // namespace kx
