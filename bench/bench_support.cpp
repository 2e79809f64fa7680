// The installer download against curl fetching the same file from the same
// local HTTPS server, with the longest stand-still of the main thread while
// the download dialog runs against the same loop while a curl process
// fetches the file beside a bare shown window; and one refresh of the debug
// window with three engines and sixteen outputs against the same snapshot
// put as text into a plain QLabel.
#include "bench/kx_bench.h"
#include "dialogs/frm_checkupdate.h"
#include "dialogs/frm_debug.h"
#include "dialogs/ov_update.h"
#include "foundation/ov_datafolder.h"
#include "platform/sound/kx_sound.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace kx;

// Arguments are the served folder, the certificate and its key. The port line is flushed because
// Python buffers output to a pipe, and the benchmark waits for that line before it goes on.
const char* const kServer = R"PY(
import http.server, functools, ssl, sys
root, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]
class H(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a): pass
s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(H, directory=root))
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); ctx.load_cert_chain(cert, key)
s.socket = ctx.wrap_socket(s.socket, server_side=True)
print(s.server_address[1], flush=True)
s.serve_forever()
)PY";

// Serves the main thread's events and queue until done, at most 5 minutes;
// the longest stand-still in ms goes to longestStallMs.
void ServeUntil(const std::function<bool()>& done, double& longestStallMs, const char* late) {
    using clock = std::chrono::steady_clock;
    // Timing starts here, so what a caller does before the call, such as building and showing a
    // window, is not counted.
    auto last = clock::now();
    const auto deadline = last + std::chrono::minutes(5);
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        ProcessMainThreadQueue();
        const auto now = clock::now();
        // The value is only ever raised, never reset, so a caller passing the same variable over
        // several rounds gets the longest of them all.
        longestStallMs =
            std::max(longestStallMs, std::chrono::duration<double, std::milli>(now - last).count());
        if (now > deadline) kxbench::Fail(late);
        std::this_thread::sleep_for(std::chrono::microseconds(200)); // an idle event loop's wait
        // Taken after the sleep, so the wait is left out of the stall; the next call of done() is
        // inside it, which is why done has to be quick.
        last = clock::now();
    }
}

// One download through the dialog; the longest main-thread stand-still in ms.
void DownloadOnce(double& longestStallMs) {
    // Each round starts without the file of the one before.
    QFile::remove(UpdateInstallerFileName());
    // Nothing else here starts the download: making and showing the dialog is enough.
    TDownloadUpdateFrm dlg;
    // Stands in for the question to the user, which nobody could answer in this run.
    dlg.AskError = [](const QString& text) {
        kxbench::Fail("the download failed: " + text.toStdString());
        return false;
    };
    dlg.show();
    // The button becoming enabled is taken as the sign that the download has ended.
    ServeUntil([&] { return dlg.btnOpenFolder->isEnabled(); }, longestStallMs, "the download did not end");
}

// The same loop while curl fetches the file, a bare window shown: the
// longest stand-still in ms.
void CurlOnce(const QStringList& curlArgs, double& longestStallMs) {
    QWidget bare;
    bare.resize(420, 160);
    bare.show();
    QProcess curl;
    curl.start("curl", curlArgs);
    // waitForFinished(0) polls without blocking the loop. It returns false for a process that has
    // already ended, so the state is asked first.
    ServeUntil([&] { return curl.state() == QProcess::NotRunning || curl.waitForFinished(0); },
               longestStallMs, "curl did not end");
    if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0) kxbench::Fail("curl failed");
}

