// Downloads and the now-playing export: a 100 MB "download" command from a
// local HTTP server against curl -o of the same address (process start
// included on curl's side, thread start on ours), and the main thread's CPU
// time of one export with the file, the artwork, FTP and three HTTP
// requests on (the workers' time is theirs, not the main thread's), against
// the main thread's CPU time of handing the same text, artwork and request
// addresses to one plain worker thread that writes the two files.
#include "bench/kx_bench.h"
#include "bench/kx_benchstation.h"
#include "broadcast/broadcast_title.h"
#include "broadcast/ov_export.h"
#include "broadcast/thrd_download.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_settypes.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace kx;

// A loopback port free a moment ago.
int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

bool AllIdle() {
    for (int k = 0; k < 4; ++k)
        if (ExportThreadsRunning(k)) return false;
    return TDownloadThrd::Running() == 0;
}

void WaitIdle() {
    while (!AllIdle()) {
        ProcessMainThreadQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ProcessMainThreadQueue();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    kxbench::InitBenchStation(dir);
    const QString web = dir.filePath("web");
    QDir().mkpath(web);
    {
        QFile f(web + "/big.bin");
        if (!f.open(QIODevice::WriteOnly)) kxbench::Fail("cannot write the 100 MB file");
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i * 2654435761u >> 24);
        for (int i = 0; i < 100; ++i)
            f.write(block);
    }
    const int port = FreePort();
    QProcess server;
    server.start("python3",
                 {"-m", "http.server", "--bind", "127.0.0.1", "--directory", web, QString::number(port)});
    const QString url = QStringLiteral("http://127.0.0.1:%1/big.bin").arg(port);
    bool up = false;
    for (int i = 0; i < 500 && !up; ++i) {
        up = kxbench::RunTool("curl", {"-s", "-o", "/dev/null", "-r", "0-0", url}).Ok();
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!up) kxbench::Fail("python3's HTTP server did not answer");

    const QString target = DataFolder() + "big copy.bin", curlTarget = dir.filePath("curl.bin");
    const kxbench::TPair dl = kxbench::Alternate(
        3, false,
        [&] {
            StartDownload("download " + url + " " + target);
            WaitIdle();
        },
        [&] {
            if (!kxbench::RunTool("curl", {"-s", "-o", curlTarget, url}).Ok()) kxbench::Fail("curl failed");
        });
    if (QFileInfo(target).size() != 100 << 20 || QFileInfo(curlTarget).size() != 100 << 20)
        kxbench::Fail("a download is incomplete");
    kxbench::Print("download_100mb", dl.ours, dl.ref, "s", "curl on the same local HTTP server");

    // The export with every destination on; FTP goes to a port nobody
    // listens on, the requests to the local server.
    TPlayerIni& ini = PlayerIni();
    ini.ArtworkExport = true;
    ini.bFTPOn = true;
    ini.sFTPServer = "127.0.0.1";
    ini.iFTPPort = FreePort();
    ini.bHTTPOn = true;
    for (int i = 0; i < 3; ++i)
        ini.HTTPReq->Add().URL = QStringLiteral("http://127.0.0.1:%1/np%2?t=%title").arg(port).arg(i);
    QImage img(600, 600, QImage::Format_RGB32);
    img.fill(Qt::darkBlue);
    QByteArray picture;
    QBuffer buf(&picture);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG");
    SetExportArtwork(&picture);
    SetBroadcastTitleText("Artist - Title");
    TPlaylistEntry e;
    e.artist = "Artist";
    e.title = "Title";
    e.time = 200000;
    QStringList urls;
    for (int i = 0; i < ini.HTTPReq->Count(); ++i)
        urls << ini.HTTPReq->GetItem(i).URL;
    const QString bareText = dir.filePath("bare.txt"), bareArt = dir.filePath("bare.jpg");
    std::vector<double> perCall, perBare;
    for (int i = 0; i < 30; ++i) {
        QString text;
        double t0 = kxbench::ThreadCpuSeconds();
        ExportNowPlaying(e, nullptr, false, text);
        perCall.push_back((kxbench::ThreadCpuSeconds() - t0) * 1e6);
        WaitIdle();

        t0 = kxbench::ThreadCpuSeconds();
        std::thread bare([title = e.artist + " - " + e.title, picture, urls, bareText, bareArt] {
            kxbench::WriteFile(bareText, title.toUtf8());
            kxbench::WriteFile(bareArt, picture);
            (void)urls;
        });
        perBare.push_back((kxbench::ThreadCpuSeconds() - t0) * 1e6);
        bare.join();
    }
    StopTitleThread();
    if (!QFile::exists(NowPlayingExportPath()) || !QFile::exists(ArtworkExportPath()))
        kxbench::Fail("the export wrote no file");
    if (QFileInfo(bareArt).size() != picture.size()) kxbench::Fail("the plain worker wrote no artwork");
    kxbench::Print("export_main_thread", kxbench::Median(perCall), kxbench::Median(perBare), "us",
                   "main-thread CPU time of starting one plain std::thread given the same title, artwork and "
                   "request addresses (it writes the two files)");
    server.kill();
    server.waitForFinished();
    return 0;
}
