/*
 * Reads the state of playback and audio into a plain struct, turns the struct into strings and
 * puts the strings into labels. Control starts at ToggleDebugWindow, which builds the window,
 * fills it once and starts Timer1; each tick then calls Refresh, which takes a new snapshot
 * through the function given to the window. TakeDebugSnapshot is the one place that touches the
 * shell, the stream stack and BASS, so DebugTexts can run on a snapshot made by hand. The open
 * window is held in a single guarded pointer shared by the free functions at the end.
 */
#include "dialogs/frm_debug.h"

#include "audio/AudioEngine.h"
#include "audio/audio_autoamp.h"
#include "audio/audio_init.h"
#include "audio/ov_dtmf.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "mainwindow/plmain.h"
#include "platform/sound/kx_sound.h"
#include "playout/ov_playlist.h"
#include "shell/ov_playershell.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_text.h"

#include <QtCore/QPointer>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>

namespace kx {

namespace {

const QString kNone = QStringLiteral("–");

// A QPointer goes null by itself when the window is destroyed, whether by a close or together with
// its owner, so the functions below can test it at any time.
QPointer<TfrmDebug> gDebugWindow;

// A state outside 0 to 3 is shown as its number: 1 gives "play", 7 gives "7".
QString StateName(int state) {
    static const char* const names[] = {"stop", "play", "pause", "end"};
    return state >= 0 && state < 4 ? QString::fromLatin1(names[state]) : QString::number(state);
}

// With volume 80 and state 1 the line is "A: 80 / play"; an index past the last engine gives "A:
// –".
QString EngineLine(const char* letter, const TDebugSnapshot& s, size_t i) {
    if (i >= s.Engines.size()) return QStringLiteral("%1: %2").arg(QLatin1String(letter), kNone);
    return QStringLiteral("%1: %2 / %3").arg(QLatin1String(letter)).arg(s.Engines[i].Volume).arg(StateName(s.Engines[i].State));
}

} // namespace

TDebugTexts DebugTexts(const TDebugSnapshot& s) {
    TDebugTexts t;
    t.Running = MsToHourMinSec(s.SessionMs);
    t.Total = MsToHourMinSec(s.TotalMs);
    t.FadeType = QStringLiteral("FadeType = %1").arg(s.FadeType);
    // MarkedIndex counts from 0 and is -1 for none, so the text counts from 1 and shows "Idx = 0"
    // when nothing is marked.
    t.Index = QStringLiteral("Idx = %1").arg(s.MarkedIndex + 1);
    // The fade, mix and AMP texts all describe engine 0. The pointer is null with no engines, and
    // the lines below must test it before each use.
    const TDebugEngine* a = s.Engines.empty() ? nullptr : &s.Engines[0];
    t.FadeOut = QStringLiteral("FadeOutTime = ") + (a ? QString::asprintf("%.1f", a->FadeOutSec) : kNone);
    t.Mix = QStringLiteral("MixTime = ") + (a ? QString::asprintf("%.1f", a->MixSec) : kNone);
    const bool amp = a && a->HasAmp;
    t.AmpCount = amp ? QString::number(a->AmpCount) : kNone;
    t.AmpHigh = amp ? QString::asprintf("%.3f", a->AmpHigh) : kNone;
    t.AmpQuiet = amp ? QString::number(a->AmpQuiet) : kNone;
    auto fileName = [&](size_t i) { return i < s.Engines.size() ? s.Engines[i].FileName : kNone; };
    t.Streams = QStringLiteral("Cnt=%1\r\nFn0=%2\r\nFn1=%3\r\nLW = %4")
                    .arg(s.Engines.size())
                    .arg(fileName(0), fileName(1))
                    .arg(s.MinOverlayVolume);
    // A and B are shown even when their engines are missing; the C line appears only when there is
    // a third engine.
    t.Volumes = EngineLine("A", s, 0) + QStringLiteral("  ") + EngineLine("B", s, 1);
    if (s.Engines.size() > 2) t.Volumes += QStringLiteral("\r\n") + EngineLine("C", s, 2);
    t.Handles = QStringLiteral("H = ") + (s.Handles ? QString::number(*s.Handles) : kNone);
    // Numbered from 1, one line for each output: 192000 bytes lasting one second give "e1 = 192000
    // [1.0s]".
    for (size_t i = 0; i < s.Outputs.size(); ++i)
        t.Outputs += QString::asprintf("e%d = %lld [%.1fs]\r\n", int(i + 1), (long long)s.Outputs[i].QueuedBytes,
                                       s.Outputs[i].QueuedSec);
    t.DTMF = QStringLiteral("DTMF=") + s.DTMFDigits;
    t.DTMFSource = QStringLiteral("URL=") + s.DTMFSource;
    // The same drift in two units: -1500 gives "T = -1500ms (-1.5s)".
    t.Drift = s.DriftMs ? QString::asprintf("T = %lldms (%.1fs)", (long long)*s.DriftMs, double(*s.DriftMs) / 1000.0)
                        : QStringLiteral("T = ") + kNone;
    t.Cpu = s.CpuPercent ? QString::asprintf("CPU = %.1f%%", *s.CpuPercent) : QStringLiteral("CPU = ") + kNone;
    t.MainWindow = QString::number(s.MainWindow);
    return t;
}

TDebugSnapshot TakeDebugSnapshot(TForm1& form) {
    TDebugSnapshot s;
    s.SessionMs = MillisecondsSinceStart();
    s.TotalMs = RunningTimeMs();
    TPlayerShell* shell = form.Shell();
    // Without a shell only the two times are set. The rest keeps its defaults, which DebugTexts
    // can show: no engines, no outputs and empty optionals.
    if (!shell) return s;
    s.MainWindow = shell->EndpointId();
    s.MinOverlayVolume = shell->GetMinOverlayVolume();
    if (TPlaylist* pl = shell->MainPlaylist()) s.FadeType = pl->CurFileType();
    if (TKxListModel* lvm = shell->LVM()) s.MarkedIndex = lvm->iMarked();
    if (TStreamStack* stack = shell->MainStreamStack())
        for (int i = 0; i < 3 && i < stack->Count(); ++i) {
            TAudioEngine* e = stack->GetChan(i);
            // Stops rather than skips: the place in Engines decides the letter A, B or C, and a
            // skipped channel would shift the later ones.
            if (!e) break;
            TDebugEngine d;
            d.FileName = e->FileName();
            d.Volume = e->Volume();
            d.State = int(e->EngineState());
            d.FadeOutSec = e->FadeOutTime() / 1000.0;
            d.MixSec = e->GetTimeLabels(1) / 1000.0;
            // Without the gain stage HasAmp stays false, and the AMP box shows dashes instead of
            // zeros.
            if (e->HasAutoAmp()) {
                const AUTOAMPSTUFF amp = e->AutoAmp().StateData();
                d.HasAmp = true;
                d.AmpCount = amp.count;
                d.AmpHigh = amp.high;
                d.AmpQuiet = amp.quiet;
            }
            s.Engines.push_back(d);
        }
    {
        // Held for the walk over the outputs only; the closing brace releases it before the main
        // mix is read.
        TBroadcastLock lock;
        const TBroadcastOutputs& outputs = PlayerIni().BOutputs.Get();
        for (int i = 0; i < outputs.Count(); ++i) {
            const uint32_t split = outputs.GetItem(i).SplitChan;
            TDebugOutput o;
            if (split) {
                // With BASS_DATA_AVAILABLE the call only asks how many bytes are buffered; it
                // takes none, so the buffer may be null. DWORD(-1) reports an error.
                const DWORD bytes = BASS_ChannelGetData(split, nullptr, BASS_DATA_AVAILABLE);
                if (bytes != DWORD(-1)) {
                    o.QueuedBytes = bytes;
                    o.QueuedSec = BASS_ChannelBytes2Seconds(split, bytes);
                }
            }
            // An output without a split channel, or whose query failed, is still added with zeros,
            // so that the numbers e1, e2 and so on follow the order of the list.
            s.Outputs.push_back(o);
        }
    }
    // The main mix's position against the time since it was made.
    const HSTREAM mix = TAudioInit::MainMix();
    const QWORD pos = mix ? BASS_ChannelGetPosition(mix, BASS_POS_BYTE) : QWORD(-1);
    // Time played minus time passed, in milliseconds: a position of 60.0 s after 60250 ms gives
    // -250, so a negative drift means the mix lags behind the clock. With no mix, no position or
    // no creation time the value stays empty and shows as a dash.
    if (mix && pos != QWORD(-1) && GetMainMixCreatedTick() > 0)
        s.DriftMs = int64_t(BASS_ChannelBytes2Seconds(mix, pos) * 1000.0) - (GetTicks64() - GetMainMixCreatedTick());
    s.Handles = int(BASS_GetConfig(BASS_CONFIG_HANDLES));
    s.CpuPercent = double(BASS_GetCPU());
    s.DTMFDigits = GetDTMFDigits(false);
    s.DTMFSource = GetDTMFSourceStatus();
    return s;
}

// ---------------------------------------------------------------- window

TfrmDebug::TfrmDebug(QWidget* owner, std::function<TDebugSnapshot()> snapshot)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint), Timer1(200, false), FSnapshot(std::move(snapshot)) {
    setObjectName(QStringLiteral("frmDebug"));
    setWindowTitle(QStringLiteral("Debug window"));
    // Closing frees the window, so it must be created with new, and a plain pointer to it is not
    // valid for long after a close.
    setAttribute(Qt::WA_DeleteOnClose);
    auto label = [this](const char* name, const QString& text = QString()) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto* grid = new QGridLayout(this);
    int row = 0;
    // Only the second call moves row on, so a caption and its value share one row. The calls below
    // that use row directly follow the same pattern.
    auto pair = [&](const QString& caption, QLabel* value) {
        grid->addWidget(label("", caption), row, 0);
        grid->addWidget(value, row++, 1);
    };
    pair(QStringLiteral("Running time:"), lblRunning = label("lblRunning"));
    pair(QStringLiteral("Total running time:"), lblTotal = label("lblTotal"));
    pair(QStringLiteral("Program launched:"), lblLaunched = label("lblLaunched"));
    grid->addWidget(lblFadeType = label("lblFadeType"), row, 0);
    grid->addWidget(lblIdx = label("lblIdx"), row++, 1);
    grid->addWidget(lblFadeOut = label("lblFadeOut"), row, 0);
    grid->addWidget(lblMix = label("lblMix"), row++, 1);
    auto* ampBox = new QGroupBox(QStringLiteral("AMP"), this);
    ampBox->setObjectName(QStringLiteral("gbAMP"));
    auto* amp = new QGridLayout(ampBox);
    amp->addWidget(new QLabel(QStringLiteral("count"), ampBox), 0, 0);
    amp->addWidget(new QLabel(QStringLiteral("high"), ampBox), 1, 0);
    amp->addWidget(new QLabel(QStringLiteral("quiet"), ampBox), 2, 0);
    // These labels are created as children of the window; adding them to this layout makes them
    // children of the AMP box.
    amp->addWidget(lblAmpCount = label("lblAmpCount"), 0, 1);
    amp->addWidget(lblAmpHigh = label("lblAmpHigh"), 1, 1);
    amp->addWidget(lblAmpQuiet = label("lblAmpQuiet"), 2, 1);
    grid->addWidget(ampBox, row++, 0, 1, 2);
    auto* streamBox = new QGroupBox(QStringLiteral("Streams"), this);
    streamBox->setObjectName(QStringLiteral("gbStreams"));
    auto* streams = new QVBoxLayout(streamBox);
    // The list holds the addresses of the members, so the loop can set them as it creates the
    // labels.
    for (QLabel** l : {&lblStreams, &lblVolumes, &lblHandles, &lblOutputs, &lblDTMF, &lblDTMFSource, &lblDrift,
                       &lblCpu, &lblMainWindow}) {
        *l = new QLabel(streamBox);
        streams->addWidget(*l);
    }
    // Must keep the order and the length of the label list below: k walks both together, so a
    // label added to one needs its name at the same place in the other.
    const char* names[] = {"lblStreams", "lblVolumes", "lblHandles", "lblOutputs", "lblDTMF",
                           "lblDTMFSource", "lblDrift", "lblCpu", "lblMainWindow"};
    int k = 0;
    for (QLabel* l : {lblStreams, lblVolumes, lblHandles, lblOutputs, lblDTMF, lblDTMFSource, lblDrift, lblCpu,
                      lblMainWindow})
        l->setObjectName(QString::fromLatin1(names[k++]));
    grid->addWidget(streamBox, row++, 0, 1, 2);
    // Set once here; Refresh leaves this label alone.
    lblLaunched->setText(QStringLiteral("%1 times").arg(LaunchNumber()));
    Timer1.OnTimer = [this] { Refresh(); };
    resize(300, 420);
}

