/*
 * Computes library statistics from copied track fields, so the worker thread does not touch the
 * library's own entries. TStatThrd first works out durations and most frequent values and posts
 * them together, then adds up the file sizes while posting a percentage, and finally posts the
 * total. The results reach the main thread as closures that share the sink and do nothing once its
 * Current is unset. The duration and size loops can leave early on the stop flag, and Execute
 * checks for termination after each stage, so partial figures are not posted.
 */
#include "base/ov_stats.h"

#include "base/base_library.h"

#include <QtCore/QLocale>

#include <algorithm>

namespace kx {

std::vector<TStatFields> CopyStatFields(const TBaseLibrary& lib) {
    std::vector<TStatFields> out;
    out.reserve(lib.List2().size());
    // Keeps the order of List2, so an index in TStatDurations is also a position in that list as
    // it was when copied. The braces fill TStatFields by position and must follow its field order.
    for (const auto& be : lib.List2()) {
        const TPlaylistEntry& e = be->E;
        out.push_back({e.artist, e.title, e.album, e.year, e.genre, e.comment, e.filename, e.time, e.size});
    }
    return out;
}

// Works in whole seconds, so a track of 999 ms counts as zero: it sets AnyZero and stays out of
// the other figures. Times of 0, 180 and 240 s give shortest 180, longest 240 and average 210. A
// negative index means no track has been counted yet, and on a tie the earlier track stays.
TStatDurations StatDurations(const std::vector<TStatFields>& f, const std::atomic<bool>* stop) {
    TStatDurations d;
    int64_t sum = 0;
    int counted = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        if (stop && stop->load()) break;
        const int64_t sec = f[i].TimeMs / 1000;
        if (sec <= 0) {
            d.AnyZero = true;
            continue;
        }
        if (d.LongestIndex < 0 || sec > d.Longest) {
            d.Longest = sec;
            d.LongestIndex = int(i);
        }
        if (d.ShortestIndex < 0 || sec < d.Shortest) {
            d.Shortest = sec;
            d.ShortestIndex = int(i);
        }
        sum += sec;
        ++counted;
    }
    // Stays 0 when no track had a usable time; otherwise the fraction is dropped.
    d.Average = counted > 0 ? sum / counted : 0;
    return d;
}

namespace {
bool LessNoCase(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; }
} // namespace

// Sorts the texts so that equal ones form runs, then keeps the longest run. The sort ignores case
// but runs are compared exactly, so a caller wanting case ignored passes lower-case texts, as
// StatFrequent does for genres. With only blank texts the result is kStatUnknown.
QString MostFrequent(std::vector<QString> texts) {
    std::stable_sort(texts.begin(), texts.end(), LessNoCase);
    size_t i = 0;
    while (i < texts.size() && texts[i].trimmed().isEmpty())
        ++i;
    QString best = QString::fromLatin1(kStatUnknown);
    size_t bestRun = 0;
    while (i < texts.size()) {
        size_t j = i + 1;
        while (j < texts.size() && texts[j] == texts[i])
            ++j;
        // Strictly greater, so on a tie the text sorted first wins: two of 1999 and two of 2004
        // give 1999.
        if (j - i > bestRun) {
            bestRun = j - i;
            best = texts[i];
        }
        i = j;
    }
    return best;
}

TStatFrequent StatFrequent(const std::vector<TStatFields>& f) {
    TStatFrequent r;
    if (f.empty()) return r;
    std::vector<QString> years, genres;
    std::vector<std::pair<QString, const TStatFields*>> artists;
    for (const TStatFields& e : f) {
        years.push_back(e.Year);
        genres.push_back(e.Genre.toLower());
        // The lower-case key is for sorting and grouping; the pointer into f leads back to the
        // artist's original spelling.
        artists.emplace_back(e.Artist.toLower(), &e);
    }
    r.Year = MostFrequent(std::move(years));
    r.Genre = MostFrequent(std::move(genres));
    std::stable_sort(artists.begin(), artists.end(),
                     [](const auto& a, const auto& b) { return LessNoCase(a.first, b.first); });
    size_t i = 0;
    while (i < artists.size() && artists[i].first.trimmed().isEmpty())
        ++i;
    while (i < artists.size()) {
        const QString key = artists[i].first.trimmed();
        size_t j = i + 1;
        while (j < artists.size() && QString::compare(artists[j].first.trimmed(), key, Qt::CaseInsensitive) == 0)
            ++j;
        // The stable sort keeps library order among equal keys, so the first track's spelling
        // names the group: "ABBA" followed by "abba" becomes one row "ABBA" with 2.
        r.Artists.emplace_back(artists[i].second->Artist, int(j - i));
        i = j;
    }
    return r;
}

