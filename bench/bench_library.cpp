// Track information: ReadTrackInfo over 10,000 generated MP3 files against
// raw TagLib FileRef reading the same files; and tag-cache lookups against
// the same query run by the sqlite3 CLI.
#include "bench/kx_bench.h"
#include "library/TagEdit.h"
#include "library/db_sqlite.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <memory>

namespace {

constexpr int kFiles = 10000;
constexpr int kLookups = 2000;

struct TSetup {
    QTemporaryDir dir;
    QStringList files;
    QByteArray cliScript;
};

TSetup& Setup() {
    static std::unique_ptr<TSetup> s = [] {
        auto s = std::make_unique<TSetup>();
        const QString src = s->dir.filePath("src.mp3");
        QProcess ff;
        ff.start("ffmpeg",
                 {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "sine=frequency=440:duration=0.5", "-c:a", "libmp3lame", "-b:a", "64k", "-metadata",
                  "title=Title", "-metadata", "artist=Artist", "-metadata", "album=Album", src});
        ff.waitForFinished(-1);
        QFile in(src);
        in.open(QIODevice::ReadOnly);
        const QByteArray bytes = in.readAll();
        for (int i = 0; i < kFiles; ++i) {
            const QString folder = s->dir.filePath(QStringLiteral("Artist %1").arg(i / 100));
            if (i % 100 == 0) QDir().mkpath(folder);
            const QString f = folder + QStringLiteral("/%1 - Track.mp3").arg(i);
            QFile out(f);
            out.open(QIODevice::WriteOnly);
            out.write(bytes);
            s->files << f;
        }
        kx::InitTagLoader({});
        kx::TDatabaseParams p;
        p.DBPath = s->dir.filePath("tracks.db");
        p.UsrDir = s->dir.path() + "/";
        kx::InitTrackInfoStorage(kx::TAddInfoStorageType::aiAPE, p);
        kx::TPlaylistEntry e = kx::EmptyPlaylistEntry();
        e.title = "Title";
        e.artist = "Artist";
        for (const QString& f : s->files)
            kx::TrackDatabase()->CacheSet(f, e, kx::crTag);
        for (int i = 0; i < kLookups; ++i) {
            QString fn = s->files[(i * 7) % kFiles];
            s->cliScript +=
                "SELECT modified, title, artist, album, year, comment, genre, replaygain_t, replaygain_a, "
                "length FROM cache2 WHERE fn='" +
                fn.replace("'", "''").toUtf8() + "';\n";
        }
        return s;
    }();
    return *s;
}

void BM_ReadTrackInfo(benchmark::State& state) {
    const TSetup& s = Setup();
    for (auto _ : state) {
        for (const QString& f : s.files) {
            kx::TPlaylistEntry e;
            kx::ReadTrackInfo(f, e, 0);
            benchmark::DoNotOptimize(e.title);
        }
    }
}
BENCHMARK(BM_ReadTrackInfo)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_TagLibFileRef(benchmark::State& state) {
    const TSetup& s = Setup();
    for (auto _ : state) {
        for (const QString& f : s.files) {
            TagLib::FileRef ref(QFile::encodeName(f).constData(), false);
            if (!ref.isNull() && ref.tag()) {
                const QString title = QString::fromUtf8(ref.tag()->title().toCString(true));
                const QString artist = QString::fromUtf8(ref.tag()->artist().toCString(true));
                benchmark::DoNotOptimize(title);
                benchmark::DoNotOptimize(artist);
            }
        }
    }
}
BENCHMARK(BM_TagLibFileRef)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_CacheGet(benchmark::State& state) {
    const TSetup& s = Setup();
    for (auto _ : state) {
        for (int i = 0; i < kLookups; ++i) {
            kx::TPlaylistEntry e;
            benchmark::DoNotOptimize(kx::TrackDatabase()->CacheGet(s.files[(i * 7) % kFiles], e));
        }
    }
}
BENCHMARK(BM_CacheGet)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Sqlite3Cli(benchmark::State& state) {
    const TSetup& s = Setup();
    for (auto _ : state) {
        QProcess cli;
        cli.start("sqlite3", {s.dir.filePath("tracks.db")});
        cli.write(s.cliScript);
        cli.closeWriteChannel();
        cli.waitForFinished(-1);
        benchmark::DoNotOptimize(cli.readAllStandardOutput());
    }
}
BENCHMARK(BM_Sqlite3Cli)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Setup();
    return kxbench::Main(
        argc, argv,
        {{"read_track_info_10k", "BM_ReadTrackInfo/min_time:3.000", "BM_TagLibFileRef/min_time:3.000", "ms",
          "TagLib FileRef reading the tags of the same 10000 files"},
         {"tag_cache_hit", "BM_CacheGet/min_time:2.000", "BM_Sqlite3Cli/min_time:2.000", "ms",
          "sqlite3 CLI running the same 2000 lookups from one script"}});
}