// A window deleted together with its owner gets no close event, so the timer is stopped here as
// well.
TfrmDebug::~TfrmDebug() {
    Timer1.Stop();
}

// All labels are filled from one snapshot, so they belong to the same reading. Without a snapshot
// function they keep their old texts.
void TfrmDebug::Refresh() {
    if (!FSnapshot) return;
    const TDebugTexts t = DebugTexts(FSnapshot());
    lblRunning->setText(t.Running);
    lblTotal->setText(t.Total);
    lblFadeType->setText(t.FadeType);
    lblIdx->setText(t.Index);
    lblFadeOut->setText(t.FadeOut);
    lblMix->setText(t.Mix);
    lblAmpCount->setText(t.AmpCount);
    lblAmpHigh->setText(t.AmpHigh);
    lblAmpQuiet->setText(t.AmpQuiet);
    lblStreams->setText(t.Streams);
    lblStreams->setToolTip(t.Streams);
    lblVolumes->setText(t.Volumes);
    lblHandles->setText(t.Handles);
    lblOutputs->setText(t.Outputs);
    lblDTMF->setText(t.DTMF);
    lblDTMFSource->setText(t.DTMFSource);
    lblDrift->setText(t.Drift);
    lblCpu->setText(t.Cpu);
    lblMainWindow->setText(t.MainWindow);
}

