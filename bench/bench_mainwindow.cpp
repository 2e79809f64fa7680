// Main-window figures: the main thread's frame time while the operator
// scrolls a 100,000-row playlist during playout, with the window's 50 ms and
// 100 ms timers and the level thread running, next to the bare list view
// scrolling the rows the window shows (its columns, texts and colours); and
// the worst main-timer tick while playing, the ticks that take the resume
// state and save the running time included, next to the worst of as many
// plain ticks: the main mix's position read, the elapsed, remaining and gain
// texts set on shown labels, every 100th tick the same resume state's bytes
// handed to a new thread that writes them, every 300th the running time.
#include "audio/AudioEngine.h"
#include "bench/kx_bench.h"
#include "broadcast/broadcast_player.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "mainwindow/plmain.h"
#include "platform/ipc/kx_ipc_mainthread.h"
#include "shell/ov_init.h"
#include "shell/ov_playershell.h"
#include "shell/ov_shellaudio.h"
#include "toolkit/KxButton.h"
#include "toolkit/kx_listview.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

#include <algorithm>
#include <cstdio>
#include <future>
#include <vector>

namespace {

constexpr int kRows = 100000;
constexpr int kFrames = 1500;

std::vector<kx::TVirtualItemData> Rows(const QString& firstFile) {
    std::vector<kx::TVirtualItemData> rows(kRows);
    for (int i = 0; i < kRows; ++i) {
        kx::TVirtualItemData& r = rows[size_t(i)];
        r.Caption = QString::number(i + 1);
        r.SubItems[1] = QStringLiteral("Artist %1 - Title number %2").arg(i % 5000).arg(i);
        r.SubItems[4] = QStringLiteral("3:%1").arg(i % 60, 2, 10, QChar('0'));
        r.SubItems[5] =
            i < 3 ? firstFile : QStringLiteral("/music/folder %1/track %2.mp3").arg(i / 100).arg(i);
        r.ImageIndex = 54;
        r.EventId = -1;
    }
    return rows;
}

void Fill(kx::TKxListModel& m, const std::vector<kx::TVirtualItemData>& rows) {
    std::vector<const kx::TVirtualItemData*> ptrs;
    ptrs.reserve(rows.size());
    for (const kx::TVirtualItemData& r : rows)
        ptrs.push_back(&r);
    m.InsertRows(0, ptrs);
}

struct TFrames {
    double P99 = 0, Max = 0;
    double PaintMedian = 0, PaintP99 = 0, EventsMedian = 0, EventsP99 = 0;
};

double P99(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() * 99 / 100];
}

