/*
 * Builds a playlist from a track source, either up to a number of entries or up to a number of
 * minutes, and writes it to a file. Generate stores the settings, loads the source and hands over
 * to one of the two modes, which load their extra lists, filter and shuffle the source and then
 * collect entries. Time mode cuts the day into segments at its marks and corrects each segment by
 * how far the entries so far are off the plan. The sets of used tracks and artists last for a
 * whole generation, and the source cursor is shared by the picking code.
 */
#include "listsmith/ls_generator.h"

#include "foundation/ov_shuffle.h"
#include "foundation/ov_trackbase.h"
#include "library/m3u_playlist.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <cmath>

namespace kx {

namespace {

const QString kExtM3u = QStringLiteral("#EXTM3U");

// The two-digit number at `pos` of the file name without folder; 0 when
// those characters are not a number.
int NumberAt(const QString& path, int pos) {
    bool ok = false;
    // A name too short for `pos` gives an empty text, which fails to convert and so counts as 0.
    // "07-30 news.m3u" gives 7 at position 0 and 30 at position 3.
    const int v = QFileInfo(path).fileName().mid(pos, 2).toInt(&ok);
    return ok ? v : 0;
}

// Line breaks never reach a playlist line: each would start a line of its own.
QString OneLine(QString text) {
    for (QChar& c : text)
        if (c == u'\r' || c == u'\n' || c == QChar(0x2028) || c == QChar(0x2029)) c = u' ';
    return text;
}

double Minutes(int64_t ms) {
    return double(ms) / 60000.0;
}

} // namespace

TAd MakeAd(const QString& path) {
    TAd ad;
    ad.h = NumberAt(path, 0);
    ad.M = NumberAt(path, 3);
    ad.name = path;
    ad.duration = GetM3UDuration(path) / 60;
    return ad;
}

QStringList CommentWords(const QString& text) {
    QStringList words;
    QString rest = text;
    for (;;) {
        // A semicolon cuts only once no comma is left in the rest: "a,b;c" gives a, b and c, but
        // "a;b,c" gives "a;b" and c.
        qsizetype cut = rest.indexOf(u',');
        if (cut < 0) cut = rest.indexOf(u';');
        if (cut < 0) break;
        const QString piece = rest.left(cut).trimmed();
        if (!piece.isEmpty()) words << piece.toLower();
        rest = rest.mid(cut + 1);
    }
    if (!rest.trimmed().isEmpty()) words << rest.trimmed().toLower();
    return words;
}

QString GeneratorDisplayText(const TPlaylistEntry& e) {
    const QString artist = e.artist.trimmed(), title = e.title.trimmed();
    // The separator stays even when one side is empty: a lone title X becomes " - X".
    if (!(artist + title).isEmpty()) return OneLine(artist + QStringLiteral(" - ") + title);
    return OneLine(GetDisplayFileName(e.filename));
}

QStringList EntryLines(const TPlaylistEntry& e) {
    const int64_t seconds = RoundHalfEven(double(e.time) / 1000.0);
    return {QStringLiteral("#EXTINF:%1,").arg(seconds) + GeneratorDisplayText(e),
            OneLine(e.filename).trimmed()};
}

QByteArray FormatGeneratedLines(const QStringList& lines) {
    QString text;
    for (const QString& l : lines)
        text += l + QStringLiteral("\r\n");
    // The length is passed explicitly, and the mark's low byte comes first to match the order used
    // below.
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Splitting by value gives little-endian output on any host: "A" becomes 41 00. Surrogate
        // pairs need no special care, as each half is already a unit of its own.
        bytes.append(char(u & 0xFF));
        bytes.append(char(u >> 8));
    }
    return bytes;
}

QString FormatDeviation(double minutes) {
    // For -1.5 the whole part is -1 and the fraction 0.5 gives 30 seconds, so the text is
    // "-01:30".
    const int whole = int(std::trunc(minutes));
    const int seconds = int(std::trunc(std::fabs(minutes - whole) * 60));
    return QString::asprintf("%.2d:%.2d", whole, seconds);
}

// ---------------------------------------------------------------- generator

