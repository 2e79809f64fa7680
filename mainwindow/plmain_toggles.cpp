// The transport toggles as the engine holds them, their option menus, the
// clicks on the last-played, coming-up and now-playing bars, the keys that
// jump to those rows, the playlist search arrows, the relay label's menu and
// the gap killer button.
#include "foundation/ov_eventlog.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "mainwindow/ov_mainmenus.h"
#include "mainwindow/plmain.h"
#include "playout/ov_playout.h"
#include "shell/ov_playershell.h"
#include "toolkit/KxButton.h"
#include "toolkit/NowPlayingBar.h"
#include "toolkit/kx_display.h"
#include "toolkit/kx_listview.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>

namespace kx {

namespace {

QPushButton* SmallButton(QWidget* parent, const char* name, const QString& text, const QString& hint) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    b->setFlat(true);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

void TForm1::BuildTransportExtras() {
    // The four toggles show the engine's state; a click asks the engine to
    // flip its own mode (and release its partner), never copies the others.
    for (TKxButton* b : {btRepeat, btBreak, btShuffle, btRepeatList}) {
        // Without the playback right the button keeps showing the state
        // and a click changes nothing.
        b->OnClick = [this, b] {
            if (b->AllowUserClick) ToggleClick(b);
        };
        b->OnMouseUp = [this, b](Qt::MouseButton mouse, Qt::KeyboardModifiers, int, int) {
            ToggleMouseUp(b, mouse);
        };
    }
    mRepeat = new QMenu(this);
    mRepeat->setObjectName(QStringLiteral("mRepeat"));
    miDisableRptOnNext = mRepeat->addAction(QStringLiteral("Turn off after Next Track was used"));
    miDisableRptOnNext->setObjectName(QStringLiteral("miDisableRptOnNext"));
    miDisableRptOnNext->setCheckable(true);
    connect(miDisableRptOnNext, &QAction::triggered, this, [this] { miDisableRptOnNextClick(); });
    mbreak = new QMenu(this);
    mbreak->setObjectName(QStringLiteral("mbreak"));
    brOneTrack = mbreak->addAction(QStringLiteral("Only one track"));
    brOneTrack->setObjectName(QStringLiteral("brOneTrack"));
    brOneTrack->setCheckable(true);
    connect(brOneTrack, &QAction::triggered, this, [this] { brOneTrackClick(); });

    // The bars above the playlist jump to the rows they name.
    lbLastPlayed->OnClick = [this] { LastPlayedClick(); };
    lNextTrack->OnClick = [this] { NextTrackClick(); };
    lScheduleEvent->OnClick = [this] { NextTrackClick(); };
    NPBar->OnClick = [this] { edArtistClick(); };

    // The relay label: a right click offers to stop relaying.
    pmRelayStatus = new QMenu(this);
    pmRelayStatus->setObjectName(QStringLiteral("pmRelayStatus"));
    Stoprelaying1 = pmRelayStatus->addAction(QStringLiteral("Stop relaying"));
    Stoprelaying1->setObjectName(QStringLiteral("Stoprelaying1"));
    connect(Stoprelaying1, &QAction::triggered, this, [this] { FSvc->StopRelay(); });
    lbRelayStatus->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lbRelayStatus, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pmRelayStatus->popup(lbRelayStatus->mapToGlobal(at)); });

    // The gap killer's state at the top of the FX page, over the effects; a
    // click opens its settings.
    QWidget* fx = PageControl1->widget(3);
    auto* fxLayout = qobject_cast<QBoxLayout*>(fx->layout());
    if (!fxLayout) fxLayout = new QVBoxLayout(fx);
    btnGapKiller =
        SmallButton(fx, "btnGapKiller", QStringLiteral("Gap killer:"), QStringLiteral("Gap killer"));
    connect(btnGapKiller, &QPushButton::clicked, this, [this] { btnGapKillerClick(); });
    // The gain read-out ("off", "x1.00", "ReplayGain: ...") on the same row,
    // laid out so that its text shows whole instead of at the page's corner.
    auto* head = new QWidget(fx);
    head->setObjectName(QStringLiteral("pnFxHead"));
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 4, 0);
    headRow->addWidget(btnGapKiller);
    headRow->addStretch(1);
    Label14->setParent(head);
    Label14->setToolTip(QStringLiteral("Automatic gain"));
    headRow->addWidget(Label14);
    fxLayout->insertWidget(0, head);

    // The search bar's arrows and close button.
    btSearchDown =
        SmallButton(Panel20, "btSearchDown", QStringLiteral("\u25BC"), QStringLiteral("Find next"));
    btSearchUp =
        SmallButton(Panel20, "btSearchUp", QStringLiteral("\u25B2"), QStringLiteral("Find previous"));
    SpeedButton6 = SmallButton(Panel20, "SpeedButton6", QStringLiteral("\u2715"), QStringLiteral("Close"));
    connect(btSearchDown, &QPushButton::clicked, this, [this] { SearchPlaylist(false); });
    connect(btSearchUp, &QPushButton::clicked, this, [this] { SearchPlaylist(true); });
    connect(SpeedButton6, &QPushButton::clicked, this, [this] { HideSearchBar(); });
    if (auto* row = qobject_cast<QBoxLayout*>(Panel20->layout())) {
        const int at = row->indexOf(edSearch) + 1;
        row->insertWidget(at, btSearchDown);
        row->insertWidget(at + 1, btSearchUp);
        row->addWidget(SpeedButton6);
    }
}

