/*
 * Turns what a soak run leaves behind (daily report files, played-track history, the listener's
 * record of the sound, the fault plan's notes and resource figures) into a list of named checks,
 * each with a verdict and findings. ReadReportFolder rebuilds the log lines, MeasureResources and
 * TMemoryWindow take figures of this very process, and RunChecks compares it all. Station times
 * are carried as UTC, so comparing and adding seconds meets no clock change. Memory samples must
 * be gathered before MediansInto writes their medians, which MeasureResources leaves untouched.
 */
#include "tests/soak/soak_checks.h"

#include "foundation/ov_eventlog.h"
#include "platform/sound/kx_soundcapture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <algorithm>
#include <map>
#include <set>

#include <malloc.h>
#include <unistd.h>

namespace kx::soak {

namespace {

QString Stamp(const QDateTime& t) {
    return t.toString("yyyy-MM-dd HH:mm:ss");
}

// A played item has no kind of its own in the report: an empty kind with a filled fourth column
// marks it. That column is the file the later checks compare.
bool IsPlayed(const TLogLine& l) {
    return l.Kind.isEmpty() && !l.Extra.isEmpty();
}

// Failures are told by the start of the message, so this text has to follow the player's wording;
// otherwise the faulty-items check would count none.
bool IsFailure(const TLogLine& l) {
    return l.Kind == "error" && l.Text.startsWith("Unable to play");
}

// A station time of a day that the local clock skips (the spring-forward
// gap) moves to the first second after the gap.
QDateTime AfterGap(const QDate& d, const QTime& t) {
    // Inside the gap Qt gives either an invalid value or one moved to another time, so both are
    // tested. The result is tagged UTC like the log times, although the clock rule asked is the
    // local one.
    const QDateTime local(d, t, Qt::LocalTime);
    if (local.isValid() && local.time() == t) return QDateTime(d, t, Qt::UTC);
    // Only whole hours are tried. With a gap from 02:00 to 03:00, 02:30 fails the test above, the
    // probe at 03:00 holds, and 03:00 is returned.
    for (int h = t.hour() + 1; h < 24; ++h) {
        const QDateTime probe(d, QTime(h, 0), Qt::LocalTime);
        if (probe.isValid() && probe.time() == QTime(h, 0)) return QDateTime(d, QTime(h, 0), Qt::UTC);
    }
    // No later whole hour exists on this day, so the time stays as it was.
    return QDateTime(d, t, Qt::UTC);
}

// Returns the first number after the key, without its unit: "VmRSS:   1234 kB" gives 1234. The key
// has to include the colon. A file that does not open or a key that is not there gives -1.
int64_t ProcStatus(const char* key) {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(qsizetype(strlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

std::vector<TLogLine> ReadReportFolder(const QString& folder) {
    std::vector<TLogLine> out;
    QDir dir(folder);
    QStringList files = dir.entryList({"\?\?\?\?-\?\?-\?\?.csv"}, QDir::Files, QDir::Name);
    for (const QString& name : files) {
        const QDate date = QDate::fromString(name.left(10), "yyyy-MM-dd");
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        QByteArray bytes = f.readAll();
        // The mark is cut off and the rest taken as UTF-16 in the machine's own byte order.
        // Halving the size drops an odd last byte, as a line cut off in writing may leave.
        if (bytes.startsWith("\xFF\xFE")) bytes.remove(0, 2);
        const QString text =
            QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
        for (const QString& line : text.split("\r\n", Qt::SkipEmptyParts)) {
            const QStringList fields = SplitReportLine(line);
            if (fields.size() < 3) continue;
            TLogLine l;
            // The time comes from the line and the day from the file name. Log times are whole
            // seconds, so the checks on them allow some slack.
            l.At = QDateTime(date, QTime::fromString(fields[0], "HH:mm:ss"), Qt::UTC);
            l.Kind = fields[1];
            l.Text = fields[2];
            // A line with only three fields gets an empty Extra here, which keeps it from counting
            // as played.
            l.Extra = fields.value(3);
            out.push_back(l);
        }
    }
    return out;
}

TResources MeasureResources(TSoakStation& station, double hour) {
    TResources r;
    r.Hour = hour;
    r.RssKb = ProcStatus("VmRSS:");
    r.AnonKb = ProcStatus("RssAnon:");
    r.FileKb = ProcStatus("RssFile:");
    r.HeapKb = int64_t(mallinfo2().uordblks / 1024);
    r.Threads = int(ProcStatus("Threads:"));
    // Sockets and pipes appear here as links without a target on disk, which QDir lists only with
    // the System filter. The descriptor that reads the folder may be counted too, but equally in
    // every measurement.
    r.Fds = int(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
    r.Channels = sound::LiveChannelCount();
    r.Rows = station.Window().Rows();
    r.LogRows = station.Window().LogRows();
    return r;
}

// Adds one reading to each series. Nothing here empties them, so one object stands for one stretch
// of time.
void TMemoryWindow::Sample() {
    FRss.push_back(ProcStatus("VmRSS:"));
    FAnon.push_back(ProcStatus("RssAnon:"));
    FHeap.push_back(int64_t(mallinfo2().uordblks / 1024));
}

void TMemoryWindow::MediansInto(TResources& r) const {
    // The vector is taken by value because nth_element reorders it. An even count gives the upper
    // of the two middle values: 10, 20, 30, 40 gives 30. No samples give 0.
    auto median = [](std::vector<int64_t> v) -> int64_t {
        if (v.empty()) return 0;
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    r.RssMedianKb = median(FRss);
    r.AnonMedianKb = median(FAnon);
    r.HeapMedianKb = median(FHeap);
}

// Station and Plan must be set, as both are dereferenced at once. The order of the blocks matters
// in one place: the list of played files built for the history check is used again by the heard
// check. The restart check is added only if there was a restart, so the number of results varies.
std::vector<TCheck> RunChecks(const TCheckInput& in) {
    std::vector<TCheck> checks;
    TSoakStation& st = *in.Station;
    const TFaultPlan& plan = *in.Plan;

    // ---- no dead air
    {
        TCheck c{"no dead air"};
        const TGap longest = st.Listener().LongestGap();
        c.Findings << QStringLiteral("longest gap %1 ms at audio %2 s").arg(longest.LengthMs).arg(longest.StartMs / 1000.0, 0, 'f', 1);
        // A gap that touches the five seconds either side of the restart is excused whole, however
        // long it is. With the restart at 600000 ms, silence from 604000 to 609000 is let pass,
        // while silence starting at 606000 fails. A negative RestartAudioMs excuses nothing.
        for (const TGap& g : st.Listener().Gaps(in.MaxGapMs)) {
            // The close and start of the restart is a stop the operator asked for.
            if (in.RestartAudioMs >= 0 && g.StartMs <= in.RestartAudioMs + 5000 &&
                g.StartMs + g.LengthMs >= in.RestartAudioMs - 5000)
                continue;
            c.Passed = false;
            c.Findings << QStringLiteral("silence of %1 ms at audio %2 s").arg(g.LengthMs).arg(g.StartMs / 1000.0, 0, 'f', 1);
        }
        checks.push_back(c);
    }

    // ---- every event once at its time
    {
        TCheck c{"events once, on time"};
        // One start that is due: Event is the index into the station's events, and a log line from
        // two seconds before Due up to Latest counts as a hit. An Optional one may stay without a
        // hit, but even it must not have two.
        struct TOcc {
            int Event;
            QDateTime Due, Latest;
            bool Optional;
            int Hits = 0;
        };
        std::vector<TOcc> occ;
        const auto& events = st.Events();
        for (QDate d = in.StationStart.date(); d <= in.StationEnd.date(); d = d.addDays(1))
            for (int e = 0; e < int(events.size()); ++e) {
                const TPlannedEvent& ev = events[size_t(e)];
                for (int h = 0; h < 24; ++h) {
                    // A negative hour means every hour: minutes 0 and 30 then give 48 runs a day,
                    // while hour 6 with the same minutes gives two.
                    if (ev.Hour >= 0 && h != ev.Hour) continue;
                    for (int m : ev.Minutes) {
                        QDateTime due(d, QTime(h, m), Qt::UTC);
                        if (due < in.StationStart || due > in.StationEnd) continue;
                        // A time the clock skips fires at the first second after
                        // the gap (the scheduler keeps the gap on station time).
                        due = AfterGap(due.date(), due.time());
                        // Runs at the very start or end may fall either side of it.
                        bool optional = due < in.StationStart.addSecs(60) || due > in.StationEnd.addSecs(-60);
                        // A start may come five seconds late. A disturbance over the due time
                        // stretches that to five seconds past its end: one from 10:00:00 to
                        // 10:01:00 lets a 10:00:30 event start as late as 10:01:05, or not at all.
                        QDateTime latest = due.addSecs(5);
                        for (const TDisturbance& x : plan.Disturbances())
                            if (due >= x.From.addSecs(-2) && due <= x.To.addSecs(2)) {
                                optional = true;
                                latest = x.To.addSecs(5);
                            }
                        if (in.RestartAt.isValid() && qAbs(due.secsTo(in.RestartAt)) < 10) optional = true;
                        // Runs that meet at one time (the gap's and the next hour's) start once.
                        bool merged = false;
                        for (TOcc& o : occ)
                            if (o.Event == e && o.Due == due) {
                                o.Optional = o.Optional && optional;
                                merged = true;
                            }
                        if (!merged) occ.push_back({e, due, latest, optional});
                    }
                }
            }
        for (const TLogLine& l : in.Log) {
            if (l.Kind != "scheduler") continue;
            int matched = -1;
            for (int e = 0; e < int(events.size()) && matched < 0; ++e) {
                const TPlannedEvent& ev = events[size_t(e)];
                // Commands are known by their quoted text, files by the fourth column or by the
                // file name at the end of the message. The first event that fits takes the line,
                // so planned events need names that cannot be mistaken for one another.
                if (ev.Command ? l.Text.contains('"' + ev.FileName + '"') : (l.Extra == ev.FileName || l.Text.endsWith(QFileInfo(ev.FileName).fileName())))
                    matched = e;
            }
            // A scheduler line that names no planned event is passed over, not failed.
            if (matched < 0) continue;
            TOcc* hit = nullptr;
            // The loop does not stop at a hit, so the last fitting run in the list wins. If a
            // disturbance keeps the 10:00 run open until 10:31:05, a start at 10:30:01 is still
            // booked on the 10:30 run listed after it.
            for (TOcc& o : occ)
                if (o.Event == matched && l.At >= o.Due.addSecs(-2) && l.At <= o.Latest) hit = &o;
            if (!hit) {
                c.Passed = false;
                c.Findings << QStringLiteral("%1 started at %2, not due").arg(events[size_t(matched)].Name, Stamp(l.At));
            } else if (++hit->Hits > 1) {
                c.Passed = false;
                c.Findings << QStringLiteral("%1 due %2 started again at %3").arg(events[size_t(matched)].Name, Stamp(hit->Due), Stamp(l.At));
            }
        }
        int fired = 0;
        for (const TOcc& o : occ) {
            fired += o.Hits;
            if (o.Hits == 0 && !o.Optional) {
                c.Passed = false;
                c.Findings << QStringLiteral("%1 due %2 never started").arg(events[size_t(o.Event)].Name, Stamp(o.Due));
            }
        }
        // Repeated starts are counted in the first figure and optional runs in the second, so the
        // two may differ in a check that passes.
        c.Findings.prepend(QStringLiteral("%1 starts of %2 due").arg(fired).arg(occ.size()));
        checks.push_back(c);
    }

    // ---- nothing lost: the log and the history agree
    QStringList played;
    for (const TLogLine& l : in.Log)
        if (IsPlayed(l)) played << l.Extra;
    {
        TCheck c{"played lines = played-track history"};
        c.Findings << QStringLiteral("%1 played lines, %2 history entries").arg(played.size()).arg(in.History.size());
        // The history is the whole of it, in order (it may keep older entries first).
        const QStringList tail = in.History.mid(std::max<qsizetype>(0, in.History.size() - played.size()));
        if (tail.size() != played.size()) {
            c.Passed = false;
            c.Findings << "the history misses items";
        }
        for (qsizetype i = 0; i < std::min(tail.size(), played.size()); ++i)
            if (tail[i] != played[i]) {
                c.Passed = false;
                c.Findings << QStringLiteral("item %1: log %2, history %3").arg(i).arg(played[i], tail[i]);
                // One missing entry shifts all that follow, so only the first difference tells
                // anything.
                break;
            }
        checks.push_back(c);
    }

    // ---- faulty items: one failure line each time, never booked as played
    {
        TCheck c{"faulty items fail once, are not booked"};
        std::map<QString, QDateTime> bad;
        std::map<QString, bool> mayPlay;
        for (const auto& b : plan.BadFiles()) {
            bad[b.File] = b.Since;
            // A truncated file can still play up to where it was cut, so a played line for it is
            // no error.
            mayPlay[b.File] = b.Kind == TFaultKind::TruncateFile;
        }
        std::map<QString, QDateTime> lastFailure;
        int failures = 0;
        for (const TLogLine& l : in.Log) {
            const auto it = bad.find(l.Extra);
            // A file counts as faulty only from the moment it was damaged; plays before that are
            // ordinary ones.
            const bool isBad = it != bad.end() && l.At >= it->second;
            if (IsFailure(l)) {
                ++failures;
                // Items of the junk playlist name files that do not exist;
                // special items ("saytime=…") and real files must not fail.
                static const QRegularExpression special(QStringLiteral("^[a-z]+="));
                // Existence is asked now, not at the time of the failure, so a file removed during
                // the run counts as junk too. A failing "saytime=" item is not junk and fails the
                // check.
                const bool junk = !QFileInfo::exists(l.Extra) && !special.match(l.Extra).hasMatch();
                if (!isBad && !junk) {
                    c.Passed = false;
                    c.Findings << QStringLiteral("a sound file failed at %1: %2").arg(Stamp(l.At), l.Extra);
                }
                auto& last = lastFailure[l.Extra];
                // Two lines for one file less than three seconds apart are taken as one failure
                // reported twice. Junk names are left out of this test.
                if (!junk && last.isValid() && last.secsTo(l.At) < 3) {
                    c.Passed = false;
                    c.Findings << QStringLiteral("two failure lines at %1 for %2").arg(Stamp(l.At), l.Extra);
                }
                // This is a reference into the map, so it may be set only after the comparison
                // with the previous failure.
                last = l.At;
            } else if (IsPlayed(l) && isBad && !mayPlay[l.Extra]) {
                c.Passed = false;
                c.Findings << QStringLiteral("booked as played at %1 though faulty: %2").arg(Stamp(l.At), l.Extra);
            }
        }
        c.Findings.prepend(QStringLiteral("%1 failure lines for %2 faulty files").arg(failures).arg(bad.size()));
        checks.push_back(c);
    }

    // ---- saves survive injected failures
    {
        TCheck c{"saves survive write failures"};
        for (const TSaveCheck& s : plan.Saves()) {
            // All three are needed: a failure that was never met proves nothing about the file it
            // should have spared.
            const bool ok = s.Failed && s.Intact && s.NextOk;
            c.Passed = c.Passed && ok;
            c.Findings << QStringLiteral("%1: failure %2, previous file %3, next save %4")
                              .arg(SaveName(s.Kind), s.Failed ? "met" : "NOT MET", s.Intact ? "intact" : "DAMAGED",
                                   s.NextOk ? "ok" : "FAILED");
        }
        checks.push_back(c);
    }

    // ---- the restart continues the rotation
    if (in.RestartAt.isValid()) {
        TCheck c{"restart resumes"};
        QString first;
        for (const TLogLine& l : in.Log)
            if (IsPlayed(l) && l.At >= in.RestartAt) {
                first = l.Extra;
                break;
            }
        QString last;
        // There is no break, unlike in the loop above: the last played line before the restart is
        // wanted.
        for (const TLogLine& l : in.Log)
            if (IsPlayed(l) && l.At < in.RestartAt) last = l.Extra;
        // A station restarted twice a day must not grow its lists.
        const bool sameRows = plan.RowsAfterRestart() == plan.RowsBeforeRestart();
        // The item on air at the close has to be the one stored and the first one logged
        // afterwards. The test for an empty name is needed because three empty names would also
        // agree.
        c.Passed = !plan.ResumedFile().isEmpty() && first == plan.ResumedFile() && first == last && sameRows;
        c.Findings << QStringLiteral("last before the close %1").arg(last);
        c.Findings << QStringLiteral("resume state %1, first after the start %2").arg(plan.ResumedFile(), first);
        c.Findings << QStringLiteral("playlist and scheduler rows: %1 before the close, %2 after the start%3")
                          .arg(plan.RowsBeforeRestart())
                          .arg(plan.RowsAfterRestart())
                          .arg(sameRows ? "" : " GROWN");
        checks.push_back(c);
    }

    // ---- what was heard is what the log says played
    {
        TCheck c{"heard = played"};
        QList<int> heard;
        for (const THeard& h : st.Listener().Heard()) {
            // Short snatches and unknown sounds are dropped, and an item heard twice in a row
            // counts once. The logged side folds repeats the same way, so the two lists can be
            // compared.
            if (h.Id < 0 || h.EndMs - h.StartMs < 900 || (!heard.isEmpty() && heard.back() == h.Id)) continue;
            // A voice track or an announcement over a song: the song heard
            // again after it is the same item.
            if (heard.size() >= 2 && heard[heard.size() - 2] == h.Id) continue;
            heard << h.Id;
        }
        QList<int> logged;
        for (const QString& f : played) {
            // Its recordings are taken out of the heard side below, so neither list holds time
            // announcements.
            if (f.startsWith("saytime=")) continue; // two recordings; heard as hour and minute
            const int id = st.IdOfFile(f);
            if (id >= 0 && (logged.isEmpty() || logged.back() != id)) logged << id;
        }
        QList<int> heardItems;
        for (int id : heard) {
            const TSoakItem* it = st.Library().ItemOfId(id);
            if (it && it->Kind != TItemKind::Hour && it->Kind != TItemKind::Minute) heardItems << id;
        }
        // Longest common subsequence: what one side has and the other lacks.
        const qsizetype n = heardItems.size(), m = logged.size();
        // L[i][j] is the length of the longest common subsequence of the heard items from i on and
        // the logged ones from j on. The extra row and column stay zero for the ends. Filling from
        // the back lets the walk below go forward through the run.
        std::vector<std::vector<int>> L(size_t(n + 1), std::vector<int>(size_t(m + 1), 0));
        for (qsizetype i = n - 1; i >= 0; --i)
            for (qsizetype j = m - 1; j >= 0; --j)
                L[size_t(i)][size_t(j)] = heardItems[i] == logged[j] ? L[size_t(i + 1)][size_t(j + 1)] + 1
                                                                    : std::max(L[size_t(i + 1)][size_t(j)], L[size_t(i)][size_t(j + 1)]);
        const int common = L[0][0];
        c.Findings << QStringLiteral("%1 items heard, %2 logged, %3 in common").arg(n).arg(m).arg(common);
        int shown = 0;
        // Steps past the side whose loss keeps more in common. Heard 1, 2, 3 against logged 1, 3:
        // item 1 matches, then L[2][1] = 1 beats L[1][2] = 0, so 2 is shown as heard but not
        // logged, and 3 matches. Ten differences are shown at most; the verdict does not depend on
        // them.
        for (qsizetype i = 0, j = 0; (i < n || j < m) && shown < 10;) {
            if (i < n && j < m && heardItems[i] == logged[j]) {
                ++i;
                ++j;
            } else if (j >= m || (i < n && L[size_t(i + 1)][size_t(j)] >= L[size_t(i)][size_t(j + 1)])) {
                c.Findings << QStringLiteral("heard, not logged: %1").arg(st.Library().ItemOfId(heardItems[i])->Rel);
                ++i;
                ++shown;
            } else {
                c.Findings << QStringLiteral("logged, not heard: %1").arg(st.Library().ItemOfId(logged[j])->Rel);
                ++j;
                ++shown;
            }
        }
        // An item cut within a second of its start (an immediate event, the
        // restart) is logged but not heard long enough to be told: a few in
        // a hundred are let pass, and shown.
        c.Passed = m == 0 || (common * 100 >= 97 * std::max(n, m));
        checks.push_back(c);
    }

    // ---- stored cue points and mix times
    {
        TCheck c{"stored cue points honoured"};
        const auto& heard = st.Listener().Heard();
        // A damaged file lost its tag with its end: it plays from its start.
        std::set<QString> damaged;
        for (const auto& b : plan.BadFiles()) damaged.insert(b.File);
        auto isDamaged = [&](const TSoakItem* it) {
            return it && damaged.count(st.Paths().Library + "/" + it->Rel) > 0;
        };
        // Passes over sounds that are no library item. At the end of the recording it gives null,
        // which isDamaged takes as not damaged.
        auto nextItem = [&](size_t from) -> const TSoakItem* {
            for (size_t k = from; k < heard.size(); ++k)
                if (const TSoakItem* n = st.Library().ItemOfId(heard[k].Id)) return n;
            return nullptr;
        };
        int marks = 0, cued = 0, whole = 0;
        for (size_t i = 0; i < heard.size(); ++i) {
            const THeard& h = heard[i];
            // The mark is the sound stored outside the cue points. It is excused before a damaged
            // file, which plays from its very start; less than a second of it is ignored.
            if (h.Id == kCueMarkId && h.EndMs - h.StartMs >= 1000 && !isDamaged(nextItem(i + 1))) {
                ++marks;
                c.Passed = false;
                auto near = [&](size_t from, int step) -> QString {
                    // Walks both ways with an unsigned index: a step of -1 from 0 wraps to the
                    // largest value, which ends the loop just as running off the back does.
                    for (size_t k = from; k < heard.size(); k += size_t(step))
                        if (const TSoakItem* n = st.Library().ItemOfId(heard[k].Id)) return n->Rel;
                    return QStringLiteral("nothing");
                };
                // Five places are described at most, but a single mark already fails the check.
                if (marks <= 5)
                    c.Findings << QStringLiteral("the part outside a file's cue points sounded at audio %1 s for %2 ms "
                                                 "(after %3, before %4)")
                                      .arg(h.StartMs / 1000.0, 0, 'f', 1)
                                      .arg(h.EndMs - h.StartMs)
                                      .arg(i > 0 ? near(i - 1, -1) : QStringLiteral("nothing"), near(i + 1, 1));
            }
            const TSoakItem* it = st.Library().ItemOfId(h.Id);
            if (!it || !it->Cued() || isDamaged(it) || h.EndMs - h.StartMs < 900) continue;
            ++cued;
            // Heard from its cue-in to its cue-out point (an event or the
            // restart may cut one short: shown, not failed).
            const int64_t length = h.EndMs - h.StartMs;
            // Three seconds either way count as whole: a part of 180000 ms may be heard for 177000
            // to 183000.
            if (std::abs(length - it->DurationMs) <= 3000)
                ++whole;
            else
                c.Findings << QStringLiteral("%1 heard for %2 ms at audio %3 s, %4 ms between its cue points")
                                  .arg(it->Rel)
                                  .arg(length)
                                  .arg(h.StartMs / 1000.0, 0, 'f', 1)
                                  .arg(it->DurationMs);
        }
        c.Findings << QStringLiteral("%1 plays of files with cue points heard, %2 of them from cue-in to cue-out")
                          .arg(cued)
                          .arg(whole);
        // The rotation holds one such song early on: a run of an hour plays it.
        if (cued == 0 && in.Late.Hour >= 1.0) {
            c.Passed = false;
            c.Findings << "no file with cue points was heard";
        }
        checks.push_back(c);
    }

    // ---- nothing grows
    {
        TCheck c{"nothing grows"};
        // Allows five percent and the slack on top. From 40 descriptors with a slack of 2 the
        // limit is 44, so 45 fails; from 8 channels without slack it is 8.4, so 9 fails. An early
        // value of 0 leaves only the slack, and its percentage is shown as 0 to avoid a division
        // by zero. Figures not judged are only shown.
        auto growth = [&](const char* what, double early, double late, double slack, bool judged = true) {
            const double pct = early > 0 ? (late - early) * 100.0 / early : 0;
            const bool ok = !judged || late <= early * 1.05 + slack;
            c.Passed = c.Passed && ok;
            c.Findings << QStringLiteral("%1: %2 at hour %3, %4 at hour %5 (%6%)%7")
                              .arg(what)
                              .arg(early)
                              .arg(in.Early.Hour, 0, 'f', 1)
                              .arg(late)
                              .arg(in.Late.Hour, 0, 'f', 1)
                              .arg(pct, 0, 'f', 1)
                              .arg(!judged ? " (not judged)" : ok ? "" : " GROWS");
        };
        // The played-track history starts full (a station on air for weeks)
        // and the log view fills its rows within the first hours; resident
        // memory is judged over a run of 12 hours or more, so start-up and
        // the restart of a short run do not count as growth. The counts
        // below are judged in every run.
        growth("resident memory KiB, median of the hour before", double(in.Early.RssMedianKb),
               double(in.Late.RssMedianKb), 0, in.Late.Hour >= 12.0);
        growth("of it anonymous KiB, median", double(in.Early.AnonMedianKb), double(in.Late.AnonMedianKb), 0, false);
        growth("heap in use KiB, median", double(in.Early.HeapMedianKb), double(in.Late.HeapMedianKb), 0, false);
        growth("resident memory KiB at the mark", double(in.Early.RssKb), double(in.Late.RssKb), 0, false);
        // A log file or a worker open at one moment and not the other is not growth.
        growth("open descriptors", in.Early.Fds, in.Late.Fds, 2);
        growth("threads", in.Early.Threads, in.Late.Threads, 2);
        growth("sound channels", in.Early.Channels, in.Late.Channels, 0);
        growth("playlist and scheduler rows", in.Early.Rows, in.Late.Rows, 0);
        // Held against a fixed limit and not the early value, because the view fills up during a
        // run and would otherwise look like growth.
        const bool logOk = in.Late.LogRows <= kMaxLogRows;
        c.Passed = c.Passed && logOk;
        c.Findings << QStringLiteral("event log rows: %1 at hour %2, %3 at the end (kept to %4)%5")
                          .arg(in.Early.LogRows)
                          .arg(in.Early.Hour, 0, 'f', 1)
                          .arg(in.Late.LogRows)
                          .arg(kMaxLogRows)
                          .arg(logOk ? "" : " GROWS");
        checks.push_back(c);
    }
    return checks;
}

} // namespace kx::soak