struct TListsmithGenerator::TTimeState {
    int Music = 0, Spacing = 0, LastRotation = 0, LastJingle = 0;
};

TListsmithGenerator::TListsmithGenerator(TLog log) : FLog(std::move(log)) {}

void TListsmithGenerator::Log(const QString& line) const {
    // Calling an empty std::function would throw, so a generator without a log stays silent.
    if (FLog) FLog(line);
}

int TListsmithGenerator::LoadTrackSource(const QString& fileName) {
    // Emptied before the name is checked, so a bad name cannot leave the previous tracks in place.
    FSource.clear();
    const QString name = fileName.trimmed();
    if (name.isEmpty() || !QFileInfo(name).isFile()) return 0;
    const QString ext = QFileInfo(name).suffix().toLower();
    if (ext == QLatin1String("m3u") || ext == QLatin1String("m3u8")) {
        LoadM3UFast(name, FSource);
    } else {
        QString error;
        TTrackBase::LoadBase(name, FSource, error, true);
    }
    return int(FSource.size());
}

// Fills both lists anew for a count run or a day part. A rule that is switched off leaves its list
// empty, which AddRotation and AddJingle answer with -1.
void TListsmithGenerator::LoadRotationAndJingles() {
    FRotation.clear();
    FJingles.clear();
    if (S.Rotation) {
        LoadM3U(S.RotationPlaylist, FRotation, false, false);
        Log(QStringLiteral("Loaded rotation playlist: %1 tracks").arg(FRotation.size()));
    }
    if (S.Jingles) {
        LoadM3U(S.JinglePlaylist, FJingles, false, false);
        Log(QStringLiteral("Loaded jingles playlist: %1 tracks").arg(FJingles.size()));
    }
    // Must follow the loading, as the random order is set up for the number of rotation tracks.
    TShuffle::Init(int(FRotation.size()));
    if (S.JingleType == 1) ShuffleEntries(FJingles);
}

void TListsmithGenerator::FilterByComment(const QString& text) {
    const QStringList words = CommentWords(text);
    TPlaylistEntryArr kept;
    for (auto& e : FSource) {
        const QString comment = e.comment.toLower();
        // A word matches anywhere inside the comment, so "rock" also keeps "Rockabilly". With no
        // words at all, any_of is false and no track is kept.
        if (std::any_of(words.begin(), words.end(), [&](const QString& w) { return comment.contains(w); }))
            kept.push_back(std::move(e));
    }
    FSource = std::move(kept);
}

void TListsmithGenerator::ShuffleEntries(TPlaylistEntryArr& list) {
    // Walks down from the end, swapping each place with a random one at or below it; places
    // already passed are final.
    for (int i = int(list.size()) - 1; i >= 1; --i)
        std::swap(list[size_t(i)], list[size_t(RandomInt(i + 1))]);
}

void TListsmithGenerator::PrepareSource() {
    // Filtering comes first, so only the kept tracks are shuffled.
    if (S.FilterType == 2) FilterByComment(S.Comment);
    if (S.RandomSelection) ShuffleEntries(FSource);
}

bool TListsmithGenerator::IsTrackAllowed(const TPlaylistEntry& e) const {
    return !S.DontRepeat || !FUsedTracks.contains(e.filename.trimmed());
}

void TListsmithGenerator::MarkTrackUsed(const TPlaylistEntry& e) {
    // Recorded even when the repeat rule is off; only the check looks at the setting. The key must
    // be trimmed exactly as in IsTrackAllowed.
    FUsedTracks.insert(e.filename.trimmed());
}

bool TListsmithGenerator::IsArtistAllowed(const TPlaylistEntry& e) const {
    return !S.NoRepeatArtists || !FUsedArtists.contains(e.artist.trimmed().toCaseFolded());
}

void TListsmithGenerator::MarkArtistUsed(const TPlaylistEntry& e) {
    FUsedArtists.insert(e.artist.trimmed().toCaseFolded());
}

bool TListsmithGenerator::Passes(const TPlaylistEntry& e) const {
    return IsTrackAllowed(e) && IsArtistAllowed(e);
}

