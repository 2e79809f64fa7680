#include "audio/frm_videowindow.h"

#include "audio/bass_v2_main.h"
#include "toolkit/KxPosSave.h"
#include "toolkit/kx_display.h"
#include "toolkit/kx_threads.h"
#include "toolkit/kx_timer.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>

#include <cmath>
#include <limits>

namespace kx {

// ---- rules ------------------------------------------------------------------------

int TVideoWindowLogic::ChooseMonitor(const std::vector<QRect>& monitors, int monitor, const QRect& window) {
    if (monitors.empty()) return -1;
    if (monitor >= 0 && monitor < int(monitors.size())) return monitor;
    int best = -1;
    int64_t bestArea = 0;
    for (int i = 0; i < int(monitors.size()); ++i) {
        const QRect common = monitors[size_t(i)].intersected(window);
        const int64_t area = common.isEmpty() ? 0 : int64_t(common.width()) * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    if (best >= 0) return best;
    // on no monitor: the one whose centre is nearest to the window's
    double bestDist = std::numeric_limits<double>::max();
    for (int i = 0; i < int(monitors.size()); ++i) {
        const QPointF d = QRectF(monitors[size_t(i)]).center() - QRectF(window).center();
        const double dist = std::hypot(d.x(), d.y());
        if (dist < bestDist) {
            bestDist = dist;
            best = i;
        }
    }
    return best;
}

bool TVideoWindowLogic::MouseMove(int64_t nowMs) {
    if (++FSkip <= 10) return false;
    FSkip = 0;
    FLastCursorMove = nowMs;
    const bool changed = !FCursorShown;
    FCursorShown = true;
    return changed;
}

bool TVideoWindowLogic::Idle(int64_t nowMs) {
    if (!FCursorShown || nowMs - FLastCursorMove <= 2000) return false;
    FCursorShown = false;
    return true;
}

// ---- the window ---------------------------------------------------------------------

namespace {
constexpr Qt::WindowFlags kNormalFlags = Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                                         Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                                         Qt::WindowCloseButtonHint;
} // namespace

TVideoWindowFrm::TVideoWindowFrm(const QString& iniFile) : QWidget(nullptr, kNormalFlags) {
    setObjectName(QStringLiteral("VideoWindowFrm"));
    setWindowTitle(QStringLiteral("Video"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_ShowWithoutActivating);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(false);
    resize(426, 286);
    setMouseTracking(true);
    ApplyCursor(); // hidden from the start
    FPosSave = new TKxPosSave(this);
    FPosSave->setObjectName(QStringLiteral("KxPosSave1"));
    FPosSave->SetKey(QStringLiteral("OV.VideoWindow"));
    FPosSave->SetIniFileName(iniFile);
    // The mouse-idle tick runs while the window is shown.
    FIdle = std::make_unique<TTimer>(250, false);
    FIdle->OnTimer = [this] {
        if (!isVisible()) {
            FIdle->Stop();
            return;
        }
        if (FLogic.Idle(GetTicks64())) ApplyCursor();
    };
}

TVideoWindowFrm::~TVideoWindowFrm() {
    if (VideoWindow() == this) SetVideoWindow(nullptr);
    ExitFullscreen();
    if (FPlaced && !FPosSave->IniFileName().isEmpty()) FPosSave->SavePos();
}

void TVideoWindowFrm::ApplyCursor() {
    if (FLogic.CursorShown())
        unsetCursor();
    else
        setCursor(Qt::BlankCursor);
}

void TVideoWindowFrm::SetWindowFlagsKeepingShown(Qt::WindowFlags flags) {
    const bool shown = isVisible();
    setWindowFlags(flags);
    if (shown) show();
}

void TVideoWindowFrm::SetFullscreen(int monitor) {
    std::vector<QRect> monitors;
    for (const QScreen* s : QGuiApplication::screens())
        monitors.push_back(s->geometry());
    const int m = TVideoWindowLogic::ChooseMonitor(monitors, monitor, frameGeometry());
    if (m < 0) return;
    if (!FLogic.IsFullscreen) {
        FLogic.FOldRect = geometry();
        FOldFlags = windowFlags();
    }
    SetWindowFlagsKeepingShown(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setGeometry(monitors[size_t(m)]);
    FLogic.IsFullscreen = true;
}

void TVideoWindowFrm::ExitFullscreen() {
    if (!FLogic.IsFullscreen) return;
    SetWindowFlagsKeepingShown(FOldFlags & ~Qt::WindowStaysOnTopHint);
    setGeometry(FLogic.FOldRect);
    FLogic.IsFullscreen = false;
}

void TVideoWindowFrm::ToggleFullScreenMode() {
    if (FLogic.IsFullscreen)
        ExitFullscreen();
    else
        SetFullscreen(-1);
}

void TVideoWindowFrm::ShowVideoWindow() {
    if (!isVisible()) show();
}

void TVideoWindowFrm::HideVideoWindow() {
    hide();
}

void TVideoWindowFrm::MakeTopMost() {
    if (!(windowFlags() & Qt::WindowStaysOnTopHint))
        SetWindowFlagsKeepingShown(windowFlags() | Qt::WindowStaysOnTopHint);
    if (isVisible()) raise();
}

void TVideoWindowFrm::ShowPicture(const QImage& picture) {
    FPicture = picture;
    update();
}

void TVideoWindowFrm::SetPictureRect(const QRect& dest) {
    FDest = dest;
    update();
}

void TVideoWindowFrm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (FPicture.isNull() || FDest.isEmpty()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(FDest, FPicture);
}

void TVideoWindowFrm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (isVisible()) V2WindowMessage(V2_WM_SIZE, this);
}

void TVideoWindowFrm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!FPlaced) {
        FPlaced = true;
        if (!FPosSave->IniFileName().isEmpty()) FPosSave->RestorePos();
        EnsureFormOnScreen(this);
    }
    V2WindowMessage(V2_WM_SIZE, this); // sizes changed while hidden count now
    if (!FIdle->Enabled()) FIdle->Start();
}

void TVideoWindowFrm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_F4) {
        ToggleFullScreenMode();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TVideoWindowFrm::mouseDoubleClickEvent(QMouseEvent*) {
    ToggleFullScreenMode();
}

void TVideoWindowFrm::mouseMoveEvent(QMouseEvent* event) {
    if (FLogic.MouseMove(GetTicks64())) ApplyCursor();
    QWidget::mouseMoveEvent(event);
}

std::unique_ptr<TVideoWindowFrm> MakeVideoWindow(const QString& iniFile) {
    auto w = std::make_unique<TVideoWindowFrm>(iniFile);
    SetVideoWindow(w.get());
    return w;
}

} // namespace kx
