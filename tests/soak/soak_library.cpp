/*
 * Turns a seed into a fixed list of test sounds, encodes each with ffmpeg into a cache folder and
 * places them in a run's own folder. Make drives it: Plan fills FItems, ReadManifest decides
 * whether the cache can be reused, and otherwise worker threads take each missing item through
 * Encode and StoreCuePoints before WriteManifest marks the set complete. LinkInto and the lookups
 * work on what Make left in FItems, FFolder and FByRel, so Make has to come first. An item's id is
 * its index in FItems and also sets its tone, which lets IdentityOfHz lead from a heard frequency
 * back to the file.
 */
#include "tests/soak/soak_library.h"

#include "library/APETag.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QSaveFile>
#include <QtCore/QStringList>
#include <QtCore/QTextStream>

#include <atomic>
#include <cmath>
#include <mutex>
#include <random>
#include <thread>

#include <unistd.h>

namespace kx::soak {

namespace {

constexpr int kRate = 24000; // every codec takes it (Opus included); tones stay far below 12 kHz
// Plan picks from this list by index modulo 6, so the order decides which format each item gets
// and which songs, the MP3 ones, carry cue points.
constexpr const char* kFormats[] = {"mp3", "m4a", "ogg", "opus", "flac", "wav"};

// Extensions not named here, wav among them, end up as 16-bit PCM. The manifest check compares ids
// and paths, not encoder settings, so a change here needs a higher kVersion before an existing
// cache is made again.
QStringList CodecArgs(const QString& ext) {
    if (ext == "mp3") return {"-c:a", "libmp3lame", "-b:a", "48k"};
    if (ext == "m4a") return {"-c:a", "aac", "-b:a", "48k"};
    if (ext == "ogg") return {"-c:a", "libvorbis", "-q:a", "0"};
    if (ext == "opus") return {"-c:a", "libopus", "-b:a", "32k"};
    if (ext == "flac") return {"-c:a", "flac", "-compression_level", "0"};
    return {"-c:a", "pcm_s16le"};
}

// A tone into 16-bit mono PCM with a 20 ms ramp at both ends (no click is
// heard as another tone).
void Tone(int16_t* out, int64_t frames, int hz, double levelDb) {
    // dBFS to a linear peak: -20 dB gives 32767 * 0.1, about 3277, and -6 dB about 16422.
    const double amp = 32767.0 * std::pow(10.0, levelDb / 20.0);
    const double w = 2 * M_PI * hz / kRate;
    const int64_t ramp = kRate / 50;
    for (int64_t n = 0; n < frames; ++n) {
        double g = 1;
        if (n < ramp) g = double(n) / ramp;
        // The first frame has gain 0 and the last 1/480, as the ramp is 24000 / 50 = 480 frames.
        // In a tone shorter than two ramps the fade-out wins where they overlap.
        if (frames - n < ramp) g = double(frames - n) / ramp;
        out[n] = int16_t(std::lrint(amp * g * std::sin(w * double(n))));
    }
}

// The file's audio: the cue marker before the cue-in point, the identity
// tone, the cue marker after the cue-out point, then the silent end.
QByteArray TonePcm(const TSoakItem& it) {
    // The product is formed in 64 bits before the division: 360000 ms * 24000 is 8.64e9, too much
    // for an int.
    auto frames = [](int ms) { return int64_t(ms) * kRate / 1000; };
    const int64_t lead = frames(it.CueLeadMs), sounding = frames(it.DurationMs), tail = frames(it.CueTailMs);
    const int64_t total = lead + sounding + tail + frames(it.SilentEndMs);
    // Two bytes a frame, all zero from the start, so the silent end needs no writing of its own.
    QByteArray pcm(qsizetype(total * 2), '\0');
    auto* out = reinterpret_cast<int16_t*>(pcm.data());
    // An item without cue points has a lead and tail of 0 frames; both marker calls then write
    // nothing and the identity tone starts at frame 0.
    Tone(out, lead, kCueMarkHz, it.LevelDb);
    Tone(out + lead, sounding, it.Hz(), it.LevelDb);
    Tone(out + lead + sounding, tail, kCueMarkHz, it.LevelDb);
    return pcm;
}

// Leaves the result under its "part." name; StoreCuePoints gives it the final one. The error
// pointer is written without a check and must not be null.
bool Encode(const QString& folder, const TSoakItem& it, QString* error) {
    const QString target = folder + "/" + it.Rel;
    QDir().mkpath(QFileInfo(target).absolutePath());
    const QString raw = target + ".raw";
    {
        // The inner scope closes the file, which flushes it, before ffmpeg opens it for reading.
        QFile f(raw);
        if (!f.open(QIODevice::WriteOnly) || f.write(TonePcm(it)) < 0) {
            *error = "cannot write " + raw;
            return false;
        }
    }
    const QString ext = QFileInfo(target).suffix();
    const QString part = QFileInfo(target).absolutePath() + "/part." + QFileInfo(target).fileName();
    // Raw PCM has no header, so format, rate and channel count must stand before -i to describe
    // the input. -y overwrites a part file left by an interrupted run.
    QStringList args{"-v", "error", "-nostdin", "-y", "-f", "s16le", "-ar", QString::number(kRate), "-ac", "1",
                     "-i", raw};
    args << CodecArgs(ext);
    // Artists repeat every 97 ids (5 and 102 are both "Artist 5"), while the id in the title keeps
    // titles distinct.
    args << "-metadata" << QStringLiteral("artist=Artist %1").arg(it.Id % 97)
         << "-metadata" << QStringLiteral("title=%1 %2").arg(KindName(it.Kind)).arg(it.Id);
    // The part file's container is named outright: ffmpeg calls the m4a flavour "ipod", and Opus
    // goes into Ogg. The other extensions are format names already.
    args << "-f" << (ext == "m4a" ? QStringLiteral("ipod") : ext == "opus" ? QStringLiteral("ogg") : ext)
         << part;
    QProcess p;
    p.start("ffmpeg", args);
    // Waits up to ten minutes. A false result also covers an ffmpeg that did not start, and the
    // exit status is looked at only once the process has ended.
    const bool ok = p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    QFile::remove(raw);
    if (!ok) {
        *error = "ffmpeg failed for " + it.Rel + ": " + QString::fromLocal8Bit(p.readAllStandardError());
        QFile::remove(part);
        return false;
    }
    return true;
}

} // namespace

const char* KindName(TItemKind kind) {
    switch (kind) {
    case TItemKind::Music: return "music";
    case TItemKind::Jingle: return "jingle";
    case TItemKind::Advert: return "advert";
    case TItemKind::Voice: return "voice";
    case TItemKind::Bed: return "bed";
    case TItemKind::Hour: return "hour";
    case TItemKind::Minute: return "minute";
    }
    return "?";
}

// Id 0 sounds at 200 Hz and id 7 at 305 Hz. The plan's last id, 628, reaches 9620 Hz.
int IdentityHz(int id) {
    return 200 + 15 * id;
}

// The marker is tested first because 170 Hz lies below id 0 and would come out as -1. Otherwise
// the nearest id is taken and must fit within 5 Hz: 308 Hz gives 7 (305 Hz), but 312 Hz is 7 Hz
// off and gives -1.
int IdentityOfHz(double hz) {
    if (std::abs(hz - kCueMarkHz) <= 5) return kCueMarkId;
    const double id = (hz - 200) / 15.0;
    const long r = std::lround(id);
    if (r < 0 || std::abs(hz - IdentityHz(int(r))) > 5) return -1;
    return int(r);
}

int TSoakItem::Hz() const {
    return IdentityHz(Id);
}

// Ids follow the order of the add calls, so an item put in the middle shifts the id and tone of
// those after it. An extra draw from rng likewise changes the later durations and levels.
void TSoakLibrary::Plan(uint32_t seed) {
    std::mt19937 rng(seed), cueRng(seed ^ 0xC0E5u);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    FItems.clear();
    auto add = [&](TItemKind kind, const QString& rel, int durMs, int silentMs, double levelDb) {
        TSoakItem it;
        // ItemOfId and ItemOfRel index FItems by id, so items must not be reordered or removed
        // after this.
        it.Id = int(FItems.size());
        it.Kind = kind;
        it.Rel = rel;
        it.DurationMs = durMs;
        it.SilentEndMs = silentMs;
        it.LevelDb = levelDb;
        FItems.push_back(it);
    };
    for (int i = 0; i < kMusic; ++i) {
        // Songs 0, 6, 12 and so on are MP3, 67 of the 400. Folder a gets the first 133 songs (400
        // / 3) and b the other 267.
        const QString ext = kFormats[i % 6];
        // two rotation folders: the first half plays twice as often
        const QString sub = i < kMusic / 3 ? "a" : "b";
        const bool silentEnd = uni(0, 99) < 15;
        add(TItemKind::Music, QStringLiteral("music/%1/m%2.%3").arg(sub).arg(i, 4, 10, QChar('0')).arg(ext),
            uni(120, 360) * 1000, silentEnd ? uni(2000, 4000) : 0, -uni(6, 20));
        // Every MP3 song keeps cue points and a mix time in its tag (drawn
        // apart, so the other files stay what they were).
        if (ext == "mp3") {
            // This reference holds only until the next add, which may move the vector's storage.
            TSoakItem& it = FItems.back();
            auto cue = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(cueRng); };
            it.CueLeadMs = cue(4, 8) * 1000;
            it.CueTailMs = cue(4, 8) * 1000;
            it.MixMs = cue(3, 6) * 1000;
        }
    }
    for (int i = 0; i < kJingles; ++i)
        add(TItemKind::Jingle, QStringLiteral("jingles/j%1.%2").arg(i, 3, 10, QChar('0')).arg(kFormats[i % 6]),
            uni(3, 12) * 1000, 0, -uni(6, 12));
    for (int i = 0; i < kAdverts; ++i)
        add(TItemKind::Advert, QStringLiteral("ads/a%1.%2").arg(i, 3, 10, QChar('0')).arg(kFormats[i % 6]),
            uni(15, 45) * 1000, 0, -uni(6, 14));
    for (int i = 0; i < kVoice; ++i)
        add(TItemKind::Voice, QStringLiteral("voice/v%1.wav").arg(i, 3, 10, QChar('0')), uni(10, 30) * 1000, 0,
            -uni(8, 14));
    // At -24 dB the bed is quieter than every other item, the softest songs being at -20 dB.
    add(TItemKind::Bed, QStringLiteral("bed/bed.flac"), 120000, 0, -24);
    // The time announcement: "h 07", "m 31" and "h 07 o" (on the hour).
    for (int h = 0; h < 24; ++h)
        add(TItemKind::Hour, QStringLiteral("saytime/h %1.wav").arg(h, 2, 10, QChar('0')), 1500, 0, -10);
    // Minute 30 goes in ahead of the others and the loop leaves it out, so its path occurs once in
    // FByRel.
    add(TItemKind::Minute, QStringLiteral("saytime/m 30.wav"), 1500, 0, -10);
    for (int m = 0; m < 60; ++m)
        if (m != 30)
            add(TItemKind::Minute, QStringLiteral("saytime/m %1.wav").arg(m, 2, 10, QChar('0')), 1500, 0, -10);
    for (int h = 0; h < 24; ++h)
        add(TItemKind::Hour, QStringLiteral("saytime/h %1 o.wav").arg(h, 2, 10, QChar('0')), 2000, 0, -10);
    FByRel.clear();
    for (const TSoakItem& it : FItems) FByRel[it.Rel] = it.Id;
}