int TListsmithGenerator::NextSourceTrack(int tries) {
    const int n = int(FSource.size());
    for (int t = 0; t < tries; ++t) {
        // The cursor moves before the look, so a call never returns the place it started from
        // unless it has wrapped. The source must not be empty here; GenerateByCount checks that.
        if (++FCursor >= n) {
            FCursor = 0;
            if (S.RandomSelection) ShuffleEntries(FSource);
        }
        if (Passes(FSource[size_t(FCursor)])) return FCursor;
    }
    return -1;
}

// The only way into the used sets. Jingles, rotation tracks, time signals and advertisements
// bypass it, so the repeat rules neither check nor remember them.
void TListsmithGenerator::Place(const TPlaylistEntry& e, TPlaylistEntryArr& out) {
    out.push_back(e);
    MarkTrackUsed(e);
    MarkArtistUsed(e);
}

int64_t TListsmithGenerator::AddJingle(TPlaylistEntryArr& out) {
    if (FJingles.empty()) return -1;
    // The index starts at -1, so the first call takes entry 0. In random mode each full round is
    // reshuffled before the next.
    if (++FJingleIndex >= int(FJingles.size())) {
        FJingleIndex = 0;
        if (S.JingleType == 1) ShuffleEntries(FJingles);
    }
    out.push_back(FJingles[size_t(FJingleIndex)]);
    return out.back().time;
}

int64_t TListsmithGenerator::AddRotation(TPlaylistEntryArr& out) {
    if (FRotation.empty()) return -1;
    int index = 0;
    if (S.RotationType == 1) {
        index = TShuffle::GetNum(false);
    } else {
        if (++FRotationIndex >= int(FRotation.size())) FRotationIndex = 0;
        index = FRotationIndex;
    }
    // An index outside the list falls back to the first track, so the access below stays in range.
    if (index < 0 || index >= int(FRotation.size())) index = 0;
    out.push_back(FRotation[size_t(index)]);
    return out.back().time;
}

int64_t TListsmithGenerator::AddAdBlock(const TAd& ad, TPlaylistEntryArr& out) {
    TPlaylistEntryArr block;
    LoadM3U(ad.name, block, false, false);
    int64_t total = 0;
    for (auto& e : block) {
        total += e.time;
        out.push_back(std::move(e));
    }
    return total;
}

void TListsmithGenerator::WriteFile(const QString& outFile, const QStringList& lines) {
    QFile f(outFile);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Log(QStringLiteral("Cannot write %1: %2").arg(outFile, f.errorString()));
        return;
    }
    f.write(FormatGeneratedLines(lines));
}

TGenerationResult TListsmithGenerator::Generate(const TGeneratorSettings& settings, const QString& outFile) {
    S = settings;
    // The intervals are divisors of a remainder later on; a 0 would divide by zero.
    S.RotationInterval = std::clamp(S.RotationInterval, 1, 100);
    S.JingleInterval = std::clamp(S.JingleInterval, 1, 100);
    TGenerationResult r;
    FUsedArtists.clear();
    FUsedTracks.clear();
    r.SourceCount = LoadTrackSource(S.SourcePath);
    Log(QStringLiteral("Tracks source: %1 tracks loaded").arg(r.SourceCount));
    if (S.LengthMode == 1) {
        r.Ok = GenerateByCount(outFile, S.Count);
        return r;
    }
    r.TimeMode = true;
    FDeviationCarry = 0;
    const int start = std::clamp(S.StartHour, 0, 23);
    const int minutes = std::max(S.Minutes, 0);
    // A span past midnight is made in two parts. Start 22 with 240 minutes reaches 1560, so the
    // first part gets 1440 - 1320 = 120 minutes and the second the other 120 from hour 0. The used
    // sets are not cleared between them, so the repeat rules hold across midnight.
    if (start * 60 + minutes <= kDayMinutes) {
        r.Ok = GenerateByTime(outFile, start, minutes, r);
    } else {
        const int first = kDayMinutes - start * 60;
        const bool ok1 = GenerateByTime(outFile, start, first, r);
        // The first part has filtered and perhaps reshuffled the source, so the second starts from
        // a fresh load.
        r.SourceCount = LoadTrackSource(S.SourcePath);
        const bool ok2 = GenerateByTime(outFile, 0, minutes - first, r);
        r.Ok = ok1 && ok2;
    }
    return r;
}

