#include "webbrowser/wb_main.h"

#include "foundation/ov_taskbar.h"
#include "platform/ipc/browser_ipc.h"
#include "platform/ipc/kx_ipc.h"
#include "platform/system/kx_codepage.h"
#include "webbrowser/wb_closethread.h"
#include "webbrowser/wb_glyphs.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QWindow>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <xcb/xcb.h>

#include <cstdlib>

#include <unistd.h>

namespace kx {

namespace {

constexpr int kGlyph = 16;
// How long a send to the frame may take.
constexpr int kSendTimeoutMs = 5000;
// How long the start waits for the page view's first drawing.
constexpr int kSettleMs = 5000;

enum class TGlyph { Back, Forward, Refresh, Stop };

// The four button images: arrows, a refresh sign and a stop sign.
QIcon Glyph(TGlyph kind) {
    QPixmap pm(kGlyph, kGlyph);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (kind) {
    case TGlyph::Back:
    case TGlyph::Forward: {
        QPainterPath arrow;
        arrow.moveTo(2, 8);
        arrow.lineTo(8, 2);
        arrow.lineTo(8, 5);
        arrow.lineTo(14, 5);
        arrow.lineTo(14, 11);
        arrow.lineTo(8, 11);
        arrow.lineTo(8, 14);
        arrow.closeSubpath();
        if (kind == TGlyph::Forward) arrow = QTransform(-1, 0, 0, 1, kGlyph, 0).map(arrow);
        p.fillPath(arrow, QColor(0x1f, 0x6f, 0xc4));
        break;
    }
    case TGlyph::Refresh:
        p.setPen(QPen(QColor(0x2a, 0x9d, 0x3a), 2.2));
        p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 280 * 16);
        p.setBrush(QColor(0x2a, 0x9d, 0x3a));
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({QPointF(9, 0.5), QPointF(14, 3.5), QPointF(9, 6.5)}));
        break;
    case TGlyph::Stop:
        p.setBrush(QColor(0xc8, 0x28, 0x28));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
        break;
    }
    p.end();
    return QIcon(pm);
}

QToolButton* BarButton(QWidget* parent, const char* name, TGlyph glyph, const QString& tip) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setIcon(Glyph(glyph));
    b->setIconSize(QSize(kGlyph, kGlyph));
    b->setAutoRaise(true);
    b->setToolTip(tip);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

void TNavComboBox::showPopup() {
    if (OnDropDown) OnDropDown();
    QComboBox::showPopup();
}

TForm9::TForm9(const web::TWebCommandLine& command, web::TCloseEvent& closeEvent, QWidget* parent)
    : QWidget(parent, command.Panel != 0 ? Qt::Window | Qt::FramelessWindowHint : Qt::Window),
      FCommand(command), FCloseEvent(closeEvent) {
    setObjectName(QStringLiteral("Form9"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("TopBar"));
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(2, 2, 2, 2);
    h->setSpacing(2);
    BitBtn1 = BarButton(bar, "BitBtn1", TGlyph::Back, tr("Back"));
    BitBtn2 = BarButton(bar, "BitBtn2", TGlyph::Forward, tr("Forward"));
    BitBtn3 = BarButton(bar, "BitBtn3", TGlyph::Refresh, tr("Refresh"));
    BitBtn4 = BarButton(bar, "BitBtn4", TGlyph::Stop, tr("Stop"));
    cbNav = new TNavComboBox(bar);
    cbNav->setObjectName(QStringLiteral("cbNav"));
    cbNav->setEditable(true);
    cbNav->setInsertPolicy(QComboBox::NoInsert);
    cbNav->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (QToolButton* b : {BitBtn1, BitBtn2, BitBtn3, BitBtn4})
        h->addWidget(b);
    h->addWidget(cbNav, 1);
    v->addWidget(bar);
    W = new QWebEngineView(this);
    W->setObjectName(QStringLiteral("W"));
    v->addWidget(W, 1);

    // Back, Forward, Refresh and Stop; the engine ignores what it cannot do
    // (no earlier page), and shows nothing for it.
    connect(BitBtn1, &QToolButton::clicked, W, &QWebEngineView::back);
    connect(BitBtn2, &QToolButton::clicked, W, &QWebEngineView::forward);
    connect(BitBtn3, &QToolButton::clicked, this,
            [this] { W->triggerPageAction(QWebEnginePage::ReloadAndBypassCache); });
    connect(BitBtn4, &QToolButton::clicked, W, &QWebEngineView::stop);
    // The browser keys: Alt+Left, Alt+Right, F5 and Esc press the buttons
    // (nothing when the button is disabled); Ctrl+L, Alt+D and F6 go to the
    // address box.
    auto key = [this](const QList<QKeySequence>& keys, const std::function<void()>& run) {
        auto* a = new QAction(this);
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, run);
        addAction(a);
    };
    key({QKeySequence(Qt::ALT | Qt::Key_Left)}, [this] { BitBtn1->click(); });
    key({QKeySequence(Qt::ALT | Qt::Key_Right)}, [this] { BitBtn2->click(); });
    key({QKeySequence(Qt::Key_F5)}, [this] { BitBtn3->click(); });
    key({QKeySequence(Qt::Key_Escape)}, [this] { BitBtn4->click(); });
    key({QKeySequence(Qt::CTRL | Qt::Key_L), QKeySequence(Qt::ALT | Qt::Key_D), QKeySequence(Qt::Key_F6)},
        [this] {
            cbNav->setFocus(Qt::ShortcutFocusReason);
            cbNav->lineEdit()->selectAll();
        });
    FollowPageHistory();

    // Enter reaches the box or, sent on by it, its line edit.
    cbNav->installEventFilter(this);
    cbNav->lineEdit()->installEventFilter(this);
    cbNav->OnDropDown = [this] { RefillHistoryList(); };
    connect(cbNav, &QComboBox::activated, this, &TForm9::AddressChosen);

    if (command.Panel != 0) {
        // Off the screen until it is put into the panel.
        resize(640, 400);
        move(-1000, 0);
    } else {
        setWindowTitle(tr("Web page"));
        resize(900, 650);
    }
}

