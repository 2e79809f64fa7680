// Library building ("makelibrary") over a generated 5,000-file tree: tags,
// stored parameters, sizes and durations of every file, written as one
// library file. The reference is what a library user would run over the same
// tree: mutagen (Debian's python3-mutagen) reading every file's tags, length
// and size in one Python process, timed by the script itself (interpreter
// start and import left out). CPU time, median of 5 alternating runs.
#include "audio/funcs_bass.h"
#include "bench/kx_bench.h"
#include "bench/kx_benchstation.h"
#include "foundation/ov_baseini.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_hostsettings.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_trackbase.h"
#include "library/BaseUpdate.h"
#include "library/TagEdit.h"
#include "library/Tagger.h"
#include "platform/sound/kx_sound.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Generates the media tree, sets up the settings, track database and sound modules, then
// alternates five library builds with five runs of the Python script. The build is started with
// StartLibraryUpdate and waited for on the main thread; the finished Bench.xml is loaded back to
// prove that it is complete before the reference runs. The script reports its own times on one
// line, which is split into words and checked against the same file count. CPU medians become the
// printed figure, while wall medians go to stderr.
constexpr int kFolders = 50;
// 50 folders of 100 files give the 5,000 files; both checks in main compare with the length of the
// generated list.
constexpr int kPerFolder = 100;

// Walks the tree as a library tool would: every file's tags (title,
// artist, album, date, genre), length and size. Prints the files read, the
// files with a title, and its own wall and CPU seconds.
const char* const kMutagenWalk = R"(import os, sys, time
import mutagen
root = sys.argv[1]
w0, c0 = time.perf_counter(), time.process_time()
files = titled = 0
for folder, subfolders, names in os.walk(root):
    subfolders.sort()
    for name in sorted(names):
        path = os.path.join(folder, name)
        f = mutagen.File(path, easy=True)
        if f is None:
            continue
        size = os.path.getsize(path)
        length = f.info.length
        tags = {}
        if f.tags is not None:
            for key in ('title', 'artist', 'album', 'date', 'genre'):
                try:
                    tags[key] = f.tags[key][0]
                except (KeyError, IndexError, TypeError, ValueError):
                    pass
        files += 1
        titled += 'title' in tags
print(files, titled, time.perf_counter() - w0, time.process_time() - c0)
)";

bool Run(const QString& program, const QStringList& args) {
    return kxbench::RunTool(program, args).Ok();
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
        // The WAV template gets no tags, so three of the four kinds have a title. The check of
        // mutagen's output relies on this: 5000 * 3 / 4 = 3750 titled files.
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
            // The kinds take turns, which puts 25 files of each in every folder.
            const QString k = kinds[i % kinds.size()];
            // mid(1) drops the "t" of the template name and keeps the extension: d = 3 and i = 5
            // give "Folder 3/Band 3 - Song 5.ogg".
            const QString path =
                QStringLiteral("%1/Band %2 - Song %3%4").arg(folder).arg(d).arg(i).arg(k.mid(1));
            // Hard links make 5,000 names out of four real files without copying data. Templates
            // and tree must lie on one file system, as they do under the one temporary folder. A
            // write through one name would show up in every other name of that kind, hence the
            // SetDateAdded setting below.
            link(QFile::encodeName(templates + "/" + k).constData(), QFile::encodeName(path).constData());
            files << path;
        }
    }

    QDir().mkpath(dir.filePath("prog"));
    kx::InitSettingsModule({dir.filePath("prog"), "player", dir.filePath("xdg"), dir.filePath("all")});
    kx::SetAllowedMediaFolders({music});
    QDir().mkpath(kx::MusicLibraryFolderPath()); // where the library file goes
    {
        kx::TBaseIni b;
        b.SetDateAdded = false; // nothing is written into the files
        b.Save();
    }
    kx::SetErrorSink([](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); });
    kxbench::InitBenchTrackDatabase(dir);
    BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr);
    kx::THostSettings host;
    // Durations come from the sound library through this hook, so BASS is initialised first and
    // the hook is set before any build starts.
    host.FileDuration = [](const QString& f) -> int64_t { return kx::GetFileDuration(f); };
    kx::SetHostSettings(host);

    const QString script = dir.filePath("walk.py");
    {
        // The inner block closes the file and so flushes it before Python reads the script.
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly) || f.write(kMutagenWalk) != qint64(std::strlen(kMutagenWalk)))
            kxbench::Fail("cannot write the mutagen script");
    }
    std::vector<double> ours, ref, oursWall, refWall;
    for (int run = 0; run < 5; ++run) {
        // Both clocks start before the build is launched and are read after it has ended, so
        // starting and waiting count too.
        const double c0 = kxbench::CpuSeconds(), w0 = kxbench::WallSeconds();
        if (!kx::StartLibraryUpdate(QStringLiteral("\"Bench.xml\"|\"%1\"").arg(music))) kxbench::Fail("the build did not start");
        // The wait goes on until no update is running; loading Bench.xml any earlier could find it
        // unfinished.
        kx::MainThreadWaitFor([] { return kx::RunningLibraryUpdates() == 0; });
        ours.push_back(kxbench::CpuSeconds() - c0);
        oursWall.push_back(kxbench::WallSeconds() - w0);
        kx::TPlaylistEntryArr built;
        QString err;
        // Reading the library back happens after the clocks were read and does not count in the
        // build time.
        kx::TTrackBase::LoadBase(kx::MusicLibraryFolderPath() + "Bench.xml", built, err, true);
        // The size is compared first, so front() is not reached on an empty result. One entry
        // stands for the rest in the test for a duration and a file size.
        if (int(built.size()) != files.size() || built.front().time <= 0 || built.front().size <= 0)
            kxbench::Fail("the library was not built whole: " + std::to_string(built.size()) + " entries " +
                          err.toStdString());
        // Debian's own Python, where python3-mutagen lives.
        const kxbench::TToolRun r = kxbench::RunTool("/usr/bin/python3", {script, music});
        // The script prints files, titled files, wall seconds and CPU seconds, so words[2] is the
        // wall time and words[3] the CPU time.
        const QList<QByteArray> words = r.out.trimmed().split(' ');
        if (!r.Ok() || words.size() != 4 || words[0].toInt() != files.size() || words[1].toInt() != files.size() * 3 / 4)
            kxbench::Fail("mutagen did not read every file: " + r.out.toStdString() + r.err.toStdString());
        refWall.push_back(words[2].toDouble());
        ref.push_back(words[3].toDouble());
    }
    std::fprintf(stderr, "build_library_5k wall: ours %.3f s, mutagen %.3f s\n", kxbench::Median(oursWall),
                 kxbench::Median(refWall));
    kxbench::Print("build_library_5k", kxbench::Median(ours) * 1000, kxbench::Median(ref) * 1000, "ms",
                   "mutagen (python3-mutagen) reading every file's tags, length and size over the same "
                   "5000-file tree in one Python process, timed by the script (time.process_time); ours: "
                   "process CPU time of the build; median of 5 alternating");
    kx::FinalizeSettingsModule();
    return 0;
}