// Accepts the cache only if each entry agrees with the fresh plan in id and path and its file
// exists. Sizes and contents are not compared.
bool TSoakLibrary::ReadManifest() {
    QFile f(FFolder + "/manifest.tsv");
    if (!f.open(QIODevice::ReadOnly)) return false;
    int lines = 0;
    while (!f.atEnd()) {
        const QStringList c = QString::fromUtf8(f.readLine()).trimmed().split('\t');
        if (c.size() < 2) continue;
        const int id = c[0].toInt();
        if (id < 0 || id >= int(FItems.size()) || FItems[size_t(id)].Rel != c[1]) return false;
        if (!QFileInfo::exists(FFolder + "/" + c[1])) return false;
        ++lines;
    }
    // Catches a manifest that is valid line by line but too short.
    return lines == int(FItems.size());
}

// ReadManifest uses the first two columns; the rest is information for a reader. If the manifest
// cannot be written, the next Make goes over the items again and skips the finished files.
void TSoakLibrary::WriteManifest() const {
    QSaveFile f(FFolder + "/manifest.tsv");
    if (!f.open(QIODevice::WriteOnly)) return;
    QTextStream s(&f);
    for (const TSoakItem& it : FItems)
        s << it.Id << '\t' << it.Rel << '\t' << KindName(it.Kind) << '\t' << it.Hz() << '\t' << it.DurationMs
          << '\t' << it.SilentEndMs << '\t' << it.LevelDb << '\t' << it.CueInMs() << '\t' << it.CueOutMs()
          << '\t' << it.MixMs << '\n';
    // The stream has its own buffer, which must reach the file before commit puts it in place
    // under the final name.
    s.flush();
    f.commit();
}

