#include "shell/frm_main.h"

#include "foundation/ov_messages.h"
#include "foundation/ov_settypes.h"
#include "shell/plmain.h"
#include "toolkit/kx_listview.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QSystemTrayIcon>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

namespace kx {

namespace {

// The columns of a playlist page: row number, start time, title, intro,
// outro, duration and file (the row's caption and its first sub-items).
void AddPlaylistColumns(TKxListView& lv) {
    const struct {
        const char* caption;
        int width;
    } cols[] = {{"#", 36},     {"Start", 60},    {"Title", 320}, {"Intro", 50},
                {"Outro", 50}, {"Duration", 60}, {"File", 260}};
    for (const auto& c : cols) {
        TColumnRec r;
        r.Caption = QString::fromLatin1(c.caption);
        r.Width = c.width;
        lv.AddColumn(r);
    }
}

QIcon ProgramIcon() {
    QPixmap p(32, 32);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setBrush(QColor(0x2E, 0x6F, 0xB5));
    g.setPen(Qt::NoPen);
    g.drawEllipse(2, 2, 28, 28);
    g.setBrush(Qt::white);
    g.drawEllipse(11, 11, 10, 10);
    return QIcon(p);
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Orvalis"));
    setWindowIcon(ProgramIcon());
    setMinimumSize(795, 600);
    auto* stack = new QStackedLayout(this);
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
    for (const char* c : {"Time", "Kind", "Event", "Extra", "Date"}) {
        TColumnRec r;
        r.Caption = QString::fromLatin1(c);
        r.Width = QByteArray(c) == "Event" ? 420 : 90;
        FReport->AddColumn(r);
    }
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

    stack->addWidget(FLoading);
    stack->addWidget(FPanel24);
    connect(FPages, &QTabWidget::currentChanged, this, [this](int index) {
        if (FShell) FShell->ActivePageChanged(index);
    });
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        FTray = std::make_unique<QSystemTrayIcon>(ProgramIcon());
        FTray->setToolTip(QStringLiteral("Orvalis"));
        FTray->show();
    }
}

TForm1::~TForm1() = default;

int TForm1::PageCount() const {
    return int(FLists.size());
}

TKxListModel* TForm1::PageList(int index) const {
    return index >= 0 && index < int(FLists.size()) ? FLists[size_t(index)] : nullptr;
}

void TForm1::LoadPlaylistTabs(const TPlaylistTabs& tabs) {
    const QSignalBlocker block(FPages);
    while (FPages->count() > 0) {
        QWidget* w = FPages->widget(0);
        FPages->removeTab(0);
        delete w;
    }
    FLists.clear();
    for (const TPlaylistTab& t : tabs) {
        if (t.TabType() == 0) {
            auto* lv = new TKxListView;
            lv->setObjectName(QStringLiteral("LV%1").arg(FLists.size()));
            AddPlaylistColumns(*lv);
            FPages->addTab(lv, t.Caption());
            FLists.push_back(lv);
        } else {
            FPages->addTab(new QWidget, t.Caption());
            FLists.push_back(nullptr);
        }
    }
    if (FShell) FShell->ActivePageChanged(FPages->currentIndex());
}

int TForm1::ActivePageIndex() const {
    return FPages->currentIndex();
}

void TForm1::SetActivePage(int index) {
    FPages->setCurrentIndex(index);
}

void TForm1::RepaintList(TKxListModel* list) {
    for (TKxListView* lv : FLists)
        if (lv && static_cast<TKxListModel*>(lv) == list) lv->viewport()->update();
}

TKxListModel* TForm1::LogList() {
    return FReport;
}

void TForm1::Set_Caption(const QString& caption) {
    setWindowTitle(caption);
    if (FTray) FTray->setToolTip(caption);
}

void TForm1::UpdateStatusDisplay() {
    TKxListModel* lv = PageList(ActivePageIndex());
    FStatusText->setText(lv ? QStringLiteral("%1 rows").arg(lv->Count()) : QString());
}

void TForm1::ShowLoadingCover(bool shown) {
    FLoading->setVisible(shown);
    if (shown) FLoading->raise();
}

void TForm1::ShowContent() {
    FPanel24->show();
    FLoading->raise();
}

void TForm1::FocusShownList() {
    if (TKxListView* lv = static_cast<TKxListView*>(PageList(ActivePageIndex())))
        if (lv->isVisible()) lv->setFocus();
}

void TForm1::ScrollLogToEnd() {
    if (FReport->Count() > 0) {
        FReport->ScrollToItem(FReport->Count() - 1);
        FReport->SetItemFocused(FReport->Count() - 1);
    }
}

void TForm1::Minimize() {
    showMinimized();
}

bool TForm1::IsMinimized() const {
    return isMinimized();
}

void TForm1::RestoreMainWindow() {
    showNormal();
    raise();
    activateWindow();
}

void TForm1::SetInputEnabled(bool enabled) {
    setEnabled(enabled);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The shell decides; when it closes, it ends the loop itself.
    if (FShell && !FShell->Closing()) {
        event->ignore();
        FShell->CloseRequest(crPlain);
        return;
    }
    event->accept();
}

void TForm1::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange && FShell) {
        const Qt::WindowStates s = windowState();
        FShell->WMSize(s & Qt::WindowMinimized ? 1 : s & Qt::WindowMaximized ? 2 : 0);
    }
    QWidget::changeEvent(event);
}

bool TForm1::event(QEvent* event) {
    // The first activation after the window exists is swallowed.
    if (event->type() == QEvent::WindowActivate && FShell && !FShell->WMActivate()) return true;
    return QWidget::event(event);
}

} // namespace kx
