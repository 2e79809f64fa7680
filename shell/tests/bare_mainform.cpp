/*
 * A reduced main window on plain Qt widgets that lets the shell run in tests. The constructor
 * builds two stacked layers, the playlist and log content and above it a white cover. Control goes
 * both ways through FShell: the shell calls the IShellWindow methods, and page changes, closing,
 * state changes and activation are passed back to it. Until SetShell is called FShell is null, and
 * each of these paths checks for that. FLists links tab positions to list views and is replaced on
 * each tab load.
 */
#include "shell/tests/bare_mainform.h"

#include "foundation/ov_messages.h"
#include "foundation/ov_settypes.h"
#include "foundation/ov_taskbar.h"
#include "shell/ov_playershell.h"
#include "toolkit/kx_listview.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QSystemTrayIcon>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

namespace kx {

TBareMainForm::TBareMainForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Orvalis"));
    setWindowIcon(ProgramIcon());
    setMinimumSize(795, 600);
    auto* stack = new QStackedLayout(this);
    // StackAll keeps both layers visible at once, so the content can be laid out and painted
    // beneath the cover instead of being switched with it.
    stack->setStackingMode(QStackedLayout::StackAll);

    FPanel24 = new QWidget(this);
    FPanel24->setObjectName(QStringLiteral("Panel24"));
    auto* content = new QVBoxLayout(FPanel24);
    content->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Vertical, FPanel24);
    FPages = new QTabWidget(split);
    FPages->setObjectName(QStringLiteral("pcPlaylist"));
    FReport = new TKxListView(split);
    FReport->setObjectName(QStringLiteral("lvReport"));
    AddEventLogColumns(*FReport, 420, 90);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    content->addWidget(split);
    FStatus = new QStatusBar(FPanel24);
    FStatus->setObjectName(QStringLiteral("StatusBar1"));
    FStatusText = new QLabel(FStatus);
    FStatus->addWidget(FStatusText, 1);
    content->addWidget(FStatus);
    FPanel24->hide();

    FLoading = new QWidget(this);
    FLoading->setObjectName(QStringLiteral("pnLoading"));
    FLoading->setAutoFillBackground(true);
    QPalette white = FLoading->palette();
    white.setColor(QPalette::Window, Qt::white);
    FLoading->setPalette(white);

    // The first widget added becomes the current one and lies on top, so the cover has to be added
    // before the content.
    stack->addWidget(FLoading);
    stack->addWidget(FPanel24);
    // Also fires for SetActivePage, which is why that method does not tell the shell itself.
    connect(FPages, &QTabWidget::currentChanged, this, [this](int index) {
        if (FShell) FShell->ActivePageChanged(index);
    });
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        FTray = std::make_unique<QSystemTrayIcon>(ProgramIcon());
        FTray->setToolTip(QStringLiteral("Orvalis"));
        FTray->show();
    }
}

TBareMainForm::~TBareMainForm() = default;

int TBareMainForm::PageCount() const {
    return int(FLists.size());
}

TKxListModel* TBareMainForm::PageList(int index) const {
    // An index of -1, as an empty tab widget reports, gives null, the same answer as a page
    // without a list.
    return index >= 0 && index < int(FLists.size()) ? FLists[size_t(index)] : nullptr;
}

void TBareMainForm::LoadPlaylistTabs(const TPlaylistTabs& tabs) {
    FLists = FillPlaylistPages(*FPages, tabs);
    // A page change signalled while the tabs are being filled still sees the old FLists, so the
    // shell is told the current page again once the new lists are in place.
    if (FShell) FShell->ActivePageChanged(FPages->currentIndex());
}

int TBareMainForm::ActivePageIndex() const {
    return FPages->currentIndex();
}

void TBareMainForm::SetActivePage(int index) {
    FPages->setCurrentIndex(index);
}

void TBareMainForm::RepaintList(TKxListModel* list) {
    RepaintPageList(FLists, list);
}

TKxListModel* TBareMainForm::LogList() {
    return FReport;
}

void TBareMainForm::Set_Caption(const QString& caption) {
    setWindowTitle(caption);
    if (FTray) FTray->setToolTip(caption);
}

void TBareMainForm::UpdateStatusDisplay() {
    TKxListModel* lv = PageList(ActivePageIndex());
    FStatusText->setText(lv ? QStringLiteral("%1 rows").arg(lv->Count()) : QString());
}

void TBareMainForm::ShowLoadingCover(bool shown) {
    FLoading->setVisible(shown);
    if (shown) FLoading->raise();
}

void TBareMainForm::ShowContent() {
    FPanel24->show();
    // Showing the content must not uncover it: the cover goes back on top and stays there until
    // ShowLoadingCover(false).
    FLoading->raise();
}

void TBareMainForm::FocusShownList() {
    // The downcast holds because PageList hands out only entries of FLists, which are all
    // TKxListView pointers or null.
    if (TKxListView* lv = static_cast<TKxListView*>(PageList(ActivePageIndex())))
        if (lv->isVisible()) lv->setFocus();
}

void TBareMainForm::ScrollLogToEnd() {
    if (FReport->Count() > 0) {
        FReport->ScrollToItem(FReport->Count() - 1);
        FReport->SetItemFocused(FReport->Count() - 1);
    }
}

void TBareMainForm::Minimize() {
    showMinimized();
}

bool TBareMainForm::IsMinimized() const {
    return isMinimized();
}

void TBareMainForm::RestoreMainWindow() {
    // Only the minimized bit is cleared, so a window that was maximized before comes back
    // maximized.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    BringToFront();
}

void TBareMainForm::BringToFront() {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    // Asked for after show(), since a widget has no window handle before its native window is
    // created.
    if (QWindow* handle = windowHandle()) AskToActivate(handle);
}

void TBareMainForm::SetInputEnabled(bool enabled) {
    setEnabled(enabled);
}

void TBareMainForm::closeEvent(QCloseEvent* event) {
    if (FShell && !FShell->WindowMayClose())
        event->ignore();
    else
        event->accept();
}

void TBareMainForm::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange && FShell) {
        const Qt::WindowStates s = windowState();
        // Minimized is tested first: a window with both the minimized and the maximized bit
        // reports 1, not 2.
        FShell->WMSize(s & Qt::WindowMinimized ? 1 : s & Qt::WindowMaximized ? 2 : 0);
    }
    QWidget::changeEvent(event);
}

bool TBareMainForm::event(QEvent* event) {
    // The first activation after the window exists is swallowed.
    if (event->type() == QEvent::WindowActivate && FShell && !FShell->WMActivate()) return true;
    return QWidget::event(event);
}

} // namespace kx
