#pragma once
// The checks of a soak run, made after it from what the station left: the
// event log's report files, the played-track history, the captured audio's
// gaps and identities, and the resource figures taken on the way.

#include "tests/soak/soak_faults.h"
#include "tests/soak/soak_listener.h"
#include "tests/soak/soak_station.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

namespace kx::soak {

struct TLogLine {
    QDateTime At; // station time, no zone
    QString Kind, Text, Extra;
};
// Every line of the report files of a folder, oldest file first.
std::vector<TLogLine> ReadReportFolder(const QString& folder);

struct TResources {
    double Hour = 0;
    // At the mark itself; the memory judged is the median of the hour before
    // it (TMemoryWindow, 0 when no window was sampled).
    int64_t RssKb = 0;
    int64_t RssMedianKb = 0, AnonMedianKb = 0, HeapMedianKb = 0;
    int64_t AnonKb = 0, FileKb = 0; // resident: anonymous pages, pages of mapped files
    int64_t HeapKb = 0; // allocated by malloc and not freed
    int Fds = 0, Threads = 0, Channels = 0, Rows = 0, LogRows = 0;
};
TResources MeasureResources(TSoakStation& station, double hour);

// The memory figures sampled every virtual minute over the hour before a
// mark. What is in use at one instant swings by megabytes with what is
// playing (two decoders in a crossfade, a jingle over a bed); the median of
// an hour's samples shows a leak without that noise.
class TMemoryWindow {
public:
    void Sample(); // from /proc/self and the allocator, now
    bool Empty() const { return FRss.empty(); }
    // The medians, into the memory fields of r.
    void MediansInto(TResources& r) const;

private:
    std::vector<int64_t> FRss, FAnon, FHeap;
};

// One check: its name, whether it passed and what it found.
struct TCheck {
    explicit TCheck(QString name) : Name(std::move(name)) {}
    QString Name;
    bool Passed = true;
    QStringList Findings;
};

struct TCheckInput {
    TSoakStation* Station = nullptr;
    TFaultPlan* Plan = nullptr;
    QDateTime StationStart, StationEnd;
    QDateTime RestartAt;      // station time of the restart (invalid: none)
    int64_t RestartAudioMs = -1; // audio time of the restart
    int64_t MaxGapMs = 3000;
    TResources Early, Late;
    std::vector<TLogLine> Log;
    QStringList History;      // files of the played-track history, in order
};

std::vector<TCheck> RunChecks(const TCheckInput& in);

} // namespace kx::soak