bool TListsmithGenerator::GenerateByCount(const QString& outFile, int count) {
    LoadRotationAndJingles();
    FRotationIndex = FJingleIndex = -1;
    FOutput.clear();
    PrepareSource();
    int target = std::max(count, 0);
    FCursor = 0;
    int passes = 0, music = 0, spacing = 0;
    const auto jingleRule = [&] {
        // The size check keeps a jingle from being added once the target is reached. With count 5
        // and interval 3, a jingle follows the third track and raises the target to 6; two more
        // tracks then end the list with five tracks and one jingle.
        if (S.Jingles && spacing % S.JingleInterval == 0 && int(FOutput.size()) < target &&
            AddJingle(FOutput) >= 0)
            ++target; // a jingle does not count toward the requested number
    };
    if (!FSource.empty()) {
        do {
            ++passes;
            // At most size - 1 tries reach the end of the list, and the full round after the wrap,
            // reshuffled or not, still fits. With 10 tracks and the cursor at 3, that is 6 + 10 of
            // 20 tries, so -1 means that no track passes.
            const int i = NextSourceTrack(2 * int(FSource.size()));
            if (i < 0) break;
            Place(FSource[size_t(i)], FOutput);
            ++music;
            ++spacing;
            jingleRule();
            if (S.Rotation && music % S.RotationInterval == 0 && int(FOutput.size()) < target &&
                !FRotation.empty()) {
                AddRotation(FOutput);
                // A rotation track counts toward jingle spacing and the requested number, but not
                // toward the rotation interval.
                ++spacing;
                jingleRule();
            }
        } while (int(FOutput.size()) < target && passes < 2 * target);
    }
    QStringList lines{kExtM3u};
    for (const auto& e : FOutput)
        lines << EntryLines(e);
    WriteFile(outFile, lines);
    return int(FOutput.size()) >= target;
}

