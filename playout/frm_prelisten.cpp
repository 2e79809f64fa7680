/*
 * Plays one file at a time on output role 2, in a small tool window tracked by the module state in
 * M(). ShowPrelisten creates or reuses the window, fills it in and calls Init, which checks the
 * output, builds an engine and starts it. Then timers take over: Timer1 shows the position and
 * notices the end, and Timer2 steps to the next row by calling ShowPrelisten again. The stop
 * button, Escape and the end of the file meet in CloseWindow, which undoes the window's mute and
 * leaves the delayed delete to DisposeWindow. InitDone is false while a file is being set up,
 * which keeps the timers out.
 */
#include "playout/frm_prelisten.h"

#include "audio/funcs_bass.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_settypes.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "library/TagEdit.h"
#include "library/fr_search.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_help.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QFileInfo>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include <QtCore/QPointer>

#include <algorithm>
#include <cmath>

namespace kx {

namespace {

constexpr int kRole = 2; // the "Prelisten" output role

// State that outlives a single window. Window is a QPointer, so it turns null by itself if Qt
// deletes the widget, for instance together with its parent.
struct TPrelistenModule {
    QPointer<TRearPlay> Window;
    QPoint LastPos;
    int MuteMemo = -1; // -1 no window, 0 not muted, 1 muted when first opened
    IPrelistenHost* Host = nullptr;
    TPrelistenDialogs Dialogs;
};
TPrelistenModule& M() {
    static TPrelistenModule m;
    return m;
}

// Gate in front of SystemIni, Profile and PlayerIni. While it is false the window works with fixed
// values, such as volume 100 and 10 seconds.
bool Ready() {
    return SettingsModuleReady();
}

// Null when the settings are not ready or the list is too short: with Count() 2, role 2 has no
// entry. The pointer leads into the settings' own list, so look it up for each use instead of
// storing it.
const TOutputDevice* Role(int index) {
    if (!Ready() || SystemIni().OutputDevice->Count() <= index) return nullptr;
    return &(*SystemIni().OutputDevice)[index];
}

// Accepts null, so the result of Role can go straight in. A negative method counts as unused,
// whatever the device type says.
bool RoleUsed(const TOutputDevice* d) {
    return d && d->Method() >= 0 && d->DevType() != odNotUsed;
}

QString MsgStr(int index) {
    const QString s = LangStr(index);
    return s.isEmpty() ? BuiltInLangStr(index) : s;
}

// Takes the window out of use at once (no reference remains, nothing plays
// or ticks) and frees it on the next turn of the clock, so a window may end
// itself from its own timer or engine call.
void DisposeWindow(TRearPlay* w) {
    if (!w) return;
    if (M().Window == w) {
        M().Window = nullptr;
        M().MuteMemo = -1; // the next window remembers the state of its own opening
    }
    w->Timer1.Stop();
    w->Timer2.Stop();
    w->CloseTimer.Stop();
    w->InitDone = false;
    // The engine is stopped but not destroyed here, because the call may come from inside it, as
    // with NetStreamStatus. The destructor releases it.
    if (w->E) w->E->Stop();
    w->hide();
    w->FreeTimer.Start();
}

} // namespace

void SetPrelistenHost(IPrelistenHost* host) {
    M().Host = host;
}

IPrelistenHost* PrelistenHost() {
    return M().Host;
}

// The help on setting up the pre-listen output.
static void OpenPrelistenHelp() {
    ShowHelpFile(HelpFilePath(ResolveLangDir()) + QStringLiteral("::/") + QLatin1String(kPrelistenHelpTopic));
}

// Fills in all three defaults while DeviceWarning is empty. A caller may replace single dialogs
// through the reference, but emptying DeviceWarning brings all the defaults back on the next call.
TPrelistenDialogs& PrelistenDialogs() {
    auto& d = M().Dialogs;
    if (!d.DeviceWarning) {
        d.DeviceWarning = [](const QString& text) {
            // The text sends the operator to the Help button: it opens the
            // pre-listen topic.
            if (WarningWithHelp(PrelistenWindow(), QStringLiteral("Preview device"), text)) OpenPrelistenHelp();
        };
        d.PlayError = [](const QString& text) {
            return QMessageBox::critical(PrelistenWindow(), QStringLiteral("Error"), text,
                                         QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        };
        d.StreamError = [](const QString& text) {
            QMessageBox::critical(PrelistenWindow(), QStringLiteral("Error playing network stream"), text);
        };
    }
    return d;
}

TRearPlay* PrelistenWindow() {
    return M().Window.data();
}

QPoint LastPrelistenPos() {
    return M().LastPos;
}

// Two roles share a device when both method and device index agree; the same index under another
// method is a different output. Unused roles are passed over.
bool IsPrelistenDeviceShared() {
    const TOutputDevice* pfl = Role(kRole);
    if (!pfl) return false;
    const bool byName = SystemIni().UseInterfaceName();
    const int dev = pfl->GetDeviceIdx(byName);
    for (int k = 0; k < SystemIni().OutputDevice->Count(); ++k) {
        if (k == kRole) continue;
        const TOutputDevice& d = (*SystemIni().OutputDevice)[k];
        if (d.DevType() == odNotUsed || d.Method() < 0) continue;
        if (d.Method() == pfl->Method() && d.GetDeviceIdx(byName) == dev) return true;
    }
    return false;
}

namespace {

// Opens the sound layer's device dev for the role unless it is open. An
// open device answers at once; the device list (a round trip to the sound
// server) is never asked for on a pre-listen: an unknown device fails to open.
int OpenDeviceOfRole(const TOutputDevice& d, int dev) {
    // Device 0 is the no-sound device of BASS, and a negative index names none, so neither is
    // worth opening.
    if (dev < 1) return -1;
    const DWORD current = BASS_GetDevice();
    int code = 0;
    // BASS_Init makes the opened device current for this thread, which is why the former one is
    // saved and put back. The error code must be read before BASS_SetDevice, which sets its own. A
    // device that is already open counts as success.
    if (!BASS_Init(dev, DWORD(d.SampleFreq()), BASS_DEVICE_DSOUND | BASS_DEVICE_SPEAKERS, nullptr, nullptr))
        code = BASS_ErrorGetCode() == BASS_ERROR_ALREADY ? 0 : BASS_ErrorGetCode();
    BASS_SetDevice(current != DWORD(-1) ? current : 0);
    return code;
}

} // namespace

// Outputs of other methods answer -1 here, because the TRearPlay constructor opens those through
// TAudioInit.
int OpenPrelistenDevice() {
    const TOutputDevice* d = Role(kRole);
    if (!RoleUsed(d) || d->Method() != 0) return -1;
    return OpenDeviceOfRole(*d, d->GetDeviceIdx(SystemIni().UseInterfaceName()));
}

// Works in a fixed order: find or create the window, store the file and its source, settle the
// mute, show the window, then Init. Each Step comes through here too, so whatever is reset here
// must be restored by Step afterwards.
bool ShowPrelisten(const QString& fileName, bool showNavigation, int source) {
    IPrelistenHost* host = M().Host;
    TRearPlay* w = M().Window.data();
    if (w) {
        M().LastPos = w->pos();
        // The last file may have ended and be waiting for its buffer to play out. That pending
        // close must not hit the new file.
        w->CloseTimer.Stop();
    } else {
        w = new TRearPlay(host ? host->MainWindow() : nullptr);
        M().Window = w;
        const QPoint last = M().LastPos;
        // LastPos starts as 0,0, which counts as no position yet; the window is then centred on
        // the main window. With the centre at 960,540 and a size of 300 by 200 it goes to 810,440.
        if (last.x() > 0 && last.y() > 0) {
            w->move(last);
        } else if (QWidget* main = host ? host->MainWindow() : nullptr) {
            const QRect r = main->frameGeometry();
            w->move(r.center() - QPoint(w->width() / 2, w->height() / 2));
        }
    }
    // Init may show a message box, which runs its own event loop. Timers still going from the last
    // file would tick in it and must find the window not ready.
    w->InitDone = false;
    // Must be set before SetIndex, which builds the caption from it.
    w->FN = fileName;
    w->SrcW = 0;
    w->setWindowTitle(QFileInfo(fileName).fileName());
    if (source == psrcPlaylist) {
        TKxListModel* lv = host ? host->VisiblePlaylist() : nullptr;
        if (lv && lv->FirstSelected() >= 0) w->SetIndex(lv->FirstSelected());
    } else if (source != psrcNone) {
        // Step looks up this id again instead of keeping a pointer to the frame, since the frame
        // may be gone by then.
        w->SrcW = source;
        if (TSearchFr* f = SearchFrameById(source); f && f->LVFindResult->FirstSelected() >= 0)
            w->SetIndex(f->LVFindResult->FirstSelected());
    }
    w->ShowNavigation(showNavigation);
    // Taken before MuteClick below, or the window would record its own mute as the operator's. A
    // reused window keeps the first value, as the playlist may already be muted by it.
    if (M().MuteMemo == -1) M().MuteMemo = host && host->PlaylistMuted() ? 1 : 0;
    // When the profile forbids muting, the box is off whatever the setting says. The stored
    // setting survives, because only MuteClick writes it.
    const bool allow = Ready() && Profile().AllowPrelistenMutePlaylist();
    w->chMutePlaylist->setEnabled(allow);
    {
        const QSignalBlocker block(w->chMutePlaylist);
        w->chMutePlaylist->setChecked(allow && PlayerIni().MutePlaybackOnPrelisten());
    }
    // setChecked does not emit clicked, so the mute has to be applied by hand.
    if (w->chMutePlaylist->isChecked()) w->MuteClick(true);
    w->show();
    // A failed Init has already told the operator why, so the window only has to go.
    if (!w->Init()) {
        DisposeWindow(w);
        return false;
    }
    return true;
}

void ClosePrelisten() {
    if (TRearPlay* w = M().Window.data()) {
        // This clears M().Window and starts FreeTimer, but the object lives on until the delete
        // below, whose destructor stops that timer.
        w->CloseWindow();
        delete w; // at shutdown nothing waits for the main loop
    }
}

// ---------------------------------------------------------------- window

TRearPlay::TRearPlay(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("RearPlay"));
    setProperty(kHelpTopicProperty, QLatin1String(kPrelistenHelpTopic)); // F1 here opens its own topic
    setWindowTitle(QStringLiteral("Monitor"));
    auto* v = new QVBoxLayout(this);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    v->addWidget(Label2);
    pb = new QProgressBar(this);
    pb->setObjectName(QStringLiteral("pb"));
    // The bar counts thousandths of the track, independent of its length and of the width in
    // pixels.
    pb->setRange(0, 1000);
    pb->setValue(0);
    pb->setTextVisible(false);
    pb->setAccessibleName(QStringLiteral("Position"));
    // A progress bar takes no clicks of its own; eventFilter turns them into seeks.
    pb->installEventFilter(this);
    v->addWidget(pb);
    auto* row = new QHBoxLayout;
    Label3 = new QLabel(QStringLiteral("00:00"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    row->addWidget(Label3);
    tbVolume = new QSlider(Qt::Horizontal, this);
    tbVolume->setObjectName(QStringLiteral("tbVolume"));
    tbVolume->setAccessibleName(QStringLiteral("Volume"));
    tbVolume->setRange(0, 200);
    tbVolume->setValue(100);
    tbVolume->installEventFilter(this);
    row->addWidget(tbVolume, 1);
    Label1 = new QLabel(QStringLiteral("100"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    row->addWidget(Label1);
    v->addLayout(row);
    chMutePlaylist = new QCheckBox(QStringLiteral("Mute playlist"), this);
    chMutePlaylist->setObjectName(QStringLiteral("chMutePlaylist"));
    v->addWidget(chMutePlaylist);
    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* nav = new QHBoxLayout(GroupBox1);
    Button5 = new QPushButton(QStringLiteral("<<"), GroupBox1);
    Button5->setObjectName(QStringLiteral("Button5"));
    Button5->setAccessibleName(QStringLiteral("Previous"));
    Button6 = new QPushButton(QStringLiteral(">>"), GroupBox1);
    Button6->setObjectName(QStringLiteral("Button6"));
    Button6->setAccessibleName(QStringLiteral("Next"));
    CheckBox1 = new QCheckBox(QStringLiteral("Next track after:"), GroupBox1);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    Edit1 = new QSpinBox(GroupBox1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setRange(0, 1000);
    Edit1->setAccessibleName(QStringLiteral("Seconds"));
    nav->addWidget(Button5);
    nav->addWidget(Button6);
    nav->addWidget(CheckBox1);
    nav->addWidget(Edit1);
    nav->addWidget(new QLabel(QStringLiteral("sec"), GroupBox1));
    v->addWidget(GroupBox1);
    Button1 = new QPushButton(QStringLiteral("Stop"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    v->addWidget(Button1);

    connect(Button1, &QPushButton::clicked, this, [this] { CloseWindow(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Step(-1); });
    connect(Button6, &QPushButton::clicked, this, [this] { Step(1); });
    connect(tbVolume, &QSlider::valueChanged, this, [this](int p) { SetVolumePos(p); });
    // Listens to clicked, not toggled, so that only the operator's own click changes the setting,
    // not the setChecked in ShowPrelisten.
    connect(chMutePlaylist, &QCheckBox::clicked, this, [this](bool on) { MuteClick(on); });
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) { SetAdvanceOn(on); });
    connect(Edit1, &QSpinBox::valueChanged, this, [this](int s) { SetAdvanceSeconds(s); });

    Timer1.OnTimer = [this] { Timer1Timer(); };
    // Stops before stepping, so one interval gives one step; ArmAdvance starts the next count once
    // the new file plays.
    Timer2.OnTimer = [this] {
        if (!InitDone) return;
        Timer2.Stop();
        Step(1);
    };
    FreeTimer.SetOneShot(true);
    FreeTimer.OnTimer = [this] { delete this; };
    CloseTimer.OnTimer = [this] {
        CloseTimer.Stop();
        if (InitDone) CloseWindow();
    };

    // Not the device: its role's output, opened on the first pre-listen,
    // is fed from a decoding mixer of this window (other methods than the
    // sound layer's own devices).
    const TOutputDevice* d = Role(kRole);
    if (RoleUsed(d) && d->Method() != 0) {
        // The mixer only decodes and makes no sound itself, so it can live on the no-sound device.
        BASS_SetDevice(0);
        hPlayback = BASS_Mixer_StreamCreate(DWORD(d->SampleFreq()), 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        if (hPlayback) TAudioInit::InitOutput(kRole, hPlayback);
    }
    if (Ready()) PrepareDialog(this);
    adjustSize();
}

// The order matters: the engine feeds the mixer and the output draws from it, so the engine goes
// first and the mixer last. An output on a shared device is not freed here.
TRearPlay::~TRearPlay() {
    FreeTimer.Stop();
    Timer1.Stop();
    Timer2.Stop();
    CloseTimer.Stop();
    E.reset();
    if (hPlayback) {
        if (!IsPrelistenDeviceShared()) TAudioInit::FreeOutput(kRole);
        BASS_StreamFree(hPlayback);
    }
    // Covers a window deleted without DisposeWindow, for instance by its parent, so that the next
    // one starts with a fresh mute memo.
    if (M().Window == this) {
        M().Window = nullptr;
        M().MuteMemo = -1;
    }
}

// Rows count from 0 and the caption from 1: row 4 reads "[5] name".
void TRearPlay::SetIndex(int index) {
    FIdx = index;
    setWindowTitle(QStringLiteral("[%1] %2").arg(index + 1).arg(QFileInfo(FN).fileName()));
}

void TRearPlay::ShowNavigation(bool on) {
    GroupBox1->setVisible(on);
    if (!on) Timer2.Stop();
}

bool TRearPlay::NavigationShown() const {
    // isHidden gives the group's own state. isVisible would also be false whenever the window
    // itself is not shown, and ArmAdvance would then refuse to start.
    return !GroupBox1->isHidden();
}

// Needs FDevice from Init for method 0. Other methods leave the engine on device 0 and send its
// sound into hPlayback.
void TRearPlay::CreateEngine() {
    // Released first, because the assignment alone would build the new engine while the old one
    // still held its stream.
    E.reset();
    E = std::make_unique<TAudioEngine>(QStringLiteral("PFL"), this);
    const TOutputDevice* d = Role(kRole);
    E->SetDeviceIDX(0);
    E->SetSpeakerPos(d ? DWORD(d->Speakers()) : 0);
    if (d && d->Method() != 0) {
        E->SethMixer(hPlayback);
        E->AddOptions(eoUseMixer);
    } else if (d) {
        E->SetDeviceIDX(FDevice);
    }
    E->AddOptions(eoKeepStream | eoGapKiller);
}

bool TRearPlay::Init() {
    // The output: refused when it failed to open, when it is the no-sound
    // device (nothing would be heard), or when another role shares it on a
    // method that cannot share.
    const TOutputDevice* d = Role(kRole);
    int code = 0;
    bool usable = RoleUsed(d);
    if (usable && d->Method() == 0) {
        // Resolved once per pre-listen: naming a device may ask the sound server.
        FDevice = d->GetDeviceIdx(SystemIni().UseInterfaceName());
        code = OpenDeviceOfRole(*d, FDevice);
        usable = code == 0;
        // -1 means there was no device to open and is no error code of the sound layer, so the
        // warning shows 0.
        if (code < 0) code = 0;
    } else if (usable) {
        code = TAudioInit::OutputError(kRole);
        usable = code == 0 && hPlayback && TAudioInit::OutputStream(kRole) != 0;
        if (usable && IsPrelistenDeviceShared()) usable = false;
    }
    if (!usable) {
        if (auto& f = PrelistenDialogs().DeviceWarning)
            f(MsgStr(35) + QStringLiteral(" Code: ") + QString::number(code));
        return false;
    }

    TPlaylistEntry entry;
    entry.filename = FN;
    // Tags only serve the title. If reading them throws, the file is still played and titled from
    // its name.
    try {
        ReadTrackInfo(FN, entry, 1);
    } catch (const std::exception&) {
    }
    if (entry.filename.isEmpty()) entry.filename = FN;
    Label2->setText(GetEntryTitle(entry));
    {
        // Without the blocker the value would run through SetAdvanceSeconds, be written back to
        // the profile and start the count before the file plays.
        const QSignalBlocker block(Edit1);
        Edit1->setValue(Ready() ? int(Profile().RearNextSec()) : 10);
    }
    CreateEngine();
    E->CreateChannel(FN, &entry);
    // A network stream has nothing to play yet; NetStreamStatus starts it and Timer1 later.
    if (E->ErrCode() == 0 && !E->IsNetworkStream()) E->Play();
    if (E->ErrCode() != 0) {
        const int err = E->ErrCode();
        QString text = MsgStr(29);
        text.replace(QStringLiteral("%d"), QString::number(err));
        text.replace(QStringLiteral("%s"), GetBassErrorText(err, false));
        // The failed engine is dropped before the message box opens, so it cannot call back while
        // the box waits.
        E.reset();
        if (auto& f = PrelistenDialogs().PlayError; f && f(text))
            if (IPrelistenHost* h = M().Host) h->OpenDeviceSettings();
        return false;
    }
    // A stored volume outside 0 to 200 is limited for use only; the blocked signal keeps it from
    // being written back.
    const int vol = Ready() ? std::clamp(int(Profile().RearVolume()), 0, 200) : 100;
    {
        const QSignalBlocker block(tbVolume);
        tbVolume->setValue(vol);
    }
    Label1->setText(QString::number(vol));
    E->SetVolume(vol);
    SongLen = double(E->SongLen());
    if (!E->IsNetworkStream()) Timer1.Start();
    ArmAdvance();
    // Set last: from here on the timers may act.
    InitDone = true;
    return true;
}

// Restarts the count from zero on each call, so changing the seconds or the box in mid-track
// begins a full new interval. 15 seconds give 15000 ms.
void TRearPlay::ArmAdvance() {
    Timer2.Stop();
    if (!NavigationShown() || !CheckBox1->isChecked()) return;
    const int s = Edit1->value();
    if (s <= 0) return; // 0 never advances
    Timer2.Start(int64_t(s) * 1000);
}

void TRearPlay::SetAdvanceSeconds(int seconds) {
    if (Ready()) Profile().RearNextSec = seconds;
    ArmAdvance();
}

void TRearPlay::SetAdvanceOn(bool on) {
    (void)on;
    ArmAdvance();
}

// Finds the end by polling: once the engine no longer plays, the window closes, even if Timer2
// still had time to run.
void TRearPlay::Timer1Timer() {
    if (!InitDone || !E) return;
    const int64_t pos = E->GetSongPos();
    // 30000 ms of 120000 give 250 of 1000. A length of 0, as a stream without a known length may
    // have, must not be divided by.
    if (SongLen != 0) pb->setValue(int(std::lround(double(pos) / SongLen * 1000)));
    Label3->setText(QStringLiteral("%1 / %2").arg(MsToMinSec(pos), MsToMinSec(E->SongLen())));
    if (E->EngineState() == esPlay || CloseTimer.Enabled()) return;
    const TOutputDevice* d = Role(kRole);
    if (!d || d->Method() != 1) {
        CloseWindow();
        return;
    }
    // The direct method keeps its buffer: it plays out before the window goes.
    int ms = std::min(d->BufSize() - 250, 500);
    // A buffer of 400 leaves 150 ms, one of 1000 is capped at 500, and one of 250 or less still
    // waits 50 ms.
    if (ms <= 0) ms = 50;
    CloseTimer.Start(ms);
}

// Picks the row next to FIdx in the list the file came from, plays it through ShowPrelisten and
// then puts back the row and source that call reset. If no search frame is found, the visible
// playlist is used.
void TRearPlay::Step(int delta) {
    IPrelistenHost* host = M().Host;
    TKxListModel* list = nullptr;
    TSearchFr* frame = SrcW ? SearchFrameById(SrcW) : nullptr;
    if (frame) list = frame->LVFindResult;
    else if (host) list = host->VisiblePlaylist();
    const int n = list ? list->Count() : 0;
    int target = FIdx + delta;
    // Wraps at both ends: with 5 rows, 4 + 1 becomes 0 and 0 - 1 becomes 4.
    if (target >= n) target = 0;
    if (target < 0) target = n - 1;
    QString file;
    if (n > 0) {
        // Rows without a frame can only have come from the host, so host is not null here.
        file = frame ? frame->Logic().RowFile(target) : host->PlaylistRowFile(target);
        // If the list has shrunk below FIdx the new file still plays, but the selection stays
        // where it is.
        if (FIdx >= 0 && FIdx < n) {
            list->SelectOnly(target);
            list->SetItemFocused(target);
            list->MakeVisible(target);
        }
    }
    // An empty list or a row without a file ends the pre-listen.
    if (file.isEmpty()) {
        CloseWindow();
        return;
    }
    // Saved because ShowPrelisten with psrcNone sets SrcW to 0, which would send the next step to
    // the playlist.
    const int src = SrcW;
    const bool advance = CheckBox1->isChecked();
    M().LastPos = pos();
    QPointer<TRearPlay> self(this);
    // A failed start has disposed of this window, and it may even be deleted while a message box
    // was open. No member may be touched then.
    if (!ShowPrelisten(file, true, psrcNone) || !self) return;
    SetIndex(target);
    SrcW = src;
    CheckBox1->setChecked(advance);
    ArmAdvance();
}

void TRearPlay::SeekAt(int x) {
    if (!E || SongLen <= 0 || pb->width() <= 0) return;
    // A click at 50 of 200 pixels in a track of 120000 ms seeks to 30000 and sets the bar to 250.
    E->SetSongPos(std::llround(double(x) / pb->width() * SongLen), true);
    // The output's buffer holds the old place: dropped so the new one is heard now.
    if (hPlayback)
        if (const HSTREAM out = TAudioInit::OutputStream(kRole)) BASS_ChannelPlay(out, TRUE);
    pb->setValue(x * 1000 / pb->width());
}

void TRearPlay::SetVolumePos(int v) {
    v = std::clamp(v, 0, 200);
    Label1->setText(QString::number(v));
    if (Ready()) Profile().RearVolume = v;
    if (E) E->SetVolume(v);
}

// The host only offers a toggle, so the current state is compared first; toggling blindly would
// unmute a playlist that is already muted.
void TRearPlay::MuteClick(bool on) {
    if (IPrelistenHost* h = M().Host; h && h->PlaylistMuted() != on) h->ToggleMute();
    if (Ready()) PlayerIni().MutePlaybackOnPrelisten = on;
}

// Runs once per window. FClosing is not reset, since the next pre-listen builds a new window.
void TRearPlay::CloseWindow() {
    if (FClosing) return;
    FClosing = true;
    M().LastPos = pos();
    // Unmutes only if the playlist was not muted when the window opened, so the operator's earlier
    // mute stays. It has to come before DisposeWindow, which clears MuteMemo.
    if (IPrelistenHost* h = M().Host)
        if (h->PlaylistMuted() && M().MuteMemo == 0 && chMutePlaylist->isChecked()) h->ToggleMute();
    DisposeWindow(this);
}

int TRearPlay::EngineEnded(TAudioEngine*) {
    return 0; // the position timer sees the end
}

int TRearPlay::EnginePosition(TAudioEngine*, int) {
    return 0;
}

// Drives a network stream after Init has returned: 0 and 3 update the caption, 1 starts playback
// and the position timer, 4 reports the error and closes.
void TRearPlay::NetStreamStatus(int32_t, int kind) {
    if (!E) return;
    TNetworkStream* ns = E->NetStream();
    switch (kind) {
    case 0:
        setWindowTitle(ns && !ns->Status().isEmpty() ? QStringLiteral("[%1] %2").arg(ns->Status(), FN) : FN);
        break;
    case 1:
        E->Play();
        Timer1.Start();
        break;
    case 3:
        if (ns) setWindowTitle(QStringLiteral("%1 (%2)").arg(ns->SongTitle(), ns->StreamName()));
        break;
    case 4: {
        const int code = ns ? ns->ErrCode() : E->ErrCode();
        if (auto& f = PrelistenDialogs().StreamError)
            f(QStringLiteral("Unable to play! Error code %1 (%2).").arg(code).arg(GetBassErrorText(code, false)));
        CloseWindow();
        break;
    }
    default:
        break;
    }
}

void TRearPlay::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        CloseWindow();
        return;
    }
    if (e->key() == Qt::Key_F1) {
        OpenPrelistenHelp();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool TRearPlay::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonPress) {
        auto* m = static_cast<QMouseEvent*>(e);
        if (watched == pb && m->button() == Qt::LeftButton) {
            SeekAt(int(m->position().x()));
            return true;
        }
        if (watched == tbVolume && m->button() == Qt::RightButton) {
            // Goes through valueChanged to SetVolumePos, so the label, profile and engine follow.
            tbVolume->setValue(100);
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

// Closing from the title bar would otherwise only hide the window while the engine played on.
void TRearPlay::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    CloseWindow();
}

} // namespace kx