void TForm1::ShowPlaybackOptions() {
    TPlayoutEngine* e = FShell ? FShell->Engine() : nullptr;
    if (!e) return;
    if (!e->OnOptionsChanged) e->OnOptionsChanged = [this] { ShowPlaybackOptions(); };
    const std::pair<TKxButton*, bool> states[] = {{btRepeat, e->Repeat()},
                                                  {btBreak, e->Break()},
                                                  {btShuffle, e->Shuffle()},
                                                  {btRepeatList, e->RepeatList()}};
    for (const auto& [b, down] : states)
        if (b->Down() != down) b->SetDown(down);
    btBreak->SetCaption(e->BreakCaption());
    brOneTrack->setChecked(e->BreakOneTrack());
    miDisableRptOnNext->setChecked(e->DisableRepeatOnNext);
    btnGapKiller->setText(QStringLiteral("Gap killer: ") + OnOffText(Profile().CutSilence()));
}

void TForm1::ToggleClick(TKxButton* button) {
    TPlayoutEngine* e = FShell ? FShell->Engine() : nullptr;
    if (!e) return;
    if (button == btRepeat)
        e->ClickRepeat();
    else if (button == btBreak)
        e->ClickBreak();
    else if (button == btShuffle)
        e->ClickShuffle();
    else if (button == btRepeatList)
        e->ClickRepeatList();
    ShowPlaybackOptions();
    if (FShell) FShell->RequestProfileSave();
}

void TForm1::ToggleMouseUp(TKxButton* button, Qt::MouseButton mouse) {
    if (mouse == Qt::LeftButton) {
        // The button flipped itself on the release: the engine's state
        // stands until the click (which follows only when the release was
        // inside the button) asks it to change.
        ShowPlaybackOptions();
    } else if (mouse == Qt::RightButton) {
        QMenu* menu = button == btRepeat ? mRepeat : button == btBreak ? mbreak : nullptr;
        if (!menu) return;
        ShowPlaybackOptions(); // the check marks as they stand
        PopupMenuBelow(button, menu);
    }
}

void TForm1::brOneTrackClick() {
    // The engine stores the option in the profile; the caption follows.
    if (TPlayoutEngine* e = FShell ? FShell->Engine() : nullptr) e->SetBreakOneTrack(brOneTrack->isChecked());
    if (FShell) FShell->RequestProfileSave();
}

void TForm1::miDisableRptOnNextClick() {
    if (TPlayoutEngine* e = FShell ? FShell->Engine() : nullptr)
        e->DisableRepeatOnNext = miDisableRptOnNext->isChecked();
    Profile().DisableRptOnNext = miDisableRptOnNext->isChecked();
    if (FShell) FShell->RequestProfileSave();
}

void TForm1::LastPlayedClick() {
    if (TPlayoutEngine* e = FShell ? FShell->Engine() : nullptr) e->LastPlayedClick();
}

void TForm1::NextTrackClick() {
    if (TPlayoutEngine* e = FShell ? FShell->Engine() : nullptr) e->NextTrackClick();
}

void TForm1::ShowPlaylistTab(int index) {
    SetActivePage(index);
}

void TForm1::btnGapKillerClick() {
    OpenSettingsWindow(spMisc);
    ShowPlaybackOptions();
}

void TForm1::SearchPlaylist(bool up) {
    FPanelSvc->SearchListView(LV(), edSearch->text(), up ? 1 : 2);
}

bool TForm1::PlaylistNavigationKey(int key, Qt::KeyboardModifiers modifiers) {
    if ((modifiers & ~Qt::KeypadModifier) != Qt::AltModifier) return false;
    switch (key) {
    case Qt::Key_Home:
        edArtistClick();
        return true;
    case Qt::Key_Left:
        LastPlayedClick();
        return true;
    case Qt::Key_Right:
        NextTrackClick();
        return true;
    default:
        return false;
    }
}

} // namespace kx