// The snapshot as text, plainly.
QString PlainDebugText(const TDebugSnapshot& s) {
    QString t = QStringLiteral("session %1 ms, total %2 ms\n").arg(s.SessionMs).arg(s.TotalMs);
    for (const TDebugEngine& e : s.Engines)
        t += QStringLiteral("%1 vol %2 state %3 fade %4 mix %5 amp %6/%7 %8\n")
                 .arg(e.FileName)
                 .arg(e.Volume)
                 .arg(e.State)
                 .arg(e.FadeOutSec, 0, 'f', 1)
                 .arg(e.MixSec, 0, 'f', 1)
                 .arg(e.AmpCount)
                 .arg(e.AmpQuiet)
                 .arg(e.AmpHigh, 0, 'f', 2);
    // Numbered from 1, so sixteen outputs end with "e16 = ", the text main looks for to see that
    // all were shown.
    for (size_t i = 0; i < s.Outputs.size(); ++i)
        t += QStringLiteral("e%1 = %2 (%3 s)\n")
                 .arg(i + 1)
                 .arg(s.Outputs[i].QueuedBytes)
                 .arg(s.Outputs[i].QueuedSec, 0, 'f', 2);
    // A handle count or CPU load that is not set shows as 0.
    t += QStringLiteral("handles %1, cpu %2\n")
             .arg(s.Handles.value_or(0))
             .arg(s.CpuPercent.value_or(0), 0, 'f', 1);
    return t;
}