void SortArtistRows(std::vector<std::pair<QString, int>>& rows) {
    // Stable, so artists with the same count keep the order they came in, alphabetical for rows
    // from StatFrequent.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
}

double StatSizeKB(const std::vector<TStatFields>& f, const std::function<void(int, int)>& progress,
                  const std::atomic<bool>* stop) {
    double kb = 0;
    const int n = int(f.size());
    for (int i = 0; i < n; ++i) {
        if (stop && stop->load()) break;
        // Added as a fraction, so small files are not lost: 512 bytes add 0.5 KB.
        kb += double(f[size_t(i)].Size) / 1024.0;
        if (progress) progress(i, n);
    }
    return kb;
}

// Minutes are not turned into hours: 125 gives "125 sec (02:05 min)" and 3725 shows 62:05.
QString FormatStatLength(int64_t sec, bool star) {
    QString s = QString::asprintf("%lld sec (%.2lld:%.2lld min)", static_cast<long long>(sec),
                                  static_cast<long long>(sec / 60), static_cast<long long>(sec % 60));
    if (star) s += QStringLiteral(" *");
    return s;
}

// The KB figure follows the user's locale. Dividing KB by 1048576 gives GB, so 1572864 KB shows as
// 1.50 GB.
QString FormatStatSize(double kb, bool changed) {
    QString s = QLocale().toString(kb, 'f', 0) + QStringLiteral(" KB (") +
                QString::asprintf("%.2f", kb / 1048576.0) + QStringLiteral(" GB)");
    if (changed) s += QStringLiteral(" +");
    return s;
}

QString StatTrackInformation(const TStatFields& f) {
    const int64_t sec = f.TimeMs / 1000;
    return QStringList{QStringLiteral("Title: ") + f.Title.trimmed(), QStringLiteral("Artist: ") + f.Artist.trimmed(),
                       QStringLiteral("Album: ") + f.Album.trimmed(), QStringLiteral("Year: ") + f.Year.trimmed(),
                       QStringLiteral("Genre: ") + f.Genre.trimmed(), QStringLiteral("Comment: ") + f.Comment.trimmed(),
                       QStringLiteral("Time: ") + FormatStatLength(sec, false),
                       QStringLiteral("Filename: ") + f.FileName.trimmed()}
        .join(QStringLiteral("\r\n"));
}

// ------------------------------------------------------------------ thread

TStatThrd::TStatThrd(std::vector<TStatFields> fields, std::shared_ptr<TStatSink> sink)
    : TThread("Statistics"), FFields(std::move(fields)), FSink(std::move(sink)) {}

TStatThrd::~TStatThrd() {
    // Execute reads FFields, so the thread has to end before the members are destroyed.
    Terminate();
    if (Started()) WaitFor();
}

void TStatThrd::Post(std::function<void(TStatSink&)> call) {
    if (Terminated()) return;
    // Captures a share of the sink and not this, so the closure may outlive the thread object.
    // Current is tested when the closure runs, so a call already queued is dropped if it was unset
    // meanwhile.
    QueueInMainThread([sink = FSink, call = std::move(call)] {
        if (sink->Current) call(*sink);
    });
}

void TStatThrd::Execute() {
    const TStatDurations d = StatDurations(FFields, &FStop);
    if (Terminated()) return;
    const TStatFrequent fr = StatFrequent(FFields);
    if (Terminated()) return;
    Post([d, fr](TStatSink& s) {
        if (s.OnFigures) s.OnFigures(d, fr);
    });
    int lastPercent = -1;
    const double kb = StatSizeKB(
        FFields,
        [&](int i, int n) {
            const int percent = int(int64_t(i) * 100 / n);
            // Posts a percentage only when it changes, which limits the queue to at most 100
            // progress calls however many files there are. As i ends at n - 1, 200 files finish at
            // 99; OnSize marks the end.
            if (percent == lastPercent) return;
            lastPercent = percent;
            Post([percent](TStatSink& s) {
                if (s.OnProgress) s.OnProgress(percent);
            });
        },
        &FStop);
    if (Terminated()) return;
    const int counted = int(FFields.size());
    Post([kb, counted](TStatSink& s) {
        if (s.OnSize) s.OnSize(kb, counted);
    });
}

} // namespace kx
