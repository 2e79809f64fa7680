/*
 * Shows a small tool window for listening to one file, of which the file-level pointer tracks the
 * current instance. PrelistenFile creates or reuses it and hands it the file; user input goes to
 * P, and P reports back through callbacks set in the constructor, with Show() copying its values
 * into the widgets. Closing the window, OnClose, a failed Prepare() and ClosePrelisten all end in
 * Dispose(), which forgets the window at once and frees it later.
 */
#include "base/frm_miniplayer.h"

#include "base/base_helpers.h"
#include "base/base_library.h"
#include "base/frm_basemain.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_listview.h"

#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace kx {

namespace {
// Returned by reference so that callers can replace or clear the pointer, which also turns null by
// itself when the window is destroyed.
QPointer<TFrmMiniPlayer>& Current() {
    static QPointer<TFrmMiniPlayer> w;
    return w;
}
} // namespace

TFrmMiniPlayer* base::MiniPlayerWindow() { return Current().data(); }

TFrmMiniPlayer::TFrmMiniPlayer(TMainFrm& main) : QWidget(&main, Qt::Tool), FMain(main) {
    setObjectName(QStringLiteral("FrmMiniPlayer"));
    setWindowTitle(QStringLiteral("Player"));
    // Dispose() frees the window with deleteLater(), so closing must not delete it as well.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* top = new QVBoxLayout(this);
    Label22 = new QLabel(QStringLiteral("Track Name"), this);
    Label22->setObjectName(QStringLiteral("Label22"));
    Label22->setAutoFillBackground(true);
    Label22->setStyleSheet(QStringLiteral("background: white; color: black"));
    top->addWidget(Label22);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 1000);
    ProgressBar1->setTextVisible(false);
    // A progress bar does not react to the mouse itself; eventFilter() makes it a seek bar.
    ProgressBar1->installEventFilter(this);
    top->addWidget(ProgressBar1);
    auto* row = new QHBoxLayout;
    auto button = [this, row](const char* name, QStyle::StandardPixmap icon, const QString& hint) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(hint);
        row->addWidget(b);
        return b;
    };
    Button3 = button("Button3", QStyle::SP_MediaSkipBackward, QStringLiteral("Previous"));
    Button4 = button("Button4", QStyle::SP_MediaPause, QStringLiteral("Pause"));
    Button2 = button("Button2", QStyle::SP_MediaSkipForward, QStringLiteral("Next"));
    Label19 = new QLabel(QStringLiteral("00:00/00:00"), this);
    Label19->setObjectName(QStringLiteral("Label19"));
    row->addWidget(Label19);
    tbVolume = new QSlider(Qt::Horizontal, this);
    tbVolume->setObjectName(QStringLiteral("tbVolume"));
    tbVolume->setRange(0, 100);
    tbVolume->setToolTip(QStringLiteral("Volume"));
    row->addWidget(tbVolume, 1);
    top->addLayout(row);
    resize(360, 110);

    connect(Button2, &QToolButton::clicked, this, [this] { P.Step(1); });
    connect(Button3, &QToolButton::clicked, this, [this] { P.Step(-1); });
    connect(Button4, &QToolButton::clicked, this, [this] { P.PauseResume(); });
    // valueChanged also fires when code moves the slider, which is why Show() blocks the slider's
    // signals.
    connect(tbVolume, &QSlider::valueChanged, this, [this](int v) { P.SetVolume(v); });

    P.Ini = &main.Ini();
    P.SelectedRow = [this] { return FMain.ListView()->FirstSelected(); };
    P.RowCount = [this] { return FMain.Library().RowCount(); };
    P.SelectRow = [this](int r) {
        FMain.ListView()->SelectOnly(r);
        FMain.ListView()->MakeVisible(r);
    };
    // A row without a library entry gives an empty file name instead of dereferencing null.
    P.RowFile = [this](int r) { return FMain.Library().Row(r) ? FMain.Library().Row(r)->E.filename : QString(); };
    // The library window's boxes (tests answer them in its place).
    P.DeviceWarning = [this](const QString& text) {
        return FMain.Dialogs().Message(text, QStringLiteral("Preview device"), TBaseAsk::WarningHelp) == TBaseAnswer::Yes;
    };
    P.PlayError = [this](const QString& text) {
        FMain.Dialogs().Message(text, QStringLiteral("Error"), TBaseAsk::Error);
    };
    P.OnClose = [this] { Dispose(); };
    P.OnChanged = [this] { Show(); };
}