bool TSoakLibrary::Make(const QString& cacheRoot, uint32_t seed, int jobs, QString* error) {
    Plan(seed);
    FFolder = QStringLiteral("%1/lib-v%2-s%3").arg(cacheRoot).arg(kVersion).arg(seed);
    if (ReadManifest()) {
        FCached = true;
        return true;
    }
    FCached = false;
    QDir().mkpath(FFolder);
    // Each worker draws its next index from this counter, so no two encode the same item. FItems
    // is only read while they run.
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorLock; // guards *error
    auto work = [&] {
        // After a failure the other workers finish the file in hand and take no more.
        for (size_t i = next++; i < FItems.size() && !failed; i = next++) {
            const TSoakItem& it = FItems[i];
            // The size of a missing file is 0, so one test covers missing and empty files.
            if (QFileInfo(FFolder + "/" + it.Rel).size() > 0) continue; // made by an earlier, cut-short run
            QString e;
            if (!Encode(FFolder, it, &e) || !StoreCuePoints(it, &e)) {
                std::lock_guard<std::mutex> lock(errorLock);
                failed = true;
                if (error) *error = e;
            }
        }
    };
    std::vector<std::thread> threads;
    // A job count of 0 or below still gets one worker.
    for (int j = 0; j < std::max(1, jobs); ++j) threads.emplace_back(work);
    for (auto& t : threads) t.join();
    if (failed) return false;
    // Written only after every item succeeded, so a manifest stands for a full set.
    WriteManifest();
    return true;
}