TForm9::~TForm9() = default;

bool TForm9::OpenEndpoint(QString* error) {
    FEndpoint = ipc::TIpcEndpoint::Open(
        0, [this](const ipc::TIpcMessage& m) { return Dispatch(m); }, error);
    return FEndpoint != nullptr;
}

void TForm9::FormShow() {
    // No task-bar entry at all (a window of its own keeps its entry).
    if (FCommand.Panel != 0) DeleteTaskbarTab(windowHandle());
    web::MakeDisabledGlyphs({BitBtn1, BitBtn2});
    if (FCommand.Frame == 0 || !FEndpoint) return;
    if (FCommand.Panel != 0) SettleSurface();
    const bool embed = FCommand.Panel != 0 && QGuiApplication::platformName() == QLatin1String("xcb");
    int32_t result = 0;
    // The frame answers with its address after this returns; the attach
    // into the panel follows it. A window of its own has no X11 id to give.
    FEndpoint->Send(FCommand.Frame, ipc::WM_BROWSER_ATTACH, FEndpoint->Id(),
                    embed ? int32_t(quint32(winId())) : 0, kSendTimeoutMs, &result);
    if (FCommand.Panel != 0) FEndpoint->Post(FEndpoint->Id(), ipc::WM_BROWSER_ATTACH, 0, 0);
}

// The window's X11 id changes once: when the page view first draws, the
// toolkit makes the window anew for GL drawing. An empty page is loaded
// first and the new window awaited, so that the id the frame is given is
// the one that stays.
void TForm9::SettleSurface() {
    bool loaded = false;
    const auto c = connect(W, &QWebEngineView::loadFinished, this, [&loaded] { loaded = true; });
    W->setUrl(QUrl(QStringLiteral("about:blank")));
    QElapsedTimer t;
    t.start();
    while ((!loaded || windowHandle()->surfaceType() == QSurface::RasterSurface) && t.elapsed() < kSettleMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    disconnect(c);
    // A page of its own for the user, with no history behind it.
    W->setPage(new QWebEnginePage(W));
    FollowPageHistory();
}

// The page history enables Back and Forward (the actions are the page's).
void TForm9::FollowPageHistory() {
    QAction* back = W->pageAction(QWebEnginePage::Back);
    QAction* forward = W->pageAction(QWebEnginePage::Forward);
    auto follow = [this, back, forward] {
        BitBtn1->setEnabled(back->isEnabled());
        BitBtn2->setEnabled(forward->isEnabled());
    };
    connect(back, &QAction::changed, this, follow);
    connect(forward, &QAction::changed, this, follow);
    follow();
}

int32_t TForm9::Dispatch(const ipc::TIpcMessage& m) {
    // Only the process that owns the panel is heard (and this one, for the
    // attach it posts itself).
    const bool owner = FOwnerPid != 0 && m.PeerPid == FOwnerPid;
    if (!owner && m.PeerPid != ::getpid()) return 0;
    if (m.CopyData) return owner ? WMCopyData(m) : 0;
    switch (m.Msg) {
    case ipc::WM_BROWSER_ATTACH:
        if (m.WParam == 0) WMBrowserAttach(0);
        return 0;
    case ipc::WM_BROWSER_SETSIZE:
        WMBrowserSetSize(m.WParam, m.LParam);
        return 0;
    case ipc::WM_CLOSE_REQUEST:
        WMCloseRequest();
        return 0;
    default:
        return 0;
    }
}

void TForm9::WMBrowserAttach(int32_t wParam) {
    if (wParam != 0 || FAttached || FCommand.Panel == 0) return;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    QWindow* panel = QWindow::fromWinId(WId(FCommand.Panel));
    if (!panel) return;
    // The panel is the host's window: it stays the host's (destroying the
    // foreign handle leaves the X window alone), and ours lives inside it.
    panel->setParent(nullptr);
    panel->setObjectName(QStringLiteral("Panel"));
    windowHandle()->setParent(panel);
    FAttached = true;
    FitIntoPanel();
    // A window manager that framed the window lets go of it when it moves
    // into the panel, and leaves it unmapped there; the toolkit still takes
    // it for shown and maps nothing. It is mapped inside the panel now and
    // again while the manager may still be letting go of it.
    MapInPanel();
    for (const int ms : {100, 300, 1000, 2500})
        QTimer::singleShot(ms, this, [this] { MapInPanel(); });
}

// Maps the window inside the panel when it is not mapped (a hidden panel
// leaves it mapped but unviewable: left as it is).
void TForm9::MapInPanel() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || !FAttached) return;
    const auto window = xcb_window_t(winId());
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    if (!a) return;
    const bool unmapped = a->map_state == XCB_MAP_STATE_UNMAPPED;
    std::free(a);
    if (!unmapped) return;
    xcb_map_window(c, window);
    xcb_flush(c);
}