// One frame: a scroll step, the repaint and whatever the event loop has
// waiting (timers, the level thread's results).
TFrames Scroll(kx::TKxListView& view) {
    std::vector<double> ms, paint, events;
    ms.reserve(kFrames);
    paint.reserve(kFrames);
    events.reserve(kFrames);
    int top = 0;
    QElapsedTimer t;
    for (int i = 0; i < kFrames; ++i) {
        t.start();
        top = (top + 37) % (kRows - 60);
        view.SetTopIndex(top);
        view.viewport()->repaint();
        const qint64 painted = t.nsecsElapsed();
        QCoreApplication::processEvents();
        const qint64 all = t.nsecsElapsed();
        ms.push_back(double(all) / 1e6);
        paint.push_back(double(painted) / 1e6);
        events.push_back(double(all - painted) / 1e6);
    }
    TFrames f;
    f.P99 = P99(ms);
    f.Max = *std::max_element(ms.begin(), ms.end());
    f.PaintMedian = kxbench::Median(paint);
    f.PaintP99 = P99(paint);
    f.EventsMedian = kxbench::Median(events);
    f.EventsP99 = P99(events);
    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir root;
    const QString program = root.filePath("opt");
    QDir().mkpath(program + "/Lang/En");
    QFile uid(program + "/uid.ini");
    if (!uid.open(QIODevice::WriteOnly) || uid.write("[Settings]\r\nUID=78\r\nAllusers=\r\n") <= 0) return 1;
    uid.close();
    qputenv("XDG_DATA_HOME", root.filePath("xdg").toUtf8());
    qputenv("XDG_RUNTIME_DIR", root.filePath("run").toUtf8());
    qputenv("PULSE_SERVER", ("unix:" + root.filePath("no-pulse")).toUtf8());
    QDir().mkpath(root.filePath("run"));
    const QString tone = root.filePath("tone.wav");
    if (QProcess::execute("sox", {"-n", "-r", "48000", "-c", "2", tone, "synth", "600", "sine", "400"}) !=
        0) {
        std::fprintf(stderr, "sox is needed\n");
        return 1;
    }

    // ---- ours: the window with the shell playing
    kx::TDataFolderSetup setup;
    setup.ProgramFolder = program;
    setup.ExecutableName = "player";
    kx::InitSettingsModule(setup);
    QDir().mkpath(kx::DataFolder() + "Temp");
    kx::LoadLangStrings(kx::GetLangFileName());
    kx::InitPlmainUnit();
    kx::ipc::UseToolkitMainThread();
    kx::InstallSoundDeviceLister();
    (*kx::SystemIni().OutputDevice)[0].Method = -1; // the no-sound device, in real time
    kx::OpenTrackDatabase();
    TFrames ours;
    double tickUs = 0, plainTickUs = 0;
    QSize listSize;
    std::vector<kx::TColumnRec> listColumns;
    QFont listFont;
    std::vector<kx::TVirtualItemData> shownRows;
    std::vector<kx::TKxItemColors> shownColors;
    {
        kx::TForm1 form;
        kx::IShellDialogs dialogs;
        kx::TShellAudioExtras audio;
        kx::TPlayerBroadcastParts broadcast = kx::MakePlayerBroadcast();
        kx::TShellServices s;
        s.Window = &form;
        s.Dialogs = &dialogs;
        s.Broadcast = broadcast.Service.get();
        s.Audio = &audio;
        kx::TShellOptions o;
        o.Arguments = {"player"};
        o.StartInfoReader = false;
        kx::TPlayerShell shell(s, o);
        audio.SetShell(&shell);
        broadcast.SetShell(&shell);
        form.SetShell(&shell);
        shell.FormCreate();
        form.resize(1100, 760);
        form.show();
        shell.FormShow();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QCoreApplication::processEvents();
        auto* view = static_cast<kx::TKxListView*>(form.PageList(0));
        Fill(*view, Rows(tone));
        form.SpeedButton2Click();
        settle.restart();
        while (settle.elapsed() < 500)
            QCoreApplication::processEvents();
        Scroll(*view); // warm-up
        ours = Scroll(*view);
        listSize = view->size();
        listColumns = view->Columns();
        listFont = view->font();
        // Every row as the window shows it (its texts and colours), for the
        // reference to draw the same cells.
        shownRows.reserve(size_t(view->Count()));
        shownColors.resize(size_t(view->Count()));
        for (int i = 0; i < view->Count(); ++i) {
            kx::TVirtualItem shown(*view->_items.Get(i));
            if (view->OnGetDisplayItem) view->OnGetDisplayItem(view, i, shown);
            shownRows.push_back(shown);
            if (view->OnGetItemColors) view->OnGetItemColors(view, i, shownColors[size_t(i)]);
        }

        // Main-timer ticks while playing, with the resume state kept (every
        // 100th tick takes it and hands it to its writer; every 300th saves
        // the running time): the worst tick is the figure. The writer's disk
        // work overlaps the later ticks, as on air.
        shell.ResumeOption = true;
        shell.FlushResumeState();
        constexpr int kTicks = 20000;
        double sumUs = 0, worstResumeUs = 0, worstRunningUs = 0;
        QElapsedTimer t;
        for (int i = 0; i < kTicks; ++i) {
            const uint32_t tick = form.MainTimer().MainTimerTicks() + 1;
            t.start();
            form.MainTimerTick(1);
            const double us = double(t.nsecsElapsed()) / 1e3;
            sumUs += us;
            tickUs = std::max(tickUs, us);
            if (tick % 300 == 0)
                worstRunningUs = std::max(worstRunningUs, us);
            else if (tick % 100 == 0)
                worstResumeUs = std::max(worstResumeUs, us);
        }
        shell.FlushResumeState();
        std::printf("# main timer: %d ticks, mean %.1f us, worst %.1f us; worst with a resume hand-off "
                    "%.1f us, worst with the resume hand-off and the running-time save %.1f us\n",
                    kTicks, sumUs / kTicks, tickUs, worstResumeUs, worstRunningUs);
        if (!QFile::exists(kx::ResumeFile())) {
            std::fprintf(stderr, "the resume state was never written\n");
            return 1;
        }
        // The plain ticks, as many, while the same track plays.
        {
            QFile resume(kx::ResumeFile());
            const QByteArray state = resume.open(QIODevice::ReadOnly) ? resume.readAll() : QByteArray();
            if (state.isEmpty()) kxbench::Fail("the resume state is empty");
            QWidget bar;
            auto* elapsed = new QLabel(&bar);
            auto* remaining = new QLabel(&bar);
            auto* gain = new QLabel(&bar);
            remaining->move(0, 20);
            gain->move(0, 40);
            bar.show();
            const QString resumeCopy = root.filePath("plain-resume"), timeCopy = root.filePath("plain-time");
            std::vector<std::future<bool>> writes;
            const DWORD mix = kx::TAudioInit::MainMix();
            for (int i = 1; i <= kTicks; ++i) {
                t.start();
                const int64_t pos = int64_t(
                    BASS_ChannelBytes2Seconds(mix, BASS_ChannelGetPosition(mix, BASS_POS_BYTE)) * 1000);
                elapsed->setText(QStringLiteral("%1:%2.%3")
                                     .arg(pos / 60000)
                                     .arg(pos / 1000 % 60, 2, 10, QLatin1Char('0'))
                                     .arg(pos / 100 % 10));
                remaining->setText(
                    QStringLiteral("\u2013 %1").arg(std::max<int64_t>(0, 180000 - pos) / 1000));
                if (i % 2 == 0) gain->setText(QStringLiteral("off"));
                if (i % 100 == 0)
                    writes.push_back(std::async(std::launch::async, [state, resumeCopy] {
                        return kxbench::WriteFile(resumeCopy, state);
                    }));
                if (i % 300 == 0)
                    writes.push_back(std::async(std::launch::async, [timeCopy, i] {
                        return kxbench::WriteFile(timeCopy, QByteArray::number(i));
                    }));
                plainTickUs = std::max(plainTickUs, double(t.nsecsElapsed()) / 1e3);
            }
            for (std::future<bool>& w : writes)
                if (!w.get()) kxbench::Fail("a plain tick's write failed");
        }
        shell.FormDestroy();
    }
    kx::TAudioInit::FreeMixerChannel();
    kx::TAudioInit::FreeInputs();
    kx::TAudioInit::UnloadBass();

    // ---- reference: the bare list view of the same size, columns and font,
    // showing the same rows, the same steps
    TFrames ref;
    {
        kx::TKxListView view;
        // The window's columns (all 23, at their widths), font, row texts
        // and colours: the same cells to draw and to elide, so what is
        // measured is what the window adds (working out its rows' texts and
        // colours, its timers, the level thread, the rest of the window).
        view.SetColumns(listColumns);
        view.setFont(listFont);
        view.OnGetItemColors = [&shownColors](kx::TKxListView*, int index, kx::TKxItemColors& colors) {
            colors = shownColors[size_t(index)];
        };
        view.resize(listSize);
        view.show();
        Fill(view, shownRows);
        Scroll(view); // warm-up
        ref = Scroll(view);
    }
    kx::FinalizePlmainUnit();
    kx::FinalizeSettingsModule();

    kxbench::Print("mainwindow_frame_100k", ours.P99, ref.P99, "ms",
                   "the list view alone drawing the same rows, columns and colours in the same steps");
    kxbench::Print(
        "main_timer_tick", tickUs / 1000, plainTickUs / 1000, "ms",
        "the worst of as many plain ticks: the main mix's position read, three shown labels set, every "
        "100th tick the same resume state's bytes handed to a new thread that writes them, every 300th "
        "the running time");
    std::printf("# frames: ours p99 %.3f ms max %.3f ms; list alone p99 %.3f ms max %.3f ms\n", ours.P99,
                ours.Max, ref.P99, ref.Max);
    std::printf(
        "# the scroll step and its repaint: ours median %.3f p99 %.3f ms, list alone median %.3f p99 "
        "%.3f ms; the events after it: ours median %.3f p99 %.3f ms, list alone median %.3f p99 %.3f ms\n",
        ours.PaintMedian, ours.PaintP99, ref.PaintMedian, ref.PaintP99, ours.EventsMedian, ours.EventsP99,
        ref.EventsMedian, ref.EventsP99);
    if (ours.P99 > 16 || ours.Max > 50 || (ref.P99 > 0 && ours.P99 / ref.P99 > 1.5)) {
        std::printf("# over target: p99 at most 16 ms, no frame over 50 ms, ratio at most 1.5\n");
        return 1;
    }
    if (tickUs > 4000) std::printf("# main_timer_tick over target: the worst tick at most 4 ms\n");
    return 0;
}