bool TSoakLibrary::LinkInto(const QString& folder, QString* error) const {
    for (const TSoakItem& it : FItems) {
        const QString from = FFolder + "/" + it.Rel, to = folder + "/" + it.Rel;
        QDir().mkpath(QFileInfo(to).absolutePath());
        // link() refuses an existing target, so an old file has to go first.
        QFile::remove(to);
        // A hard link fails across file systems, and the copy takes over. A linked file shares its
        // data with the cached one: replacing it leaves the cache alone, writing into it in place
        // does not.
        if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0 &&
            !QFile::copy(from, to)) {
            if (error) *error = "cannot place " + to;
            return false;
        }
    }
    return true;
}

// The cue points go into the file's own tag, where the player reads a
// track's stored parameters; the file gets its name only then, so a run cut
// short never leaves a file without them.
bool TSoakLibrary::StoreCuePoints(const TSoakItem& it, QString* error) const {
    const QString target = FFolder + "/" + it.Rel;
    const QString part = QFileInfo(target).absolutePath() + "/part." + QFileInfo(target).fileName();
    if (it.Cued()) {
        TAPETag tag;
        tag.ReadFromFile(part);
        // Both points count in ms from the start of the file: a 5 s lead and a 200 s tone give
        // 5000 and 205000. MixPoint holds a length, not a position.
        tag.EditField(QStringLiteral("CueIn"), int32_t(it.CueInMs()));
        tag.EditField(QStringLiteral("CueOut"), int32_t(it.CueOutMs()));
        tag.EditField(QStringLiteral("MixPoint"), int32_t(it.MixMs));
        if (!tag.WriteToFile(part)) {
            *error = "cannot store the cue points of " + it.Rel + ": " + tag.LastError();
            QFile::remove(part);
            return false;
        }
    }
    if (!QFile::rename(part, target)) {
        *error = "cannot name " + target;
        QFile::remove(part);
        return false;
    }
    return true;
}

// The pointer aims into FItems and is good until the library is planned again.
const TSoakItem* TSoakLibrary::ItemOfRel(const QString& rel) const {
    auto i = FByRel.find(rel);
    return i == FByRel.end() ? nullptr : &FItems[size_t(i->second)];
}

// Ids that IdentityOfHz returns for no match (-1) or the cue marker (9999) give null here.
const TSoakItem* TSoakLibrary::ItemOfId(int id) const {
    return id >= 0 && id < int(FItems.size()) ? &FItems[size_t(id)] : nullptr;
}

} // namespace kx::soak
