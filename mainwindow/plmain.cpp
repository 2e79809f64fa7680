/*
 * Builds the main window's widget tree, wires the controls to their handlers, and links the window
 * to the shell, the level thread and the waveform thread. The constructor works from the outside
 * in: menus, top area, left and right panels, then the zones, panels and commands that attach to
 * widgets already made. Adapters then wrap the two meters and the now-playing bar, so the threads
 * reach them through interfaces. The order of the steps matters, because later ones use member
 * pointers that earlier ones set. The destructor cuts the links that lead out of the window while
 * its members still exist.
 */
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_filemenu.h"

#include "mainwindow/ov_playerservices.h"

#include "audio/thrd_VisUpdate.h"
#include "audio/thrd_waveform.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_users.h"
#include "mainwindow/ov_zoneframes.h"
#include "mainwindow/plmain_menus.h"
#include "mainwindow/plmain_ports.h"
#include "mainwindow/plmain_splitter.h"
#include "mainwindow/plmain_tabstrips.h"
#include "mainwindow/plmain_transportrow.h"
#include "mainwindow/plmain_zones.h"
#include "scheduler/ov_schedulerhost.h"
#include "shell/frm_main.h"
#include "shell/ov_playerprogram.h"
#include "shell/ov_playershell.h"
#include "toolkit/KxButton.h"
#include "toolkit/KxLevelGraph.h"
#include "toolkit/KxPanel.h"
#include "toolkit/KxProgressBar.h"
#include "toolkit/KxTrack.h"
#include "toolkit/NowPlayingBar.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_transporticons.h"
#include "toolkit/zebStatusBar.h"

#include <algorithm>
#include <functional>

#include <QtGui/QCloseEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QSizePolicy>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QSystemTrayIcon>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>
#include <QtGui/QWindow>

