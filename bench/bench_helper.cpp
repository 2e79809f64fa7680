// Tags read out of process: 1,000 tag reads through the helper program,
// against the in-process TagLib loader reading the same 1,000 files in the
// same run.
#include "bench/kx_bench.h"
#include "library/TaggerExternal.h"
#include "platform/ipc/kx_ipc_mainthread.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <sys/stat.h>

#include <cstdio>

namespace {

constexpr int kFiles = 1000;

// Milliseconds to read every file's tag (no picture) with the loader; -1 on a failure.
double ReadAll(kx::TTagLibLoaderBase& loader, const QStringList& files) {
    QElapsedTimer t;
    t.start();
    for (const QString& f : files) {
        kx::TTagData d;
        if (loader.ReadTag(f, false, d) != 0 || d.Title.isEmpty()) return -1;
    }
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    kx::ipc::UseToolkitMainThread();
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("run"));
    ::chmod(QFile::encodeName(dir.filePath("run")).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", dir.filePath("run").toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath("xdg").toUtf8());
    const QString first = dir.filePath("0.mp3");
    if (QProcess::execute("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     "sine=frequency=440:duration=1", "-c:a", "libmp3lame", "-metadata",
                                     "title=Bench", "-metadata", "artist=Someone", first}) != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }
    QStringList files{first};
    for (int i = 1; i < kFiles; ++i) {
        files << dir.filePath(QStringLiteral("%1.mp3").arg(i));
        QFile::copy(first, files.last());
    }
    const QString helper = QCoreApplication::applicationDirPath() + "/../programs/orvalis_helper";
    kx::TTagLibLoader local;
    kx::TTagLibExternal remote(helper);
    // Both sides warm: the helper started, the files in the page cache.
    ReadAll(local, files);
    kx::TTagData d;
    remote.ReadTag(first, false, d);
    const double ref = ReadAll(local, files);
    const double ours = ReadAll(remote, files);
    if (ours < 0 || ref <= 0) {
        std::fprintf(stderr, "a read failed\n");
        return 1;
    }
    kxbench::Print("helper_tag_read_1k", ours, ref, "ms", "in-process TagLib loader, same 1,000 files");
    return 0;
}
