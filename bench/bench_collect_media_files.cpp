// The folder scan behind "add folder" over a generated tree of 50,000 files
// (mostly audio, some other files, 500 folders in two levels), against
// `find DIR -type f` listing the same tree, its output read in full.
#include "bench/kx_bench.h"
#include "toolkit/kx_mediafiles.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// Two benchmarks list the same generated tree, one in this process and one by starting find. The
// tree is created once, on the first call of Tree(), and shared by both; main makes that call
// before the benchmarks run, so creating the files is not timed. Each benchmark also reports how
// many files it saw, as a counter beside its time.
constexpr int kFiles = 50000;

QTemporaryDir& Tree() {
    // The static pointer keeps the folder until the program exits, when QTemporaryDir deletes it.
    static std::unique_ptr<QTemporaryDir> dir = [] {
        auto d = std::make_unique<QTemporaryDir>();
        // Picked by i % 10: jpg and txt are two of the ten, so 40,000 of the 50,000 files have
        // audio extensions.
        const char* exts[] = {"mp3", "flac", "ogg", "m4a", "wav", "jpg", "txt", "mp3", "mp3", "opus"};
        int made = 0;
        // 50 * 10 * 100 is exactly kFiles; the extra bounds matter only if kFiles is made smaller.
        for (int a = 0; a < 50 && made < kFiles; ++a) {
            for (int b = 0; b < 10 && made < kFiles; ++b) {
                const QByteArray folder = QFile::encodeName(d->path()) + "/Artist " + QByteArray::number(a) +
                                          "/Album " + QByteArray::number(b);
                QDir().mkpath(QFile::decodeName(folder));
                for (int i = 0; i < 100 && made < kFiles; ++i, ++made) {
                    const QByteArray name =
                        folder + "/" + QByteArray::number(i) + " - Track title." + exts[i % 10];
                    // The files stay empty, as a listing needs only their names.
                    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                    if (fd >= 0) ::close(fd);
                }
            }
        }
        return d;
    }();
    return *dir;
}

void BM_CollectMediaFiles(benchmark::State& state) {
    const QString root = Tree().path();
    qsizetype found = 0;
    for (auto _ : state) {
        QStringList list;
        kx::CollectMediaFiles(root, list);
        found = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["files"] = double(found);
}
// MinTime adds "/min_time:2.000" to the benchmark's name, and the table in main must spell it the
// same way.
BENCHMARK(BM_CollectMediaFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FindTypeF(benchmark::State& state) {
    const QString root = Tree().path();
    qsizetype lines = 0;
    for (auto _ : state) {
        QProcess find;
        find.start("find", {root, "-type", "f"});
        find.waitForFinished(-1);
        const QByteArray out = find.readAllStandardOutput();
        if (find.exitStatus() != QProcess::NormalExit || find.exitCode() != 0) {
            state.SkipWithError("find failed");
            return;
        }
        // No generated name holds a line break, so each newline stands for one file.
        lines = out.count('\n');
        benchmark::DoNotOptimize(out);
    }
    state.counters["files"] = double(lines);
}
BENCHMARK(BM_FindTypeF)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Tree();
    return kxbench::Main(
        argc, argv,
        {{"collect_media_files", "BM_CollectMediaFiles/min_time:2.000", "BM_FindTypeF/min_time:2.000", "ms",
          "find DIR -type f process (start included) listing the same 50000-file tree"}});
}