namespace kx {

namespace {

// The level graphs and the now-playing bar as the level thread sees them.
class TLevelAdapter : public ILevelView {
public:
    explicit TLevelAdapter(TKxLevelGraph2* g) : FG(g) {}
    void SetLevels(float left, float right) override {
        FG->SetLevelL(left);
        FG->SetLevelR(right);
    }
    // A graph nobody sees does not keep the meters ticking: a minimised
    // or hidden window is not painted, and its held bars would never fall.
    bool Falling() const override {
        const QWidget* w = FG->window();
        // The native window handle is null until the window has been created, so it is tested
        // before isExposed(). The graph's own state is asked last, once it is known that the graph
        // can be seen.
        return FG->isVisible() && !w->isMinimized() && w->windowHandle() && w->windowHandle()->isExposed() &&
               FG->Falling();
    }

private:
    // Not owned. The adapters are members of the window and the graphs are its children, so an
    // adapter goes before the graph it points to: members are destroyed before the QWidget base
    // deletes the children.
    TKxLevelGraph2* FG;
};

// Feeds spectrum bands into the now-playing bar and keeps a copy of the bar's mode in an atomic,
// so that ShowsSpectrum can be asked from another thread without reading the widget. The copy is
// taken at construction, in SetSpectrum and in Follow; between those calls it can lag behind the
// bar.
class TSpectrumAdapter : public ISpectrumView {
public:
    explicit TSpectrumAdapter(TNowPlayingBar* bar) : FBar(bar), FVis(bar->VisMode()) {}
    bool ShowsSpectrum() const override { return FVis.load() == TNPVisMode::visSpectrum; }
    void SetSpectrum(const TFFTData& bands) override {
        // Refreshed before the early return, so a call that is dropped because the bar left the
        // spectrum mode still turns ShowsSpectrum off.
        FVis = FBar->VisMode();
        if (FBar->VisMode() != TNPVisMode::visSpectrum) return;
        const size_t n = bands.size();
        // The four arrays run in parallel, one entry per band, so a new band count resets them
        // together. On the first call with n bands an empty FFT gets n zeros, and so do the other
        // three. While the count stays the same, peaks and fall-off are left alone and carry over
        // from one call to the next.
        if (FBar->FFT.size() != n) {
            FBar->FFT.assign(n, 0.0f);
            FBar->FFTPeaks.assign(n, 0);
            FBar->FFTFallOff.assign(n, 0);
            FBar->FFTPeakStay.assign(n, 0);
        }
        // FFT has exactly n entries by now, so the copy cannot run past its end.
        std::copy(bands.begin(), bands.end(), FBar->FFT.begin());
        FBar->update();
    }
    // Picks up a mode change without new bands. A caller that sends bands only while ShowsSpectrum
    // is true would otherwise never learn that the bar has switched to the spectrum, since the
    // flag is refreshed nowhere else after construction but in SetSpectrum.
    void Follow() { FVis = FBar->VisMode(); }

private:
    TNowPlayingBar* FBar;
    std::atomic<TNPVisMode> FVis;
};

// The now-playing bar as the waveform thread fills it.
class TWaveformAdapter : public IWaveformView {
public:
    explicit TWaveformAdapter(TNowPlayingBar* bar) : FBar(bar) {}
    int64_t TrackLenMs() const override { return FBar->Len(); }
    // Hands out the bar's own vector, not a copy: what is written through the reference is in the
    // bar at once, but nothing here paints it until Redraw is called.
    std::vector<int8_t>& Values() override { return FBar->WF; }
    void SetPeak(float maxD) override { FBar->SetMaxD(maxD); }
    void Redraw(bool now) override {
        // Called before the visibility test, so a bar that is hidden at the moment is told about
        // the new data as well; only the painting is skipped for it.
        FBar->NeedRedraw();
        if (!FBar->isVisible()) return;
        // repaint() paints before it returns; update() only queues a paint event, and several of
        // those can merge into one.
        if (now)
            FBar->repaint();
        else
            FBar->update();
    }

private:
    TNowPlayingBar* FBar;
};

// Makes a plain named container that its parent owns, so the returned pointer may be dropped. When
// the parent is a QSplitter the new widget also becomes its next pane without an addWidget call,
// which makes the order of creation the order of the panes.
QWidget* Area(const char* name, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QLabel* Text(const char* name, const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// A MIC button and its push-to-talk label (hidden until the input is on),
// each handed to add; the window watches the label's clicks.
void AddMicControls(const std::function<void(QWidget*)>& add, QWidget* parent, QObject* labelFilter,
                    const char* buttonName, const char* labelName, QSize buttonSize, TKxButton2*& button,
                    QLabel*& label) {
    button = new TKxButton2(parent);
    button->setObjectName(QString::fromLatin1(buttonName));
    button->Caption = QStringLiteral("MIC");
    // Has to come before add: setFixedSize sets both the minimum and the maximum, and add may
    // lower the minimum again, as the callback in BuildRight does. The other way round the button
    // could no longer narrow.
    button->setFixedSize(buttonSize);
    add(button);
    label = Text(labelName, QStringLiteral("PTT"), parent);
    label->hide();
    label->installEventFilter(labelFilter);
    add(label);
}

// The height is a minimum, not a fixed size. The next-track panel passes 22 for its two stacked
// bars, which together need 44 pixels, less than the 47 of a single default bar.
TNowPlayingBar* Bar(const char* name, QWidget* parent, int height = 47) {
    auto* b = new TNowPlayingBar(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumHeight(height);
    return b;
}

QSplitter* Splitter(const char* name, Qt::Orientation o, QWidget* parent) {
    auto* s = new TSplitter(o, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setHandleWidth(3);
    // A drag stops at a pane's minimum size instead of folding the pane away, so the minimum
    // widths and heights set on the panes hold.
    s->setChildrenCollapsible(false);
    return s;
}

} // namespace

TForm1::TForm1(IMainWindowServices* services, TMainWindowOptions options, QWidget* parent)
    : QWidget(parent), FSvc(services), FOpt(options) {
    // A passed services object is only borrowed and has to outlive the window; without one the
    // window makes and owns its own. Either way the rest of the class goes through FSvc. The
    // factory receives this window while it still has no child widgets.
    if (!FSvc) {
        FOwnSvc = MakePlayerWindowServices(*this);
        FSvc = FOwnSvc.get();
    }
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Orvalis"));
    setWindowIcon(ProgramIcon());
    setMinimumSize(795, 600);
    auto* stack = new QStackedLayout(this);
    // StackAll keeps both pages visible and only raises the current one, so the loading cover can
    // lie over the content instead of replacing it.
    stack->setStackingMode(QStackedLayout::StackAll);

    Panel24 = Area("Panel24", this);
    auto* content = new QVBoxLayout(Panel24);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    BuildMenus();
    // MainMenuXP1 is null until BuildMenus has run, so the two calls cannot be swapped. The layout
    // keeps a menu bar above its items and does not count it among them.
    content->setMenuBar(MainMenuXP1);
    BuildTop();
    content->addWidget(pnTop);
    // The parent for the next two steps: BuildLeft adds pane 0 and BuildRight pane 1, and the
    // stretch factors and sizes further down rely on those indexes.
    Splitter2 = Splitter("Splitter2", Qt::Horizontal, Panel24);
    BuildLeft();
    BuildRight();
    BuildZones();
    // Tab strips: the View items of the left strip's pages.
    BuildTabStripMenus();
    // Playlist panel: the search bar, the row menu and the statistics pass.
    BuildPlaylistPanel();
    // The toggles' menus, the bars' clicks, the search arrows, the relay menu.
    BuildTransportExtras();
    // The file-information panel under the playlist.
    BuildFileInfoPanel();
    BuildNotesWindow();
    // A wider window gives its extra width to the right pane, while the left one keeps what it
    // has. The 342 it starts with lies above the minimum of 246 set in BuildLeft.
    Splitter2->setStretchFactor(0, 0);
    Splitter2->setStretchFactor(1, 1);
    Splitter2->setSizes({342, 700});
    content->addWidget(Splitter2, 1);

    StatusBar1 = new TzebStatusBar(Panel24);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    {
        // The desktop theme's pictures where it has them, the style's otherwise.
        const auto icon = [this](const char* name, QStyle::StandardPixmap fallback) {
            return QIcon::fromTheme(QString::fromLatin1(name), style()->standardIcon(fallback))
                .pixmap(16, 16);
        };
        // The order is fixed by the image numbers in the panel table below: silencedet uses 0,
        // schedule 1 and recording 2.
        imgStatus = {icon("audio-volume-muted", QStyle::SP_MediaVolumeMuted),
                     icon("x-office-calendar", QStyle::SP_FileDialogDetailedView),
                     icon("media-record", QStyle::SP_DialogYesButton)};
        StatusBar1->SetImages(&imgStatus);
    }
    // A row's position is the index by which its panel is addressed afterwards: 0 gets the spring,
    // 2 is drawn by hand, and 2, 4 and 5 react to double clicks. A row inserted in the middle
    // would shift those onto the wrong panels. An image of -1 matches no entry of imgStatus.
    const struct {
        const char* text;
        int width;
        bool fit, visible;
        int image;
    } panels[] = {{"", 190, false, true, -1},
                  {"recording", 65, false, false, 2},
                  {"listeners", 55, true, false, -1},
                  {"dtmf", 110, true, false, -1},
                  {"silencedet", 135, true, true, 0},
                  {"schedule", 50, true, true, 1},
                  {"", 0, false, true, -1}};
    for (const auto& p : panels) {
        TzebStatusPanel& panel = StatusBar1->Panels().Add();
        panel.SetText(QString::fromLatin1(p.text));
        panel.SetWidth(p.width);
        panel.SetFitToContent(p.fit);
        panel.SetVisible(p.visible);
        panel.SetImageIndex(p.image);
        panel.SetBevel(TzebPanelBevelStyle::pbsFlatBorder);
    }
    StatusBar1->Panels()[0].SetSpring(true); // messages take the remaining width
    StatusBar1->Panels()[2].SetStyle(TzebPanelDrawStyle::pdsOwnerDraw);
    // Draws the listeners panel piece by piece, because its text mixes bold and normal parts and
    // one drawText call has one font. x moves on by the width of each piece, measured in the font
    // it was drawn with: with r.Left at 100 and pieces 30 and 12 wide, they start at 102 and 132.
    StatusBar1->OnDrawPanel = [this](TzebStatusBar&, QPainter& g, TzebStatusPanel& panel, const TzebRect& r) {
        g.fillRect(r.ToQRect(), panel.Colors().BackColor());
        g.setPen(panel.Colors().FlatBorderColor());
        // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so the
        // rectangle is shrunk by one to keep the right and bottom edges inside the panel.
        g.drawRect(r.ToQRect().adjusted(0, 0, -1, -1));
        g.setPen(StatusBar1->palette().color(QPalette::WindowText));
        int x = r.Left + 2;
        QFont f = StatusBar1->font();
        for (const TPanelSegment& s : StatusPanelSegments(panel.Text())) {
            f.setBold(s.Bold);
            g.setFont(f);
            g.drawText(QRect(x, r.Top, r.Width(), r.Height()), Qt::AlignLeft | Qt::AlignVCenter, s.Text);
            x += QFontMetrics(f).horizontalAdvance(s.Text);
        }
    };
    StatusBar1->Panels()[2].OnDblClick = [this](TzebStatusPanel&) { FSvc->ShowBroadcastStats(); };
    // Flips the stored switch, but only for a user with the settings right. The display does not
    // follow the profile by itself here, hence the explicit UpdateStatusDisplay.
    StatusBar1->Panels()[4].OnDblClick = [this](TzebStatusPanel&) {
        if (!HasPerm(ucSettings, true)) return;
        Profile().QOn = !Profile().QOn();
        UpdateStatusDisplay();
    };
    StatusBar1->Panels()[5].OnDblClick = [this](TzebStatusPanel&) {
        if (!HasPerm(ucScheduler, true)) return;
        // The new state is the opposite of what the services report as running, not of a flag kept
        // in the window, so the toggle stays right when the scheduler was switched elsewhere.
        FSvc->SetSchedulerOn(!FSvc->SchedulerRunning());
        UpdateStatusDisplay();
    };
    content->addWidget(StatusBar1);
    // Hidden explicitly, because a StackAll layout does not hide the page that is not current. An
    // explicit hide also survives being added to the layout below.
    Panel24->hide();

    pnLoading = Area("pnLoading", this);
    // A plain QWidget does not paint its palette background by itself; without this the white set
    // below would not show and the cover would be see-through.
    pnLoading->setAutoFillBackground(true);
    QPalette white = pnLoading->palette();
    white.setColor(QPalette::Window, Qt::white);
    pnLoading->setPalette(white);
    // The first widget added becomes the current page, so the cover has to go in before the
    // content to lie on top at the start.
    stack->addWidget(pnLoading);
    stack->addWidget(Panel24);

    // The adapters take raw pointers, so this has to follow BuildTop, which makes NPBar,
    // BuildLeft, which makes the first meter, and BuildRight, which makes the second.
    FLevel1 = std::make_unique<TLevelAdapter>(KxLevelGraph21);
    FLevel2 = std::make_unique<TLevelAdapter>(KxLevelGraph22);
    FSpectrum = std::make_unique<TSpectrumAdapter>(NPBar);
    FWaveform = std::make_unique<TWaveformAdapter>(NPBar);
    // ---- Menus, rights, languages, outside programs, printing, event log
    BuildMenuCommands();
    BuildToolBar();
    // ---- Playlist menu items (rating, category, level scale, exit, ...)
    BuildPlaylistMenuItems();
    BuildFileMenuItems(*this);
    RegisterFileExplorerKind();
    BuildExplorerPage();
    BuildSearchPage();
    FPorts = MakePorts();
    FKeys = std::make_unique<TMainKeys>(KeyActions());
    BuildTimers();
    // Splitter guards, the clock's clicks and the volume hint.
    BuildLayoutGuards();
    // From here on eventFilter sees the events of the application's objects, not just this
    // window's, so it is installed once the widgets have been built. The destructor takes it off
    // again.
    qApp->installEventFilter(this);

    // On a desktop without a tray TrayIcon1 stays null, so code that uses it has to test it first.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        TrayIcon1 = std::make_unique<QSystemTrayIcon>(ProgramIcon());
        TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
        TrayIcon1->setToolTip(QStringLiteral("Orvalis"));
        connect(TrayIcon1.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason r) {
                    // Only a plain click brings the window back; a double click, a middle click or
                    // a request for the context menu arrives here too and is ignored.
                    if (r == QSystemTrayIcon::Trigger) RestoreMainWindow();
                });
        TrayIcon1->show();
    }
}

TForm1::~TForm1() {
    // Qt would drop the filter by itself, but only in the QObject base destructor, when the
    // members that eventFilter may use are already gone.
    qApp->removeEventFilter(this);
    // The engine is not owned by the window and can live on, so its hook must not be left pointing
    // here. Both pointers are tested because a window may be destroyed without ever having been
    // given a shell, or with a shell that has no engine.
    if (FShell && FShell->Engine()) FShell->Engine()->OnOptionsChanged = nullptr;
    // A focus change while the widgets go must not reach the half-destroyed
    // window (the edit actions follow the focus).
    QObject::disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // Work zones: the web pages close first, the zone window goes with FZones.
    if (FZones) FZones->FreeWebFrames();
    // Stopped only if this window started it, and here in the body, because FLevel1, FLevel2 and
    // FSpectrum are destroyed right after the body ends and the thread must not call them then.
    if (FLevelThreadStarted) StopVisThread();
    // A waveform still drawn into this window's bar stops with it.
    if (WaveformThreadView() == FWaveform.get()) StopWaveformThread();
}

// The shell is borrowed, not owned. Until this call FShell is null, which closeEvent and the
// destructor allow for.
void TForm1::SetShell(TPlayerShell* shell) {
    FShell = shell;
    RegisterTrackEditorWindow();
}

bool TForm1::HasPerm(int right, bool showMessage) const {
    // The int is cast without a range check, so callers have to pass one of the uc constants.
    return UAC().HasPerm(TUACPerm(right), showMessage);
}

TKxButton* TForm1::MakeButton(const char* name, const QString& hint, const QString& caption,
                              QWidget* parent) {
    auto* b = new TKxButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->SetHint(hint);
    // A screen reader names the button by its hint, as the operator sees it.
    b->setAccessibleName(hint);
    b->SetCaption(caption);
    // A default size that callers may replace: BuildTop, for instance, makes tbBroadcastOn 64 by
    // 22 right after this.
    b->setFixedSize(40, 32);
    return b;
}

// ---------------------------------------------------------------- the areas

void TForm1::BuildTop() {
    pnTop = Area("pnTop", Panel24);
    auto* top = new QVBoxLayout(pnTop);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    Panel3 = Area("Panel3", pnTop);
    // The three rows of the top area have fixed heights and no spacing: 26 here, 81 for Panel1 and
    // 3 for Panel10, 110 pixels together. A taller window therefore gives its extra height to the
    // splitter below.
    Panel3->setFixedHeight(26);
    auto* tools = new QHBoxLayout(Panel3);
    tools->setContentsMargins(4, 0, 4, 0);
    tbBroadcastOn =
        MakeButton("tbBroadcastOn", QStringLiteral("Broadcasting"), QStringLiteral("On air"), Panel3);
    tbBroadcastOn->setFixedSize(64, 22);
    tbBroadcastOn->OnClick = [this] { tbBroadcastOnClick(); };
    tools->addWidget(tbBroadcastOn);
    btn1 = MakeButton("btn1", QStringLiteral("Broadcasting stats"), QString(), Panel3);
    btn1->setFixedSize(22, 22);
    btn1->OnClick = [this] { btn1Click(); };
    tools->addWidget(btn1);
    tools->addStretch(1);
    Label17 = Text("Label17", QString(), Panel3);
    tools->addWidget(Label17);
    top->addWidget(Panel3);

    Panel1 = Area("Panel1", pnTop);
    Panel1->setFixedHeight(81);
    auto* strip = new QHBoxLayout(Panel1);
    strip->setContentsMargins(2, 2, 2, 2);
    // The clock panel: date, clock bar with the clock and the hour label.
    auto* clock = Area("pnClock", Panel1);
    auto* cl = new QVBoxLayout(clock);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(0);
    lbTodayDate = Text("lbTodayDate", QStringLiteral("Mo 31 Jan 2008"), clock);
    cl->addWidget(lbTodayDate);
    NowPlayingBar1 = Bar("NowPlayingBar1", clock);
    NowPlayingBar1->LabelMode = true;
    // At least 170 wide, wider when the clock's text needs it (a long time
    // format with its zone), so the clock is never cut off.
    NowPlayingBar1->setMinimumWidth(170);
    // Fixed keeps the clock at the width it asks for; the rest of the strip goes to Panel15, which
    // is added with stretch 1.
    NowPlayingBar1->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* clockRow = new QHBoxLayout(NowPlayingBar1);
    clockRow->setContentsMargins(6, 2, 6, 2);
    lbTimeDisplay = Text("lbTimeDisplay", QStringLiteral("00:00:00"), NowPlayingBar1);
    QFont big = lbTimeDisplay->font();
    big.setPointSize(big.pointSize() + 8);
    big.setBold(true);
    lbTimeDisplay->setFont(big);
    lbThisHour = Text("lbThisHour", QStringLiteral("00:00:00"), NowPlayingBar1);
    lbThisHour->setToolTip(QStringLiteral("Remaining this hour"));
    clockRow->addWidget(lbTimeDisplay);
    clockRow->addWidget(lbThisHour);
    cl->addWidget(NowPlayingBar1);
    lbNoDatabase = Text("lbNoDatabase", QStringLiteral("No database connection!"), clock);
    lbNoDatabase->setStyleSheet(QStringLiteral("color: red"));
    lbNoDatabase->hide();
    cl->addWidget(lbNoDatabase);
    strip->addWidget(clock);

    Panel15 = Area("Panel15", Panel1);
    auto* p15 = new QHBoxLayout(Panel15);
    p15->setContentsMargins(0, 0, 0, 0);
    auto* s = Splitter("Splitter3", Qt::Horizontal, Panel15);
    Splitter3 = s;
    // The three panels become panes of the splitter through their parent, in the order last track,
    // now playing, next track. The sizes 220, 400 and 220 set further down follow that order.
    pnLastTrack = Area("pnLastTrack", s);
    auto* lt = new QVBoxLayout(pnLastTrack);
    lt->setContentsMargins(0, 0, 0, 0);
    lt->setSpacing(0);
    Label11 = Text("Label11", QStringLiteral("Last track"), pnLastTrack);
    lbLastPlayed = Bar("lbLastPlayed", pnLastTrack);
    lbLastPlayed->LabelMode = true;
    lt->addWidget(Label11);
    lt->addWidget(lbLastPlayed);
    pnNowPlaying = Area("pnNowPlaying", s);
    auto* np = new QVBoxLayout(pnNowPlaying);
    np->setContentsMargins(0, 0, 0, 0);
    np->setSpacing(0);
    auto* npHead = new QHBoxLayout;
    edToEnd2 = Text("edToEnd2", QStringLiteral("- 00:00.0"), pnNowPlaying);
    Label36 = Text("Label36", QStringLiteral("Now playing"), pnNowPlaying);
    EdToEnd = Text("EdToEnd", QStringLiteral("- 00:00.0"), pnNowPlaying);
    EdToEnd->setAutoFillBackground(false);
    lbIntro = Text("lbIntro", QStringLiteral("0.0"), pnNowPlaying);
    lbIntro->hide();
    npHead->addWidget(edToEnd2);
    // Two equal stretches, one on each side, hold the title and the intro countdown between the
    // two time labels, which stay at the outer edges.
    npHead->addStretch(1);
    npHead->addWidget(Label36);
    npHead->addWidget(lbIntro);
    npHead->addStretch(1);
    npHead->addWidget(EdToEnd);
    np->addLayout(npHead);
    NPBar = Bar("NPBar", pnNowPlaying);
    NPBar->TitleLabel = Label36;
    NPBar->OnMouseDown = [this](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int) {
        NPBarMouseDown(b, x);
    };
    NPBar->OnMouseUp = [this](Qt::MouseButton b, Qt::KeyboardModifiers, int x, int) { NPBarMouseUp(b, x); };
    np->addWidget(NPBar);
    pbIntro = new TKxProgressBar(pnNowPlaying);
    pbIntro->setObjectName(QStringLiteral("pbIntro"));
    pbIntro->setFixedHeight(4);
    pbIntro->hide();
    np->addWidget(pbIntro);
    pnNextTrack = Area("pnNextTrack", s);
    auto* nt = new QVBoxLayout(pnNextTrack);
    nt->setContentsMargins(0, 0, 0, 0);
    nt->setSpacing(0);
    Label21 = Text("Label21", QStringLiteral("Coming up next"), pnNextTrack);
    lNextTrack = Bar("lNextTrack", pnNextTrack, 22);
    lNextTrack->LabelMode = true;
    lScheduleEvent = Bar("lScheduleEvent", pnNextTrack, 22);
    lScheduleEvent->LabelMode = true;
    lScheduleEventToStart = Text("lScheduleEventToStart", QStringLiteral("00:00.0"), pnNextTrack);
    lScheduleEventToStart->hide();
    nt->addWidget(Label21);
    nt->addWidget(lNextTrack);
    nt->addWidget(lScheduleEvent);
    nt->addWidget(lScheduleEventToStart);
    s->setSizes({220, 400, 220});
    // splitterMoved comes from dragging a handle, not from setSizes, so setting the start sizes
    // above does not save them as the operator's choice.
    connect(s, &QSplitter::splitterMoved, this, [this] { SaveNowPlayingProportions(); });
    p15->addWidget(s);
    strip->addWidget(Panel15, 1);

    Panel12 = Area("Panel12", Panel1);
    auto* logo = new QVBoxLayout(Panel12);
    logo->setContentsMargins(3, 3, 3, 3);
    Image10 = Text("Image10", QString(), Panel12);
    Image10->setFixedHeight(49);
    // A QLabel has no click signal, so mouse events on the logo have to be picked up in
    // eventFilter.
    Image10->installEventFilter(this);
    logo->addWidget(Image10);
    strip->addWidget(Panel12);
    top->addWidget(Panel1);

    Panel10 = Area("Panel10", pnTop);
    Panel10->setFixedHeight(3);
    top->addWidget(Panel10);
}

void TForm1::BuildLeft() {
    pnLeft = Area("pnLeft", Splitter2);
    pnLeft->setMinimumWidth(246);
    auto* l = new QVBoxLayout(pnLeft);
    l->setContentsMargins(0, 0, 0, 0);
    Splitter1 = Splitter("Splitter1", Qt::Vertical, pnLeft);
    pnControl = Area("pnControl", Splitter1);
    pnControl->setMinimumHeight(305);
    auto* c = new QHBoxLayout(pnControl);
    c->setContentsMargins(0, 0, 0, 0);
    // Tab strips: the left strip over the explorer, search, schedule and FX pages.
    c->addWidget(BuildLeftPages(pnControl), 1);
    // Page index 3 is the fourth page, FX in the order given above, so BuildLeftPages has to run
    // first. If that page did not exist, widget(3) would be null and the label would have no
    // parent.
    Label14 = Text("Label14", QStringLiteral("1,00"), PageControl1->widget(3));
    pnlCenterLevel = Area("pnlCenterLevel", pnControl);
    auto* lv = new QVBoxLayout(pnlCenterLevel);
    lv->setContentsMargins(2, 2, 2, 2);
    // The level meter stands left of the pages; with the centre panel on
    // it moves into that panel (Centerpanel1Click).
    KxLevelGraph21 = new TKxLevelGraph2(pnControl);
    KxLevelGraph21->setObjectName(QStringLiteral("KxLevelGraph21"));
    KxLevelGraph21->setFixedWidth(36);
    // Inserted at index 0 because the pages are already in the layout; a plain addWidget would put
    // the meter to their right.
    c->insertWidget(0, KxLevelGraph21);
    lv->addStretch(1);
    // One of two microphone button and label pairs; BuildRight makes the other. Both buttons call
    // MicBtnClick, so whatever shows the microphone's state has to update both.
    AddMicControls([lv](QWidget* w) { lv->addWidget(w); }, pnlCenterLevel, this, "MicBtn2", "lbPTT2",
                   QSize(36, 24), MicBtn2, lbPTT2);
    MicBtn2->OnClick = [this] { MicBtnClick(); };
    c->addWidget(pnlCenterLevel);
    pnlCenterLevel->hide();
    // Tab strips: the log strip over the event log and the overlay pages.
    BuildLogArea(Splitter1);
    // Dereferences lvReport, so BuildLogArea must have created the list by now.
    AddEventLogColumns(*lvReport, 220, 60);
    // Pane 0, the control panel, takes the height the window gains, and the log area below it
    // keeps its own.
    Splitter1->setStretchFactor(0, 1);
    l->addWidget(Splitter1);
}

void TForm1::BuildRight() {
    pnRight = Area("pnRight", Splitter2);
    auto* r = new QHBoxLayout(pnRight);
    r->setContentsMargins(0, 0, 0, 0);
    splz12 = Splitter("splz12", Qt::Horizontal, pnRight);
    Panel8 = Area("Panel8", splz12);
    Panel8->setMinimumWidth(409);
    auto* p8 = new QVBoxLayout(Panel8);
    p8->setContentsMargins(0, 0, 0, 0);
    p8->setSpacing(0);

    // The transport row: buttons from x 9, the latching row after 18; it
    // narrows with the panel (see TTransportRowLayout).
    ButtonRow = Area("pnButtons", Panel8);
    ButtonRow->setFixedHeight(48);
    auto* row = new TTransportRowLayout(ButtonRow);
    row->setContentsMargins(0, 0, 4, 0);
    row->setSpacing(1);
    row->AddGap(9, {9, 9, 3});
    SpeedButton5 = MakeButton("SpeedButton5", QStringLiteral("Prev. track"), QString(), ButtonRow);
    SpeedButton2 = MakeButton("SpeedButton2", QStringLiteral("Play"), QString(), ButtonRow);
    SpeedButton8 = MakeButton("SpeedButton8", QStringLiteral("Next track"), QString(), ButtonRow);
    SpeedButton3 = MakeButton("SpeedButton3", QStringLiteral("Pause"), QString(), ButtonRow);
    SpeedButton4 = MakeButton("SpeedButton4", QStringLiteral("Stop"), QString(), ButtonRow);
    SpeedButton5->OnClick = [this] { SpeedButton5Click(); };
    SpeedButton2->OnClick = [this] { SpeedButton2Click(); };
    SpeedButton8->OnClick = [this] { SpeedButton8Click(); };
    SpeedButton3->OnClick = [this] { SpeedButton3Click(); };
    SpeedButton4->OnClick = [this] { SpeedButton4Click(); };
    SpeedButton4->OnDblClick = [this] { SpeedButton4DblClick(); };
    btRepeat = MakeButton("btRepeat", QStringLiteral("Repeat"), QString(), ButtonRow);
    btBreak = MakeButton("btBreak", QStringLiteral("Break"), QString(), ButtonRow);
    btShuffle = MakeButton("btShuffle", QStringLiteral("Shuffle"), QString(), ButtonRow);
    btRepeatList = MakeButton("btRepeatList", QStringLiteral("Repeat list"), QString(), ButtonRow);
    for (TKxButton* b : {btRepeat, btBreak, btShuffle, btRepeatList})
        b->CheckButton = true;
    // This list, not the order of creation, sets the buttons from left to right. The wider gap
    // goes in after Stop and separates the five transport buttons from the four toggles.
    for (TKxButton* b : {SpeedButton5, SpeedButton2, SpeedButton8, SpeedButton3, SpeedButton4, btRepeat,
                         btBreak, btShuffle, btRepeatList}) {
        SetTransportButtonWidths(b);
        row->AddButton(b, {kTransportButtonWidth, kTransportButtonLeast});
        if (b == SpeedButton4) row->AddGap(18, {18, 6, 2});
    }
    // The built-in pictures: the icon theme's, or drawn ones.
    const std::pair<TKxButton*, TTransportGlyph> glyphs[] = {
        {SpeedButton5, TTransportGlyph::Prev},      {SpeedButton2, TTransportGlyph::Play},
        {SpeedButton8, TTransportGlyph::Next},      {SpeedButton3, TTransportGlyph::Pause},
        {SpeedButton4, TTransportGlyph::Stop},      {btRepeat, TTransportGlyph::Repeat},
        {btBreak, TTransportGlyph::Break},          {btShuffle, TTransportGlyph::Shuffle},
        {btRepeatList, TTransportGlyph::RepeatList}};
    for (const auto& [b, glyph] : glyphs)
        SetTransportGlyph(b, glyph);
    row->AddStretch();
    lbRelayStatus = Text("lbRelayStatus", QString(), ButtonRow);
    lbRelayStatus->hide();
    row->AddWidget(lbRelayStatus);
    lbcmgain = Text("lbcmgain", QStringLiteral("0 dB"), ButtonRow);
    row->AddWidget(lbcmgain);
    Gain = new QSlider(Qt::Horizontal, ButtonRow);
    Gain->setObjectName(QStringLiteral("Gain"));
    Gain->setRange(-31, 31);
    Gain->setValue(0);
    // Connected after the range and the start value are set, so building the slider does not call
    // GainChange.
    connect(Gain, &QSlider::valueChanged, this, [this] { GainChange(); });
    // The slider and the meter give up width first, the meter down to the
    // width of the left panel's meter at the panel's narrowest.
    row->AddWidget(Gain, 80, {40, 40, 28});
    // The separator before the monitor's mute button shows with it.
    auto* sep29 = new QFrame(ButtonRow);
    sep29->setObjectName(QStringLiteral("ToolButton29"));
    sep29->setFrameShape(QFrame::VLine);
    row->AddWidget(sep29, 4, {4, 0}); // gives its room up first
    btMute = MakeButton("btMute", QStringLiteral("Mute Monitor (M)"), QStringLiteral("M"), ButtonRow);
    btMute->CheckButton = true;
    btMute->OnClick = [this] { btMuteClick(); };
    SetTransportButtonWidths(btMute);
    row->AddWidget(btMute, kTransportButtonWidth, {kTransportButtonWidth, kTransportButtonLeast});
    // MIC narrows as far as its caption allows.
    const auto addMic = [row](QWidget* w) {
        // AddMicControls passes the button and then its label through the same callback; the cast
        // tells them apart, and the label is added without width limits.
        if (auto* mic = qobject_cast<TKxButton2*>(w)) {
            // Only the minimum is lowered here. The maximum of 40 from setFixedSize stays, so the
            // button can narrow but never grow. A caption 20 pixels wide gives a minimum of 32,
            // unless kTransportButtonWidth is smaller and caps it.
            mic->setMinimumWidth(std::min(kTransportButtonWidth,
                                          QFontMetrics(mic->font()).horizontalAdvance(mic->Caption) + 12));
            row->AddWidget(mic, kTransportButtonWidth, {kTransportButtonWidth, kTransportButtonLeast});
        } else {
            row->AddWidget(w);
        }
    };
    AddMicControls(addMic, ButtonRow, this, "MicBtn", "lbPTT1", QSize(40, 32), MicBtn, lbPTT1);
    MicBtn->OnClick = [this] { MicBtnClick(); };
    KxLevelGraph22 = new TKxLevelGraph2(ButtonRow);
    KxLevelGraph22->setObjectName(QStringLiteral("KxLevelGraph22"));
    KxLevelGraph22->setFixedHeight(40);
    row->AddWidget(KxLevelGraph22, 120, {56, 56, 36});
    p8->addWidget(ButtonRow);

    // Tab strips: the playlist strip over the playlist pages.
    p8->addWidget(BuildPlaylistArea(Panel8), 1);

    KxPanel1 = new TKxPanel(Panel8);
    KxPanel1->setObjectName(QStringLiteral("KxPanel1"));
    KxPanel1->setFixedHeight(22);
    auto* k = new QHBoxLayout(KxPanel1);
    k->setContentsMargins(4, 0, 4, 0);
    lbTracks = Text("lbTracks", QStringLiteral("Tracks"), KxPanel1);
    Label29 = Text("Label29", QStringLiteral("Playing time left: 00:00:00"), KxPanel1);
    Label29->hide();
    imgVolume = Text("imgVolume", QString(), KxPanel1);
    imgVolume->setFixedSize(16, 16);
    imgVolume->installEventFilter(this);
    tbVol = new TKxTrack(KxPanel1);
    tbVol->setObjectName(QStringLiteral("tbVol"));
    tbVol->setFixedWidth(120);
    // Set before OnPosChange is assigned, so the start position is not reported to tbVolPosChange
    // as an operator's change.
    tbVol->SetPosition(999);
    tbVol->OnPosChange = [this] { tbVolPosChange(); };
    k->addWidget(lbTracks);
    k->addStretch(1);
    k->addWidget(Label29);
    k->addWidget(imgVolume);
    k->addWidget(tbVol);
    Label10 = Text("Label10", QStringLiteral("CUT"), KxPanel1);
    Label10->hide();
    k->addWidget(Label10);
    p8->addWidget(KxPanel1);
    // A child of the window itself and in no layout, so it can be placed anywhere over the
    // content; inside KxPanel1 it would be clipped to that panel's 22 pixels.
    pnVolHint = Text("pnVolHint", QString(), this);
    pnVolHint->hide();

    pnlZ2 = Area("pnlZ2", splz12);
    auto* z = new QVBoxLayout(pnlZ2);
    z->setContentsMargins(0, 0, 0, 0);
    splz23 = Splitter("splz23", Qt::Vertical, pnlZ2);
    // Pane 0 of splz23, above pnlZ3. The pointer is not kept, so other code has to find this
    // widget by its object name or through the splitter.
    Area("pnlZ2Tabs", splz23);
    pnlZ3 = Area("pnlZ3", splz23);
    z->addWidget(splz23);
    // While zone 2's column is hidden the splitter gives the whole width to Panel8. pnlZ3 lies
    // inside this column, so it is out of sight too.
    pnlZ2->hide();
    // The playlist zone and zone 2 take what the window gains or loses; the
    // zone column keeps its width and zone 3 its height.
    splz12->setStretchFactor(0, 1);
    splz12->setStretchFactor(1, 0);
    splz23->setStretchFactor(0, 1);
    splz23->setStretchFactor(1, 0);
    r->addWidget(splz12);
}

// Index 0 is the meter in the left panel and any other value the one in the transport row; there
// is no range check. The window keeps ownership, so the pointer is valid only as long as the
// window lives.
ILevelView* TForm1::LevelView(int index) const {
    return index == 0 ? FLevel1.get() : FLevel2.get();
}

ISpectrumView* TForm1::SpectrumView() const {
    return FSpectrum.get();
}

IWaveformView* TForm1::WaveformView() const {
    return FWaveform.get();
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The shell can veto the close; a window without a shell closes freely. Accepting only hides
    // the window unless it is set to be deleted on close.
    if (FShell && !FShell->WindowMayClose())
        event->ignore();
    else
        event->accept();
}

TPlayerWindow MakeMainWindow() {
    // Empty braces take the defaults of TMainWindowOptions, so StartLevelThread is true.
    return MakeMainWindowWith({});
}

TPlayerWindow MakeMainWindowWith(TMainWindowOptions options) {
    TPlayerWindow w;
    // The null services pointer makes the window create and own the player's services.
    auto form = std::make_unique<TForm1>(nullptr, options);
    w.Window = form.get();
    // The raw pointers taken here stay valid after the move below, since moving a unique_ptr does
    // not move the form itself. They last only as long as the form, so Window, SetShell and
    // SchedulerPanel must not be used once Widget has been destroyed.
    w.SetShell = [f = form.get()](TPlayerShell* s) { f->SetShell(s); };
    w.SchedulerPanel = &form->SchedulerPanel();
    // Moved last, because form is null afterwards and SchedulerPanel() is called through it just
    // above.
    w.Widget = std::move(form);
    return w;
}

} // namespace kx