bool TListsmithGenerator::GenerateByTime(const QString& outFile, int startHour, double minutes,
                                         TGenerationResult& result) {
    LoadRotationAndJingles();
    FRotationIndex = FJingleIndex = -1;
    FTimeSignals.clear();
    if (S.TimeSignal) LoadM3U(S.TimeSignalPlaylist, FTimeSignals, false, false);
    FAds.clear();
    if (S.Ads)
        for (const QString& line : S.AdPlaylists)
            if (!line.trimmed().isEmpty() && QFileInfo(line).isFile()) FAds.push_back(MakeAd(line));

    QStringList lines;
    // Existing lines are read back and written again in front of the new ones. This is how the
    // part after midnight joins the first in one file, with a single header line.
    if (QFile::exists(outFile)) {
        QFile f(outFile);
        if (f.open(QIODevice::ReadOnly))
            lines = DecodeTextBytes(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    if (lines.isEmpty()) lines << kExtM3u;
    PrepareSource();

    // The marks of the day: a time signal at a full hour, the advertisement
    // blocks (in list order) that start at a minute.
    struct TSlot {
        bool Signal = false;
        std::vector<int> Blocks;
        bool Marked() const { return Signal || !Blocks.empty(); }
    };
    // One slot more than the minutes of a day, so hour 24 (minute 1440) is still a valid index.
    std::vector<TSlot> MinuteSlots(kDayMinutes + 1);
    for (const auto& e : FTimeSignals) {
        const int h = NumberAt(e.filename, 0);
        if (h * 60 > kDayMinutes) {
            Log(QStringLiteral("Time signal skipped (hour %1 is past the day): %2").arg(h).arg(e.filename));
            continue;
        }
        MinuteSlots[size_t(h * 60)].Signal = true;
    }
    for (size_t n = 0; n < FAds.size(); ++n) {
        const TAd& ad = FAds[n];
        const int minute = ad.h * 60 + ad.M;
        if (int(n) >= kMaxAdBlocks) {
            Log(QStringLiteral("Advertisement block skipped (more than %1 blocks): %2")
                    .arg(kMaxAdBlocks)
                    .arg(ad.name));
            continue;
        }
        if (minute > kDayMinutes) {
            Log(QStringLiteral("Advertisement block skipped (minute %1 is past the day): %2")
                    .arg(minute)
                    .arg(ad.name));
            continue;
        }
        // Blocks are stored as indexes into FAds, so FAds must not change while the slots are in
        // use.
        MinuteSlots[size_t(minute)].Blocks.push_back(int(n));
    }

    int current = startHour * 60;
    double remaining = minutes;
    double planned = 0, actual = FDeviationCarry, maxDeviation = 0, deviation = 0;
    TTimeState st;
    TPlaylistEntryArr out;
    bool failed = false;
    double failedTarget = 0;
    const bool marks = S.TimeSignal || S.Ads;
    do {
        TSlot& slot = MinuteSlots[size_t(std::min(current, kDayMinutes))];
        if (S.TimeSignal && slot.Signal && !FTimeSignals.empty()) {
            const QString hh = QString::asprintf("%.2d", current / 60);
            // The first signal is the fallback; otherwise the last one whose name starts with the
            // two-digit hour wins.
            const TPlaylistEntry* pick = &FTimeSignals.front();
            for (const auto& e : FTimeSignals)
                if (QFileInfo(e.filename).fileName().startsWith(hh)) pick = &e;
            out.push_back(*pick);
        }
        // A used slot must be cleared: the scan below starts at this same minute and would
        // otherwise stop at once with length 0.
        slot.Signal = false;
        if (S.Ads)
            for (const int n : slot.Blocks)
                AddAdBlock(FAds[size_t(n)], out);
        slot.Blocks.clear();

        double length = 0;
        if (marks) {
            // The segment runs to the next mark or the day's end, and the last one is cut to the
            // time asked for. From 10:00 for 90 minutes with marks at 11:00 and 12:00, the first
            // length is 60 and leaves 30; the second is 60, brings the rest to -30 and is cut to
            // 30.
            int next = current;
            while (next < kDayMinutes && !MinuteSlots[size_t(next)].Marked())
                ++next;
            length = next - current;
            current = next;
            if (length == 0) remaining = 0;
            remaining -= length;
            if (remaining < 0) length += remaining;
        } else {
            length = remaining;
            remaining = 0;
        }
        // The error so far is taken off: with 60 minutes planned and 62.5 filled, a segment of 30
        // gets a target of 27.5. Signals and advertisements just added are not in `actual` yet, so
        // they shorten the next segment instead.
        double target = length - (actual - planned);
        planned += length;
        FCursor = 0;
        if (FSource.empty() || !FillSegment(st, target, out)) {
            failed = true;
            failedTarget = target;
            break;
        }
        int64_t total = 0;
        for (const auto& e : out)
            total += e.time;
        actual = Minutes(total);
        deviation = actual - planned;
        // Compared by size but kept with its sign; it becomes the starting error of a second day
        // part.
        if (std::fabs(deviation) > std::fabs(maxDeviation)) maxDeviation = deviation;
    } while (remaining > 0);

    if (!failed) {
        FDeviationCarry = maxDeviation;
        for (const auto& e : out)
            lines << EntryLines(e);
        result.Deviation = deviation;
        int64_t total = 0;
        for (const auto& e : out)
            total += e.time;
        // Added up, because a generation across midnight comes through here twice.
        result.TotalMinutes += Minutes(total);
    } else {
        // FillSegment lowers its target by reference, so this is the time still unfilled. The new
        // entries reach FOutput but not the file, which gets just its earlier lines.
        result.Deviation = failedTarget;
    }
    FOutput = std::move(out);
    WriteFile(outFile, lines);
    return !failed;
}

bool TListsmithGenerator::FillSegment(TTimeState& st, double& target, TPlaylistEntryArr& out) {
    const TGeneratorOptions& o = S.Options;
    const int n = int(FSource.size());
    const int64_t fadeMs = int64_t(o.CfadeLen) * 1000;
    // A pass that adds nothing leaves the target as it was: after as many
    // such passes in a row as a pick may try, the segment ends short.
    int idle = 0;
    const int idleLimit = n + o.TryCount;
    const auto jingleRule = [&]() -> bool { // true: the segment ends
        // Spacing and LastJingle both start at 0, so no jingle comes before the first track. The
        // same comparison stops a second jingle when the rule runs again with nothing placed in
        // between.
        if (!S.Jingles || st.Spacing % S.JingleInterval != 0 || st.Spacing == st.LastJingle) return false;
        const int64_t ms = AddJingle(out);
        st.LastJingle = st.Spacing;
        if (ms < 0) return false;
        target -= Minutes(ms);
        idle = 0;
        return target <= 2 && RandomInt(2) == 0;
    };
    while (target > 0 && n > 0) {
        float bestGap = 10000000.0f;
        int best = 0;
        // Near the end, one pass in three stops early, so segments do not all fill to the same
        // point.
        if (target <= o.MinTime && RandomInt(3) == 0) break;
        bool placed = false;
        // With MinTime 2 the limit is 1.54 minutes: at or below it no source track is tried,
        // though a jingle may still be added.
        if (!(o.MinTime * 0.77 >= target)) {
            int tries = 0;
            bool passed = false;
            do {
                if (++FCursor >= n) {
                    FCursor = 0;
                    if (S.RandomSelection) ShuffleEntries(FSource);
                }
                const auto wholeMinutes = [](int64_t ms) { return std::floor(Minutes(ms)); };
                // Searches when the track at the cursor would overrun a short remainder by two
                // whole minutes or more: with 3 minutes left, a track of 5:30 counts as 5 and
                // starts the search.
                if (o.FindTime > target &&
                    wholeMinutes(FSource[size_t(FCursor)].time + fadeMs) - target >= 2) {
                    for (int k = 0; k < o.FindTry; ++k) {
                        const int i = RandomInt(n);
                        if (!Passes(FSource[size_t(i)])) continue;
                        // The gap keeps its sign, so the shortest sampled track in whole minutes
                        // wins, and a later one on a tie. With 3 minutes left, 4:10 gives 1 and
                        // 2:50 gives -1, which is preferred.
                        const float gap = float(wholeMinutes(FSource[size_t(i)].time) - target);
                        if (gap <= bestGap) {
                            bestGap = gap;
                            best = i;
                        }
                    }
                    // The shared cursor moves too, so later picks go on from here. If no sample
                    // passed, `best` is still 0 and that track faces the check below.
                    FCursor = best;
                }
                ++tries;
                passed = Passes(FSource[size_t(FCursor)]);
            } while (!passed && tries < n + o.TryCount);
            if (!passed) return false;
            // The start value means that no search found a candidate, so the cursor's track is
            // taken as it is. A best gap above 2 places nothing, and the pass may count as idle.
            if (bestGap == 10000000.0f || bestGap <= 2) {
                const TPlaylistEntry& e = FSource[size_t(FCursor)];
                target -= Minutes(e.time + fadeMs);
                Place(e, out);
                ++st.Music;
                ++st.Spacing;
                placed = true;
                // `out` also holds the earlier segments of this day part, so the limit applies to
                // their sum.
                if (int(out.size()) > kMaxSegmentEntries) break;
            }
        }
        if (jingleRule()) break;
        // A rest of 0.1 minutes, six seconds, counts as filled.
        if (target <= 0.1) break;
        // Comparing with LastRotation keeps one track count from bringing a second rotation track
        // when a pass places no music.
        if (S.Rotation && st.Music % S.RotationInterval == 0 && target > 2 && !FRotation.empty() &&
            st.Music != st.LastRotation) {
            const int64_t ms = AddRotation(out);
            st.LastRotation = st.Music;
            ++st.Spacing;
            target -= Minutes(ms);
            placed = true;
            if (target <= 2 && RandomInt(2) == 0) break;
            if (jingleRule()) break;
        }
        if (target <= 0.1) break;
        idle = placed ? 0 : idle + 1;
        if (idle >= idleLimit) break;
    }
    // Ending short is still a success; the missing time shows up in the caller's deviation and
    // lengthens the next segment.
    return true;
}

} // namespace kx