// Every key typed here ends here.
void TfrmDebug::keyPressEvent(QKeyEvent* e) {
    e->accept();
}

void TfrmDebug::keyReleaseEvent(QKeyEvent* e) {
    e->accept();
}

void TfrmDebug::closeEvent(QCloseEvent* e) {
    // The close only schedules the deletion, so without this stop a tick could still take a
    // snapshot for a closed window.
    Timer1.Stop();
    QWidget::closeEvent(e);
}

TfrmDebug* DebugWindow() {
    return gDebugWindow.data();
}

void ToggleDebugWindow(QWidget* owner, std::function<TDebugSnapshot()> snapshot) {
    // When a window is open the call only closes it, and the snapshot function passed in is
    // dropped.
    if (gDebugWindow) {
        CloseDebugWindow();
        return;
    }
    gDebugWindow = new TfrmDebug(owner, std::move(snapshot));
    gDebugWindow->show();
    // Fills the labels at once; otherwise they would stay empty until the first tick 200 ms later.
    gDebugWindow->Refresh();
    gDebugWindow->Timer1.Start();
}

void CloseDebugWindow() {
    if (TfrmDebug* w = gDebugWindow.data()) {
        // Cleared before the close because the deletion comes later. Until then DebugWindow would
        // still return the closing window, and a quick second toggle would close it again instead
        // of opening a new one.
        gDebugWindow = nullptr;
        w->close(); // deletes itself
    }
}

} // namespace kx
