// Settings backup of a generated 500 MB data folder (2,000 small settings and
// playlist texts, 100 larger database-like files half random, half text),
// against `zip -r -6` on the same folder in the same run. Ours runs the
// operator's backup (worker thread, progress to the main thread) while the
// main thread keeps serving its queue; the longest time the main thread was
// busy in one go is the stall figure. Also the cost of one password hash.
#include "bench/kx_bench.h"
#include "foundation/ov_backup.h"
#include "foundation/ov_users_hash.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace {

uint64_t gState = 0x9E3779B97F4A7C15ull;
uint64_t Next() {
    gState ^= gState << 13;
    gState ^= gState >> 7;
    gState ^= gState << 17;
    return gState;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

void Generate(const QString& root) {
    const QByteArray line = "#EXTINF:215,Some Artist - Some Title\r\n/music/Some Artist/Some Title.mp3\r\n";
    for (int i = 0; i < 2000; ++i) {
        QByteArray text;
        while (text.size() < 50 * 1024)
            text += line + QByteArray::number(i) + "\r\n";
        WriteFile(QStringLiteral("%1/Playlist/%2/list%3.m3u").arg(root).arg(i % 20).arg(i), text);
    }
    for (int i = 0; i < 100; ++i) {
        QByteArray data(4 * 1024 * 1024, '\0');
        auto* words = reinterpret_cast<uint64_t*>(data.data());
        const size_t n = size_t(data.size()) / 8;
        for (size_t w = 0; w < n; ++w)
            words[w] = (w / 256) % 2 ? Next() : 0x2020657475747361ull + w % 17;
        WriteFile(QStringLiteral("%1/Database/db%2.dat").arg(root).arg(i), data);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    const QString data = work.filePath(QStringLiteral("data"));
    Generate(data);

    // zip -r -6 on the same folder, the main thread serving its queue and
    // events the same way meanwhile: the reference of both figures.
    QElapsedTimer t, slice;
    t.start();
    slice.start();
    QProcess zip;
    zip.setWorkingDirectory(data);
    zip.start(QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-6"), QStringLiteral("-q"),
                                      work.filePath(QStringLiteral("ref.zip")), QStringLiteral(".")});
    int64_t refStallNs = slice.nsecsElapsed();
    while (zip.state() != QProcess::NotRunning && !zip.waitForFinished(0)) {
        slice.restart();
        kx::ProcessMainThreadQueue();
        QCoreApplication::processEvents();
        refStallNs = std::max<int64_t>(refStallNs, slice.nsecsElapsed());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double refSeconds = t.nsecsElapsed() / 1e9;
    if (zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0)
        kxbench::Fail("backup_500mb: zip failed: " + zip.readAllStandardError().toStdString());

    // Ours, as the operator runs it.
    bool ok = false;
    kx::TSettingsBackup ours([&] {
        kx::TBackupServices s;
        s.DataFolder = [&] { return data + '/'; };
        s.ReportQuiet = [](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
        return s;
    }());
    int64_t longestStallNs = 0;
    t.restart();
    slice.start();
    ours.Create(work.filePath(QStringLiteral("ours.zip")), true, [&](bool r) { ok = r; });
    longestStallNs = slice.nsecsElapsed();
    std::fprintf(stderr, "starting the backup took %.3f ms on the main thread\n", longestStallNs / 1e6);
    while (ours.Busy()) {
        slice.restart();
        kx::ProcessMainThreadQueue();
        QCoreApplication::processEvents();
        longestStallNs = std::max<int64_t>(longestStallNs, slice.nsecsElapsed());
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the closures run above, measured
    }
    const double oursSeconds = t.nsecsElapsed() / 1e9;
    if (!ok) kxbench::Fail("backup_500mb: our backup failed");
    std::fprintf(stderr, "archive sizes: ours %lld bytes, zip %lld bytes\n",
                 static_cast<long long>(QFileInfo(work.filePath(QStringLiteral("ours.zip"))).size()),
                 static_cast<long long>(QFileInfo(work.filePath(QStringLiteral("ref.zip"))).size()));
    kxbench::Print("backup_500mb", oursSeconds, refSeconds, "s",
                   "zip -r -6 -q process (start included) archiving the same folder; wall time");
    kxbench::Print(
        "backup_500mb_main_stall", longestStallNs / 1e6, refStallNs / 1e6, "ms",
        "longest main-thread slice of the same queue-and-events loop while a zip process archives the "
        "same folder");

    // The hash against openssl's own PBKDF2 of the same digest, iterations
    // and key length (process start included).
    QString hash;
    const kxbench::TPair hashes = kxbench::Alternate(
        3, false, [&] { hash = kx::HashPassword(QStringLiteral("password")); },
        [&] {
            const QString iterations = QString::number(kx::kPasswordHashIterations);
            const kxbench::TToolRun r = kxbench::RunTool(
                "openssl",
                {"kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt", "pass:password", "-kdfopt",
                 "hexsalt:00112233445566778899aabbccddeeff", "-kdfopt", "iter:" + iterations, "PBKDF2"});
            if (!r.Ok()) kxbench::Fail("openssl kdf failed: " + r.err.toStdString());
        });
    if (!kx::VerifyPassword(QStringLiteral("password"), hash) || hash.split(u'$').value(2) != "600000")
        kxbench::Fail("the password hash is not a 600,000-round one that verifies");
    kxbench::Print(
        "password_hash_600k", hashes.ours * 1000, hashes.ref * 1000, "ms",
        "openssl kdf PBKDF2 SHA256 of 600000 iterations and a 32-byte key (process start included)");
    return 0;
}