// The engines are fixed values, while the outputs, handles and CPU load are asked from the sound
// layer on each call. Both the label and the debug window use this function, so the cost of taking
// the snapshot is in both figures.
TDebugSnapshot DebugState(const std::vector<HSTREAM>& splits) {
    TDebugSnapshot s;
    s.SessionMs = 3723000;
    s.TotalMs = 987654321;
    for (int i = 0; i < 3; ++i)
        s.Engines.push_back(
            {QStringLiteral("/music/track %1.mp3").arg(i), 80, 1, 2.5, 7.5, true, 1234, 5, 0.5});
    for (HSTREAM h : splits) {
        TDebugOutput o;
        // BASS_DATA_AVAILABLE only asks for the amount, so the null buffer is fine and nothing is
        // taken from the stream.
        const DWORD bytes = BASS_ChannelGetData(h, nullptr, BASS_DATA_AVAILABLE);
        // An error becomes 0 instead of a queue of 4,294,967,295 bytes.
        o.QueuedBytes = bytes == DWORD(-1) ? 0 : bytes;
        o.QueuedSec = BASS_ChannelBytes2Seconds(h, QWORD(o.QueuedBytes));
        s.Outputs.push_back(o);
    }
    s.Handles = int(BASS_GetConfig(BASS_CONFIG_HANDLES));
    s.CpuPercent = double(BASS_GetCPU());
    return s;
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform while QApplication is being built, so this has to come before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir, srv;
    SetDataFolders(dir.path(), dir.path());

    // ---- update_download_50mb
    const QString cert = srv.filePath("c.pem"), key = srv.filePath("k.pem");
    // The clients connect by IP address and check it against the subjectAltName. The certificate
    // is self-signed, so the same file also serves them as the CA.
    if (!kxbench::RunTool("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj",
                                      "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "1",
                                      "-keyout", key, "-out", cert})
             .Ok())
        kxbench::Fail("openssl could not make a certificate");
    // 52,428,800 bytes, filled as 13,107,200 32-bit values. Keep the size a multiple of four, or
    // the last bytes stay uninitialised. The fixed seed gives the same content on each run.
    QByteArray body(50 * 1048576, Qt::Uninitialized);
    QRandomGenerator gen(57);
    gen.fillRange(reinterpret_cast<quint32*>(body.data()), body.size() / 4);
    if (!kxbench::WriteFile(srv.filePath("orvalis_setup.exe"), body)) kxbench::Fail("cannot write the file");
    // The server takes a free port and names it.
    QProcess server;
    server.start("python3", {"-c", kServer, srv.path(), cert, key});
    if (!server.waitForStarted() || !server.waitForReadyRead(30000)) kxbench::Fail("python3 did not start");
    const int port = server.readLine().trimmed().toInt();
    // toInt gives 0 for an empty or garbled line, so this covers those too.
    if (port <= 0) kxbench::Fail("the server named no port");
    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(port);
    bool up = false;
    // At most 500 tries with 20 ms between them, so a server that refuses at once is given about
    // 10 s.
    for (int i = 0; i < 500 && !up; ++i) {
        up =
            kxbench::RunTool("curl", {"-s", "-o", "/dev/null", "--cacert", cert, base + "/orvalis_setup.exe"})
                .Ok();
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!up) kxbench::Fail("the local HTTPS server did not answer");
    // The port is known only now, and both variables have to be set before the first download
    // dialog is made.
    qputenv("ORVALIS_DOWNLOAD_URL", base.toUtf8());
    qputenv("ORVALIS_SUPPORT_CA", cert.toUtf8());

    double stallMs = 0;
    const QString curlOut = srv.filePath("curl.bin");
    // Only the times are compared here. This curl runs without the event loop being served, so the
    // stall to compare with is measured separately by CurlOnce below.
    const kxbench::TPair t = kxbench::Alternate(
        3, false, [&] { DownloadOnce(stallMs); },
        [&] {
            if (!kxbench::RunTool("curl",
                                  {"-s", "-f", "--cacert", cert, "-o", curlOut, base + "/orvalis_setup.exe"})
                     .Ok())
                kxbench::Fail("curl failed");
        });
    // Sizes are compared, not contents, and only for the files left by the last round.
    if (QFileInfo(UpdateInstallerFileName()).size() != body.size() ||
        QFileInfo(curlOut).size() != body.size())
        kxbench::Fail("a download is incomplete");
    double curlStallMs = 0;
    for (int i = 0; i < 3; ++i)
        CurlOnce({"-s", "-f", "--cacert", cert, "-o", curlOut, base + "/orvalis_setup.exe"}, curlStallMs);
    // The server is killed only after this wait, so background threads still at work get up to 30
    // s to end first.
    MainThreadWaitFor([] { return TThreadTerminator::LiveCount() == 0; }, 30000);
    // serve_forever does not return by itself, so the process has to be killed and then waited
    // for.
    server.kill();
    server.waitForFinished();
    kxbench::Print("update_download_50mb", t.ours, t.ref, "s",
                   "\"curl -o of the same file from the same server\"");
    kxbench::Print(
        "update_download_50mb_stall", stallMs, curlStallMs, "ms",
        "longest stand-still of the same event loop while a curl process fetches the same file, a bare "
        "window shown");

    // ---- debug_refresh
    if (!BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr)) kxbench::Fail("no sound layer");
    // A 16-bit stereo mix, 4 bytes a frame, so 176,400 queued bytes in a split would be one
    // second.
    const HSTREAM mix = BASS_Mixer_StreamCreate(44100, 2, BASS_STREAM_DECODE);
    std::vector<HSTREAM> splits;
    for (int i = 0; i < 16; ++i)
        splits.push_back(BASS_Split_StreamCreate(mix, BASS_STREAM_DECODE, nullptr));
    // A zero handle means the split could not be created.
    if (std::count(splits.begin(), splits.end(), HSTREAM(0)) != 0) kxbench::Fail("no split streams");
    std::vector<double> us, plainUs;
    {
        QLabel plain;
        plain.show();
        for (int i = 0; i < 2000; ++i) {
            QElapsedTimer e;
            e.start();
            // The snapshot is taken inside the timed part, as it is for the debug window. No
            // events are processed in this loop, so the label's repaint is not in the figure.
            plain.setText(PlainDebugText(DebugState(splits)));
            plainUs.push_back(double(e.nsecsElapsed()) / 1000.0);
        }
        if (!plain.text().contains(QStringLiteral("e16 = ")))
            kxbench::Fail("the plain label shows no outputs");
        // The callback holds splits by reference. The window is gone at the end of this block,
        // before BASS_Free makes those handles invalid.
        TfrmDebug w(nullptr, [&splits] { return DebugState(splits); });
        w.show();
        for (int i = 0; i < 2000; ++i) {
            QElapsedTimer e;
            e.start();
            w.Refresh();
            us.push_back(double(e.nsecsElapsed()) / 1000.0);
        }
        // Shows that Refresh really reached the sixteenth output, so an empty refresh cannot pass
        // as a fast one.
        if (!w.lblOutputs->text().contains(QStringLiteral("e16 = ")))
            kxbench::Fail("the outputs were not shown");
    }
    BASS_Free();
    kxbench::Print("debug_refresh", kxbench::Median(us), kxbench::Median(plainUs), "us",
                   "the same snapshot taken and put as text into a shown plain QLabel");
    return 0;
}