// Deletion is delayed, so a newer window may already be current by now; the pointer is cleared
// only if it still means this one.
TFrmMiniPlayer::~TFrmMiniPlayer() {
    if (Current() == this) Current() = nullptr;
}

// Current() is cleared first, so a PrelistenFile() call that comes before the delayed deletion
// builds a new window. deleteLater() is needed because this can run inside the window's own
// closeEvent() or the OnClose callback.
void TFrmMiniPlayer::Dispose() {
    if (Current() == this) Current() = nullptr;
    P.Release();
    hide();
    deleteLater();
}

// Refreshes the contents and does not make the window visible; that is QWidget's lowercase show().
void TFrmMiniPlayer::Show() {
    const QString name = P.NameText;
    Label22->setText(name.isEmpty() ? QString() : ShortenPathToWidth(name, Label22->fontMetrics(), Label22->width()));
    Label22->setToolTip(P.FileName);
    Label19->setText(P.PosText);
    // While the user drags, the bar is left alone so that playback updates do not pull it away
    // from the mouse.
    if (!P.ChPos) ProgressBar1->setValue(P.Bar);
    {
        // Without the blocker setValue() would send the volume straight back through SetVolume().
        const QSignalBlocker block(tbVolume);
        tbVolume->setValue(P.Volume);
    }
    // The icon shows what a click will do: play while paused, pause otherwise, also when there is
    // no engine.
    const bool paused = P.Engine() && P.Engine()->EngineState() == esPause;
    Button4->setIcon(style()->standardIcon(paused ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause));
}

void TFrmMiniPlayer::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        // close() leads to closeEvent() and so to Dispose().
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TFrmMiniPlayer::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    Dispose();
}

// Press marks the start of a drag, moves seek while it lasts, and release makes the final seek.
// Without an engine the mouse is ignored. The events are passed on to the base class and not
// consumed here.
bool TFrmMiniPlayer::eventFilter(QObject* watched, QEvent* e) {
    if (watched == ProgressBar1 && P.Engine()) {
        const int64_t len = P.Engine()->SongLen();
        switch (e->type()) {
        case QEvent::MouseButtonPress:
            P.ChPos = true;
            break;
        case QEvent::MouseMove:
            if (P.ChPos)
                P.SeekTo(MiniSeekDragPos(len, static_cast<QMouseEvent*>(e)->position().toPoint().x(),
                                         ProgressBar1->width()));
            break;
        case QEvent::MouseButtonRelease:
            P.SeekTo(MiniSeekReleasePos(len, static_cast<QMouseEvent*>(e)->position().toPoint().x(),
                                        ProgressBar1->contentsRect().width()));
            // Reset after the seek, so that a Show() run by SeekTo() still leaves the bar alone.
            P.ChPos = false;
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, e);
}

// Mouse releases the bar does not accept travel up to this window. That ends the drag even if the
// engine went away during it, when eventFilter() skips its own reset.
void TFrmMiniPlayer::mouseReleaseEvent(QMouseEvent* e) {
    P.ChPos = false;
    QWidget::mouseReleaseEvent(e);
}

void base::PrelistenFile(TMainFrm& main, const QString& fileName) {
    TFrmMiniPlayer* w = Current().data();
    // An open window is reused and stays where the user moved it; centring happens just at
    // creation.
    if (!w) {
        w = new TFrmMiniPlayer(main);
        Current() = w;
        CenterWindowOver(w, &main);
    }
    w->show();
    w->Button2->setFocus();
    w->Label22->setText(fileName);
    w->Label22->setToolTip(fileName);
    // The window is already shown with the plain file name when preparation starts, so a failure
    // has to take it down again.
    if (!w->Player().Prepare(fileName)) w->Dispose();
}

void base::ClosePrelisten() {
    if (TFrmMiniPlayer* w = Current().data()) w->Dispose();
}

} // namespace kx