// Inside the panel at (0, 0) with the panel's size: the frame sizes the
// window too, and whichever of the two comes last wins with the same size.
void TForm9::FitIntoPanel() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return;
    xcb_get_geometry_reply_t* g =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_drawable_t(FCommand.Panel)), nullptr);
    if (!g) return;
    WMBrowserSetSize(g->width, g->height);
    std::free(g);
}

int32_t TForm9::WMCopyData(const ipc::TIpcMessage& m) {
    const auto address = ipc::DecodeBrowserAddress(m.DwData, m.Data, sys::AnsiCodePage());
    if (!address) return 0;
    cbNav->setEditText(*address);
    // The address came from the frame: it is not sent back. Navigated once
    // the frame's send has its answer.
    QTimer::singleShot(0, this, [this] { NavigateTo(false); });
    return 1;
}

void TForm9::WMBrowserSetSize(int32_t width, int32_t height) {
    if (width < 0 || height < 0) return;
    setGeometry(0, 0, width, height);
}

void TForm9::WMCloseRequest() {
    FCloseEvent.Set();
}

void TForm9::SendLastNavAddress() {
    if (!FEndpoint || FCommand.Frame == 0) return;
    int32_t result = 0;
    FEndpoint->SendCopyData(FCommand.Frame, FEndpoint->Id(), ipc::kBrowserAddressDwData,
                            ipc::EncodeBrowserAddress(FLastNavAddress, sys::AnsiCodePage()), kSendTimeoutMs,
                            &result);
}

void TForm9::NavigateTo(bool sendLast) {
    FLastNavAddress = cbNav->currentText();
    if (sendLast) SendLastNavAddress();
    // No address (a new tab): the page stays empty, with no message.
    if (FLastNavAddress.trimmed().isEmpty()) return;
    QString error;
    const QUrl url = web::NavigableUrl(FLastNavAddress, &error);
    if (!url.isValid()) {
        ShowError(error);
        return;
    }
    W->load(url);
    // Keys go to the page from now on.
    W->setFocus(Qt::OtherFocusReason);
}

void TForm9::ShowError(const QString& message) {
    auto* box = new QMessageBox(QMessageBox::Critical, QString(), message, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("NavigationError"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TForm9::AddressEntered() {
    BrowserHistory =
        web::AddToBrowserHistory(sys::AnsiToUnicode(ipc::ReadBrowserHistory()), cbNav->currentText());
    ipc::WriteBrowserHistory(sys::UnicodeToAnsi(BrowserHistory));
    if (FEndpoint && FCommand.Frame != 0)
        FEndpoint->Post(FCommand.Frame, ipc::WM_BROWSER_HISTORY_CHANGED, 0, 0);
    NavigateTo(true);
}

void TForm9::AddressChosen(int index) {
    if (index < 0) return;
    cbNav->setEditText(cbNav->itemText(index));
    NavigateTo(true);
}

void TForm9::RefillHistoryList() {
    BrowserHistory = sys::AnsiToUnicode(ipc::ReadBrowserHistory());
    const QString text = cbNav->currentText();
    const QSignalBlocker quiet(cbNav);
    cbNav->clear();
    cbNav->addItems(web::BrowserHistoryLines(BrowserHistory));
    cbNav->setCurrentIndex(-1);
    cbNav->setEditText(text);
}

bool TForm9::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == cbNav || watched == cbNav->lineEdit()) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            AddressEntered();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kx
