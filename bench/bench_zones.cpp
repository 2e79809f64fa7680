// The work zones: rebuilding four zones of 32 tabs from a profile, against
// reading the same profile file alone; and the longest stall of the main
// thread while a web tab whose program does not answer is deleted.
#include "bench/kx_bench.h"
#include "bench/kx_benchstation.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "mainwindow/fr_WebBrowser.h"
#include "mainwindow/ov_zones.h"
#include "mainwindow/ov_zoneui.h"
#include "platform/ipc/kx_ipc_mainthread.h"
#include "tests/support/kx_sourcepath.h"
#include "tests/support/kx_stallmeter.h"
#include "toolkit/KxPageControl.h"
#include "toolkit/kx_settings.h"
#include "toolkit/kx_tabstrip.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <csignal>

using namespace kx;

namespace {

// Points at the QTemporaryDir on main's stack and owns nothing; main sets it before WriteProfile
// and WriteSilentProgram use it.
QTemporaryDir* gDir = nullptr;
QString gProfile;

// Four zones of eight tabs each: playlists, notes with a formatted note,
// schedulers, web tabs (not started) and kinds without a frame here.
void WriteProfile() {
    TProfileStd p;
    // Eight kinds in four zones give the 32 pages BM_ZonesLoad expects, and the 8 tabs per zone
    // BM_ProfileRead expects. A change to this list must change both checks. tkNOTE stands twice,
    // so the long note is stored eight times in all.
    const int kinds[] = {tkPL, tkNOTE, tkSCHEDULER, tkWEB, tkCART, tkSEARCH, tkNOTE, tkAUX};
    QString note = QStringLiteral("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fnil Tahoma;}}");
    // Each line mixes bold, italic, a code page byte (\'e9) and a Unicode escape with its
    // fallback, so the notes hold more than plain text.
    for (int i = 0; i < 40; ++i)
        note += QStringLiteral("\\pard\\qc{\\b Line %1} with \\i some\\i0  text \\'e9\\u8364\\'3f\\par\r\n")
                    .arg(i);
    note += u'}';
    for (TPlaylistTabs* tabs : {&*p.PlaylistTabs, &*p.Zone2Tabs, &*p.Zone3Tabs, &*p.ZoneDTabs}) {
        tabs->Clear();
        for (int k : kinds) {
            TPlaylistTab& t = tabs->Add();
            t.TabType = k;
            // Count is read after Add, so the first tab of a cleared zone gets the suffix 0 and
            // the last one 7.
            t.Caption = TabKindWord(k) + QString::number(tabs->Count() - 1);
            if (k == tkNOTE) t.NotepadContents = note;
            if (k == tkWEB) t.FileName = "http://radio.example/";
        }
    }
    gProfile = gDir->filePath("Zones.prf");
    p.Save(gProfile);
}

void BM_ZonesLoad(benchmark::State& state) {
    // The areas are built once, outside the timed loop. From the second iteration on, each load
    // meets the tabs of the one before, so the time includes replacing them.
    TZoneArea area("rkSmartTabs1", "Panel21", "pcPlaylist"), z2("rkSmartTabs3", "Panel25", "pcZone2"),
        z3("rkSmartTabs4", "Panel17", "pcZone3"), zd("rkSmartTabs3", "Panel25", "pcZone2");
    int tabs = 0;
    for (auto _ : state) {
        TProfileStd p;
        p.Read(gProfile);
        const std::pair<TZoneArea*, TZoneId> zones[] = {
            {&area, zoneArea}, {&z2, zone2}, {&z3, zone3}, {&zd, zoneD}};
        tabs = 0;
        for (const auto& [a, id] : zones) {
            // The tabs come first: the cart panel and notepad calls work on the same Pages that
            // this call fills.
            LoadZoneTabs(ZoneTabs(p, id), *a->Strip, *a->Pages, nullptr, false);
            LoadZoneCartPanels(ZoneTabs(p, id), *a->Pages, ZoneCartSet(p, id));
            LoadZoneNotepads(ZoneTabs(p, id), *a->Pages);
            tabs += a->Pages->PageCount();
        }
    }
    // The count is that of the last iteration, 4 x 8 = 32. A load that added to the old pages
    // instead of replacing them would fail here too. The error reaches kxbench::Main, which then
    // prints no figure and returns non-zero.
    if (tabs != 32) state.SkipWithError("the zones were not rebuilt");
}

void BM_ProfileRead(benchmark::State& state) {
    for (auto _ : state) {
        TProfileStd p;
        LoadComponentFromTextFile(p, gProfile);
        // The profile is new in each iteration, so a count of 8 can only come from this read.
        if (p.ZoneDTabs->Count() != 8) state.SkipWithError("the profile was not read");
    }
}

// UseRealTime appends "/real_time" to the benchmark's name. The figure in main looks the results
// up by that full name, so dropping it here would leave the figure without a result.
BENCHMARK(BM_ZonesLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProfileRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// A web page program that attaches and then never answers: a listening
// endpoint it never serves.
QString WriteSilentProgram() {
    // InitBenchStation makes the "prog" folder and sets it as the program folder. If the file
    // cannot be opened, the empty result makes WebTabCloseStall end the run.
    const QString program = gDir->filePath("prog/orvalis_webbrowser");
    const QString peer = kx::test::SourceFolder(__FILE__) + "/../tests/e2e";
    QFile f(program);
    if (!f.open(QIODevice::WriteOnly)) return {};
    // The script binds and listens before it sends its message, so the endpoint exists by the time
    // the message arrives. It never calls accept, and the sleep keeps the process alive far longer
    // than the measurement.
    f.write(QStringLiteral("#!/usr/bin/env python3\n"
                           "import os, socket, sys, time\n"
                           "sys.path.insert(0, %1)\n"
                           "import orvalis_peer as op\n"
                           "s = socket.socket(socket.AF_UNIX)\n"
                           "s.bind(op.endpoint_path(os.getpid()))\n"
                           "s.listen(1)\n"
                           "op.Peer(int(sys.argv[2])).send(0x8000, os.getpid(), 0)\n"
                           "time.sleep(600)\n")
                .arg(QStringLiteral("'") + QFileInfo(peer).absoluteFilePath() + "'")
                .toUtf8());
    // QFile buffers what is written; closing it puts the whole script on disk before anything runs
    // it.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return program;
}

// Lets a web tab attach to the silent program, freezes that program, then times the deletion of
// the tab and one second of event handling after it. The result is the longest single stall in ms,
// not the sum.
double WebTabCloseStall() {
    if (WriteSilentProgram().isEmpty()) kxbench::Fail("cannot write the stand-in web page program");
    QWidget host;
    auto* frame = new TWebBrowserFr(&host);
    frame->InitWb();
    frame->SetLastNavAddress("http://radio.example/");
    QElapsedTimer t;
    t.start();
    // The attach needs both pumps: Qt's events and the main thread queue. A non-zero ChildWindow
    // marks it as done; after 20 s the wait gives up.
    while (frame->ChildWindow() == 0 && t.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ProcessMainThreadQueue();
    }
    if (frame->ChildWindow() == 0) kxbench::Fail("the stand-in web page program did not attach");
    // The pid is taken now because the frame is gone by the time the program has to be killed.
    const pid_t pid = pid_t(frame->ProgramPid());
    ::kill(pid, SIGSTOP); // it does not answer at all now
    kx::test::TStallMeter meter;
    meter.Time([&] { delete frame; });
    t.restart();
    // Deletion may leave work queued for later. Timing every pass on its own catches a stall that
    // only shows up after the delete has returned.
    while (t.elapsed() < 1000)
        meter.Time([] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            ProcessMainThreadQueue();
        });
    ::kill(pid, SIGKILL);
    ::kill(pid, SIGCONT);
    return meter.MaxMs;
}

// The plain close of a tab whose program does not answer: a bare child
// widget deleted and the stopped program told to end (SIGTERM) without
// waiting for it, measured the same way.
double BareTabCloseStall() {
    QWidget host;
    auto* child = new QWidget(&host);
    qint64 pid = 0;
    // Started detached, because the destructor of a QProcess that still runs its program kills it
    // and waits, which would add a wait to this side.
    if (!QProcess::startDetached("python3", {"-c", "import time; time.sleep(600)"}, QString(), &pid) ||
        pid <= 0)
        kxbench::Fail("the stand-in program of the bare tab did not start");
    ::kill(pid_t(pid), SIGSTOP);
    kx::test::TStallMeter meter;
    // SIGTERM stays pending while the program is stopped, so kill returns at once and the program
    // cannot react during the measurement.
    meter.Time([&] {
        ::kill(pid_t(pid), SIGTERM);
        delete child;
    });
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1000)
        meter.Time([] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            ProcessMainThreadQueue();
        });
    ::kill(pid_t(pid), SIGKILL);
    ::kill(pid_t(pid), SIGCONT);
    return meter.MaxMs;
}

} // namespace

int main(int argc, char** argv) {
    // QApplication picks its platform plugin when it is constructed, so this must come first;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    gDir = &dir;
    qputenv("XDG_RUNTIME_DIR", dir.filePath("run").toUtf8());
    QDir().mkpath(dir.filePath("run"));
    // The station must stand before WriteProfile, and its "prog" folder before WriteSilentProgram.
    kxbench::InitBenchStation(dir);
    ipc::UseToolkitMainThread();
    WriteProfile();
    const int rc =
        kxbench::Main(argc, argv,
                      {{"zones_profile_load", "BM_ZonesLoad/real_time", "BM_ProfileRead/real_time", "ms",
                        "floor: LoadComponentFromTextFile of the same profile (reading only; no tab, "
                        "cart panel or notepad built)"}});
    if (rc != 0) return rc;
    // Kept in a variable so that the web tab is measured before the bare one; the order in which
    // call arguments are evaluated is not fixed.
    const double ours = WebTabCloseStall();
    kxbench::Print(
        "web_tab_close_stall", ours, BareTabCloseStall(), "ms",
        "longest main-thread stall of deleting a bare child widget and sending SIGTERM to a stopped "
        "stand-in program without waiting, the same loop for 1 s after");
    return 0;
}
