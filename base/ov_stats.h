#pragma once
// Figures about the open library without a display: the duration pass
// (shortest, longest, average), the most frequent genre and year, the
// artist table, and the file-size pass, over a copy of the entries' fields
// taken on the main thread, so the library may change meanwhile. TStatThrd
// runs the passes and hands each result to the main thread.
#include "toolkit/kx_threads.h"

#include <QtCore/QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kx {

class TBaseLibrary;

// The fields the figures read of one entry.
struct TStatFields {
    QString Artist, Title, Album, Year, Genre, Comment, FileName;
    int64_t TimeMs = 0;
    int64_t Size = 0;
};
std::vector<TStatFields> CopyStatFields(const TBaseLibrary& lib);

inline constexpr const char* kStatWait = "<wait>";
inline constexpr const char* kStatUnknown = "<unknown>";

struct TStatDurations {
    int64_t Shortest = 0, Longest = 0, Average = 0; // seconds
    int ShortestIndex = -1, LongestIndex = -1;      // -1: none
    bool AnyZero = false;
};
// stop (may be null) ends a pass between entries; the result is then partial.
TStatDurations StatDurations(const std::vector<TStatFields>& f, const std::atomic<bool>* stop = nullptr);

struct TStatFrequent {
    QString Genre = QString::fromLatin1(kStatUnknown);
    QString Year = QString::fromLatin1(kStatUnknown);
    std::vector<std::pair<QString, int>> Artists; // sorted artist order
};
TStatFrequent StatFrequent(const std::vector<TStatFields>& f);
// The most frequent text of the list (sorted without regard to case, empty
// items dropped, the first in sorted order on a tie); "<unknown>" when none.
QString MostFrequent(std::vector<QString> texts);
// Artist rows by count, largest first (equal counts keep their order).
void SortArtistRows(std::vector<std::pair<QString, int>>& rows);

// The sum of the sizes in kilobytes; progress(i, n) after each entry.
double StatSizeKB(const std::vector<TStatFields>& f, const std::function<void(int, int)>& progress = {},
                  const std::atomic<bool>* stop = nullptr);

// "%d sec (%.2d:%.2d min)", with " *" when star.
QString FormatStatLength(int64_t sec, bool star);
// "%.0n KB (%.2f GB)" (thousands grouped), with " +" when changed.
QString FormatStatSize(double kb, bool changed);
// The eight lines of the "Track information" message.
QString StatTrackInformation(const TStatFields& f);

// What the thread hands to the main thread. Each call comes only while the
// statistics are current (Current cleared: nothing more arrives).
struct TStatSink {
    std::atomic<bool> Current{true};
    std::function<void(const TStatDurations&, const TStatFrequent&)> OnFigures;
    std::function<void(int percent)> OnProgress;
    std::function<void(double kb, int counted)> OnSize;
};

class TStatThrd final : public TThread {
public:
    TStatThrd(std::vector<TStatFields> fields, std::shared_ptr<TStatSink> sink);
    ~TStatThrd() override;

protected:
    void Execute() override;
    void TerminatedSet() override { FStop = true; }

private:
    void Post(std::function<void(TStatSink&)> call);
    std::vector<TStatFields> FFields;
    std::shared_ptr<TStatSink> FSink;
    std::atomic<bool> FStop{false};
};

} // namespace kx
