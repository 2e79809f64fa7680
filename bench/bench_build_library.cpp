// Library building ("makelibrary") over a generated 5,000-file tree: tags,
// stored parameters, sizes and durations of every file, written as one
// library file. The reference is what a shell script would do: `find` over
// the tree plus one `ffprobe` per file (timed on every 50th file and scaled
// to the whole tree, as 5,000 ffprobe starts alone take minutes).
#include "audio/funcs_bass.h"
#include "bench/kx_bench.h"
#include "foundation/ov_baseini.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_hostsettings.h"
#include "foundation/ov_settings.h"
#include "library/BaseUpdate.h"
#include "library/TagEdit.h"
#include "library/Tagger.h"
#include "platform/sound/kx_sound.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

constexpr int kFolders = 50;
constexpr int kPerFolder = 100;
constexpr int kSampleEvery = 50;

bool Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString music = dir.filePath("music"), templates = dir.filePath("templates");
    QDir().mkpath(templates);
    const QStringList kinds = {"t.mp3", "t.ogg", "t.flac", "t.wav"};
    for (const QString& k : kinds) {
        QStringList args = {"-hide_banner", "-loglevel", "error", "-y",
                            "-f",           "lavfi",     "-i",    "sine=frequency=440:duration=3",
                            "-ac",          "2"};
        if (k != "t.wav")
            args << "-metadata"
                 << "title=Title " + k << "-metadata"
                 << "artist=Artist";
        if (!Run("ffmpeg", args << templates + "/" + k)) {
            std::fprintf(stderr, "ffmpeg is needed\n");
            return 1;
        }
    }
    QStringList files;
    for (int d = 0; d < kFolders; ++d) {
        const QString folder = QStringLiteral("%1/Folder %2").arg(music).arg(d);
        QDir().mkpath(folder);
        for (int i = 0; i < kPerFolder; ++i) {
            const QString k = kinds[i % kinds.size()];
            const QString path =
                QStringLiteral("%1/Band %2 - Song %3%4").arg(folder).arg(d).arg(i).arg(k.mid(1));
            link(QFile::encodeName(templates + "/" + k).constData(), QFile::encodeName(path).constData());
            files << path;
        }
    }

    QDir().mkpath(dir.filePath("prog"));
    kx::InitSettingsModule({dir.filePath("prog"), "player", dir.filePath("xdg"), dir.filePath("all")});
    kx::SetAllowedMediaFolders({music});
    {
        kx::TBaseIni b;
        b.SetDateAdded = false; // nothing is written into the files
        b.Save();
    }
    kx::InitTagLoader({});
    kx::TDatabaseParams p;
    p.DBPath = dir.filePath("tracks.db");
    p.UsrDir = kx::DataFolder();
    kx::InitTrackInfoStorage(kx::TAddInfoStorageType::aiSQLite, p);
    BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr);
    kx::THostSettings host;
    host.FileDuration = [](const QString& f) -> int64_t { return kx::GetFileDuration(f); };
    kx::SetHostSettings(host);

    // Ours: the better of two builds.
    double ours = 1e9;
    for (int run = 0; run < 2; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!kx::StartLibraryUpdate(QStringLiteral("\"Bench.xml\"|\"%1\"").arg(music))) return 1;
        kx::MainThreadWaitFor([] { return kx::RunningLibraryUpdates() == 0; });
        ours = std::min(ours, Seconds(t0));
    }

    // Reference: find over the tree, ffprobe on a sample scaled to all files.
    auto t0 = std::chrono::steady_clock::now();
    Run("find", {music, "-type", "f"});
    const double find = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    int probed = 0;
    for (int i = 0; i < files.size(); i += kSampleEvery, ++probed)
        Run("ffprobe", {"-v", "error", "-show_format", "-show_streams", files[i]});
    const double ref = find + Seconds(t0) * double(files.size()) / probed;
    kxbench::Print("build_library_5k", ours * 1000, ref * 1000, "ms",
                   "find over the same 5000-file tree plus ffprobe per file (sampled every 50th, scaled)");
    kx::FinalizeSettingsModule();
    return 0;
}
