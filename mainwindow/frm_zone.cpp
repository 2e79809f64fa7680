/*
 * Shows one work zone in a window of its own and guards its place. The constructor builds the tab
 * strip and pages and ties the menus to the shared handler. Each show runs Init, which restores
 * the stored position and only then lets moveEvent track or undo moves. FPos holds the last
 * accepted place, and FRestoring marks moves made by the code itself. An accepted close reports
 * through OnClosed and then saves the position.
 */
#include "mainwindow/frm_zone.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_users.h"
#include "mainwindow/ov_zoneframes.h"
#include "shell/frm_main.h"
#include "toolkit/KxPageControl.h"
#include "toolkit/KxPosSave.h"
#include "toolkit/kx_display.h"
#include "toolkit/kx_tabstrip.h"

#include <QtCore/QFileInfo>
#include <QtGui/QAction>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

namespace kx {

TZoneFrm::TZoneFrm(TZoneHandler& handler, QWidget* mainWindow)
    : QWidget(nullptr, Qt::Window), FH(handler), FMain(mainWindow) {
    // Its own taskbar entry: a top-level window without an owner.
    setObjectName(QStringLiteral("ZoneFrm"));
    setWindowTitle(QStringLiteral("Orvalis"));
    setWindowIcon(ProgramIcon());
    resize(420, 480);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    Panel14 = new QWidget(this);
    Panel14->setObjectName(QStringLiteral("Panel14"));
    auto* p = new QVBoxLayout(Panel14);
    p->setContentsMargins(6, 1, 6, 6);
    Zone = new TZoneArea(QStringLiteral("rkSmartTabs3"), QStringLiteral("Panel25"), QStringLiteral("pcZone2"),
                         Panel14);
    p->addWidget(Zone);
    v->addWidget(Panel14);

    // The callbacks look up OnRequestSave when they run, so it may be set after construction.
    Menus = std::make_unique<TZoneMenus>(
        this, QStringLiteral("pmZone"), FH, [this] { FH.UpdateTabVars(zoneD); },
        [this] {
            if (OnRequestSave) OnRequestSave();
        },
        false, false);
    Zone->Strip->TabMenu = Menus->Zone;
    Zone->Strip->OnAddClick = [this] { AddClick(); };

    KxPosSave1 = new TKxPosSave(this);
    KxPosSave1->setObjectName(QStringLiteral("KxPosSave1"));
    KxPosSave1->SetKey(QStringLiteral("OV.ZoneD"));
}

// Counting down keeps the remaining indexes valid as pages go. Zone still exists here, because
// child widgets are deleted later, by the QWidget base destructor.
TZoneFrm::~TZoneFrm() {
    // The web pages of the window close with their frames, last first.
    for (int i = Zone->Pages->PageCount() - 1; i >= 0; --i)
        if (QWidget* c = PageComponent(*Zone->Pages, i); c && dynamic_cast<IWebTabFrame*>(c)) delete c;
}

// Only the last suffix is replaced: "/p/Main.v2.ini" gives "/p/Main.v2.notespos". Without a
// current profile the result is empty.
QString TZoneFrm::PositionFile() {
    const QFileInfo fi(CurrentProfilePath());
    if (CurrentProfilePath().isEmpty()) return {};
    return fi.path() + u'/' + fi.completeBaseName() + QStringLiteral(".notespos");
}

void TZoneFrm::Init() {
    // Tracking stays off until the place is final; otherwise moveEvent could take a restoring step
    // for a move by the operator and undo it.
    FEnablePosHandler = false;
    FRestoring = true;
    KxPosSave1->SetIniFileName(PositionFile());
    KxPosSave1->RestorePos();
    EnsureFormOnScreen(this);
    // The store keeps 0 for a maximised window.
    if (width() <= 0 || height() <= 0) resize(width() <= 0 ? 200 : width(), height() <= 0 ? 200 : height());
    FRestoring = false;
    // The corrected place, not the stored one, becomes the reference that moveEvent returns to.
    FPos = pos();
    FHasPos = true;
    FEnablePosHandler = true;
    Translate();
}

void TZoneFrm::Translate() {
    const QString file = GetLangFileName();
    // The title is put back after the translation, so it stays as it was whatever the language
    // file holds.
    const QString title = windowTitle();
    TranslateForm(this, file, QStringLiteral("Form1.Captions"), false, QStringLiteral("Caption"));
    TranslateForm(this, file, QStringLiteral("Form1.MenuItems"), false, QStringLiteral("Caption"));
    setWindowTitle(title);
    if (!FMain) return;
    const std::pair<const char*, QAction*> shared[] = {{"Rename1", Menus->MenuItem1},
                                                       {"Delete2", Menus->MenuItem2},
                                                       {"Load2", Menus->Load},
                                                       {"Save2", Menus->Save},
                                                       {"Moveleft1", Menus->Moveleft},
                                                       {"Moveright1", Menus->Moveright},
                                                       {"Cartmachine1", Menus->AddItem(tkCART)},
                                                       {"Webbrowser1", Menus->AddItem(tkWEB)}};
    // The text is copied as it is now, so the main window has to be translated first. An item
    // missing on either side keeps its caption.
    for (const auto& [name, mine] : shared)
        if (auto* theirs = FMain->findChild<QAction*>(QString::fromLatin1(name)); theirs && mine)
            mine->setText(theirs->text());
}

void TZoneFrm::ChangeUIUserRights() {
    // setWindowFlags hides a visible window, so its state is noted first and it is shown again at
    // the end, which also runs Init.
    const bool shown = isVisible();
    const QSize size = this->size();
    if (UAC().HasPerm(ucMoveUI, false)) {
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
        // Both limits must be lifted, since setFixedSize in the other branch sets the minimum and
        // the maximum.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowCloseButtonHint);
        setFixedSize(size);
    }
    if (shown) show();
}

void TZoneFrm::AddClick() {
    if (!UAC().HasPerm(ucAddDelTabs, true)) return;
    Menus->Add->popup(Zone->Strip->AddBtnPos());
}

void TZoneFrm::closeEvent(QCloseEvent* e) {
    // A refused close leaves the window open, with neither OnClosed called nor the position saved.
    if (Tag != 1 && !UAC().HasPerm(ucMoveUI, true)) {
        e->ignore();
        return;
    }
    e->accept();
    if (OnClosed) OnClosed();
    KxPosSave1->SavePos();
}

void TZoneFrm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    Init();
}

void TZoneFrm::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    if (!FEnablePosHandler || FRestoring) return;
    // Without the right, a move by the window manager is undone.
    if (FHasPos && pos() != FPos && !UAC().HasPerm(ucMoveUI, false)) {
        // The flag keeps a move event sent from within move() from entering this branch again.
        FRestoring = true;
        move(FPos);
        FRestoring = false;
        return;
    }
    FPos = pos();
}

} // namespace kx
