// The work zones of the main window: zones 2 and 3, the zone window, their
// menus, the work-zone layout, and the zones' part of loading and saving the
// profile.
#include "mainwindow/plmain_zones.h"

#include "foundation/ov_eventlog.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_users.h"
#include "mainwindow/plmain.h"
#include "platform/ipc/browser_ipc.h"
#include "shell/ov_playershell.h"
#include "toolkit/KxLevelGraph.h"
#include "toolkit/KxPageControl.h"
#include "toolkit/KxPosSave.h"
#include "toolkit/kx_tabstrip.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAction>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace kx {

// ---------------------------------------------------------------- TMainZones

TMainZones::TMainZones(TForm1& form) : Handler(*this), F(form) {
    // The history block the web pages share; without it they keep none.
    ipc::OpenBrowserHistoryMapping();
}

TMainZones::~TMainZones() {
    FreeWebFrames();
    ZoneFrm.reset();
    ipc::CloseBrowserHistoryMapping();
}

void TMainZones::FreeWebFrames() {
    for (TZoneArea* z : {Area, Zone2, Zone3}) {
        if (!z) continue;
        for (int i = z->Pages->PageCount() - 1; i >= 0; --i)
            if (QWidget* c = PageComponent(*z->Pages, i); c && dynamic_cast<IWebTabFrame*>(c)) delete c;
    }
}

TZoneView TMainZones::Zone(TZoneId zone) {
    switch (zone) {
    case zone2:
        return Zone2->View();
    case zone3:
        return Zone3->View();
    case zoneD:
        return ZoneFrm->Zone->View();
    default:
        return {};
    }
}

TKxListView* TMainZones::TemplateList() {
    return nullptr;
}

bool TMainZones::AfterInitDone() {
    return F.AfterInitDone();
}

void TMainZones::UpdateInterfaceFromProfile() {
    F.UpdateInterfaceFromProfile();
}

void TMainZones::LoadButtonStyles(bool force) {
    F.LoadButtonStyles(force);
}

bool TMainZones::ConfirmDelete(const QString& text, const QString& caption) {
    if (!F.Shell()) return false;
    return F.Shell()->Dialogs().MessageDlg(text, caption, TDlgKind::Question, dbYes | dbNo, dbNo) == dbYes;
}

std::optional<QString> TMainZones::ChooseCartFile(bool save, const QString& folder, const QString& filter) {
    if (CartFileDialog) return CartFileDialog(save, folder, filter);
    QString qtFilter = filter.section(u'|', 0, 0);
    const QString file = save ? QFileDialog::getSaveFileName(&F, QString(), folder, qtFilter)
                              : QFileDialog::getOpenFileName(&F, QString(), folder, qtFilter);
    if (file.isEmpty()) return std::nullopt;
    return file;
}

// ---------------------------------------------------------------- building

void TForm1::BuildZones() {
    FZones = std::make_unique<TMainZones>(*this);
    TMainZones& z = *FZones;
    auto place = [](QWidget* host, TZoneArea* area) {
        auto* l = new QVBoxLayout(host);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(area);
    };
    QWidget* z2Host = pnlZ2->findChild<QWidget*>(QStringLiteral("pnlZ2Tabs"));
    z.Zone2 = new TZoneArea(QStringLiteral("rkSmartTabs3"), QStringLiteral("Panel25"),
                            QStringLiteral("pcZone2"), z2Host);
    place(z2Host, z.Zone2);
    z.Zone3 = new TZoneArea(QStringLiteral("rkSmartTabs4"), QStringLiteral("Panel17"),
                            QStringLiteral("pcZone3"), pnlZ3);
    place(pnlZ3, z.Zone3);
    z.Area = qobject_cast<TZoneArea*>(Panel21->parentWidget());
    rkSmartTabs3 = z.Zone2->Strip;
    rkSmartTabs4 = z.Zone3->Strip;
    pcZone2 = z.Zone2->Pages;
    pcZone3 = z.Zone3->Pages;

    z.Menus = std::make_unique<TZoneMenus>(
        this, QStringLiteral("pmZone2Control"), z.Handler,
        [this] { FZones->Handler.UpdateTabVars(FZones->pmZone2ControlTag); },
        [this] {
            if (FShell) FShell->RequestProfileSave();
        },
        true, true);
    z.Menus->FrameMissing = [this](const QString& caption) { NotAvailableYet(caption); };
    int tag = 0;
    for (TKxTabStrip* strip : {rkSmartTabs3, rkSmartTabs4}) {
        strip->TabMenu = z.Menus->Zone;
        // rkSmartTabs3MouseDown / rkSmartTabs4MouseDown: the zone the menus act on.
        strip->OnMouseDown = [this, tag](Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {
            FZones->pmZone2ControlTag = tag;
        };
        strip->OnAddClick = [this, strip] {
            if (!HasPerm(ucAddDelTabs, true)) return;
            FZones->Menus->Add->popup(strip->AddBtnPos());
        };
        ++tag;
    }

    z.ZoneFrm = std::make_unique<TZoneFrm>(z.Handler, this);
    z.ZoneFrm->Menus->FrameMissing = z.Menus->FrameMissing;
    z.ZoneFrm->OnRequestSave = [this] {
        if (FShell) FShell->RequestProfileSave();
    };
    z.ZoneFrm->OnClosed = [this] {
        DZone->setChecked(false);
        UpdateAdditionalWZState();
    };

    DZone = new QAction(QStringLiteral("Additional"), this);
    DZone->setObjectName(QStringLiteral("DZone"));
    DZone->setCheckable(true);
    DZone->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_4));
    connect(DZone, &QAction::triggered, this, [this] { DZoneClick(); });
    Centerpanel1 = new QAction(QStringLiteral("MIC and VU meter in the center"), this);
    Centerpanel1->setObjectName(QStringLiteral("Centerpanel1"));
    Centerpanel1->setCheckable(true);
    connect(Centerpanel1, &QAction::triggered, this, [this] { Centerpanel1Click(); });
    DSP1 = new QAction(QStringLiteral("DSP..."), this);
    DSP1->setObjectName(QStringLiteral("DSP1"));
    connect(DSP1, &QAction::triggered, this, [this] { DSP1Click(); });
    addActions({DZone, Centerpanel1, DSP1});
}

TKxTabStrip* TForm1::ZoneWindowStrip() const {
    return FZones && FZones->ZoneFrm && FZones->ZoneFrm->Zone ? FZones->ZoneFrm->Zone->Strip : nullptr;
}

// ---------------------------------------------------------------- menus

void TForm1::DZoneClick() {
    if (!HasPerm(ucMoveUI, true)) {
        DZone->setChecked(!DZone->isChecked());
        return;
    }
    UpdateAdditionalWZState();
}

void TForm1::UpdateAdditionalWZState() {
    TZoneFrm& zf = *FZones->ZoneFrm;
    if (DZone->isChecked())
        zf.show();
    else
        zf.hide();
    Profile().WorkZoneD = DZone->isChecked();
}

void TForm1::Centerpanel1Click() {
    // A layout change: the right to move the interface, as for the zones.
    if (!HasPerm(ucMoveUI, true)) {
        Centerpanel1->setChecked(!Centerpanel1->isChecked());
        return;
    }
    ApplyCenterPanel(Centerpanel1->isChecked());
}

void TForm1::ApplyCenterPanel(bool tick) {
    Centerpanel1->setChecked(tick);
    Profile().ShowCenterPanel = tick;
    // The one level meter moves with the panel: in its centre when ticked,
    // left of the pages when not, so that it is always shown once.
    auto* home = qobject_cast<QBoxLayout*>(pnControl->layout());
    auto* centre = qobject_cast<QBoxLayout*>(pnlCenterLevel->layout());
    if (home && centre && tick && KxLevelGraph21->parentWidget() != pnlCenterLevel) {
        home->removeWidget(KxLevelGraph21);
        centre->insertWidget(0, KxLevelGraph21, 1);
    } else if (home && centre && !tick && KxLevelGraph21->parentWidget() != pnControl) {
        centre->removeWidget(KxLevelGraph21);
        home->insertWidget(0, KxLevelGraph21);
    }
    KxLevelGraph21->show();
    pnlCenterLevel->setVisible(tick);
    PageControl1->setContentsMargins(0, 0, tick ? 0 : 1, 0);
    UpdatePTTLabels();
    UpdateMicButtonDisplay();
}

void TForm1::DSP1Click() {
    if (!HasPerm(ucDSP, true)) return;
    if (!FSvc->ShowMicDSP()) NotAvailableYet(QStringLiteral("The microphone's DSP window"));
}

// ---------------------------------------------------------------- layout

void TForm1::ApplyWorkZones(bool skipZoneWindow) {
    const int z = Profile().WorkZones();
    const int client = width();
    const TWorkZoneLayout l = WorkZoneLayout(z, client, pnLeft->width(), pnRight->width());
    if (l.LeftWidth != pnLeft->width()) Splitter2->setSizes({l.LeftWidth, client - l.LeftWidth});
    const bool columnShown = l.ZoneColumn && !pnlZ2->isVisibleTo(this);
    const bool zone3Shown = l.Zone3 && !pnlZ3->isVisibleTo(pnlZ2);
    pnlZ2->setVisible(l.ZoneColumn);
    splz12->handle(1)->setVisible(l.ZoneColumn);
    pnlZ3->setVisible(l.Zone3);
    splz23->handle(1)->setVisible(l.Zone3);
    // A zone that comes into view takes the size the profile keeps for it
    // (the profile load sizes them itself).
    if (!skipZoneWindow && (columnShown || zone3Shown)) SizeWorkZones(Profile(), columnShown, zone3Shown);
    if (!skipZoneWindow) {
        DZone->setChecked(Profile().WorkZoneD());
        DZoneClick();
    }
}

void TForm1::ClampLeftPanelWidth() {
    const int overflow = Panel24->width() - width();
    const int w = ClampedLeftPanelWidth(overflow, pnLeft->width());
    if (w != pnLeft->width()) Splitter2->setSizes({w, Splitter2->width() - w});
}

// ---------------------------------------------------------------- the profile

void TForm1::LoadZoneTabs(bool afterInitDone) {
    TProfileStd& p = Profile();
    TMainZones& z = *FZones;
    const auto zones = z.All();
    for (const auto& [area, id] : zones)
        kx::LoadZoneTabs(ZoneTabs(p, id), *area->Strip, *area->Pages, z.TemplateList(), afterInitDone);
    z.Zone2->ShowPage(p.Zone2TabIndex());
    z.Zone3->ShowPage(p.Zone3TabIndex());
    z.ZoneFrm->Zone->ShowPage(p.ZoneDTabIndex());
}

void TForm1::ApplyZoneLayout(const TProfileStd& p) {
    ApplyWorkZones(true);
    FZones->ZoneFrm->Init();
    // The zone column may just have been shown: its splitters get their
    // geometry before they are divided. The handles take their share too.
    SizeWorkZones(p, true, true);
}

void TForm1::SizeWorkZones(const TProfileStd& p, bool column, bool zone3) {
    // While the window's area is hidden (the profile is loaded before it
    // shows) the splitters keep the sizes they were made with: each zone is
    // sized once its splitter has its own (see BuildLayoutGuards).
    if (column) FZone2SizePending = !splz12->isVisibleTo(this) || !isVisible();
    if (zone3) FZone3SizePending = !splz23->isVisibleTo(this) || !isVisible();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (column && !FZone2SizePending) {
        // The playlist zone keeps at least its minimum width.
        const int room = splz12->width() - splz12->handleWidth();
        const int z2 = std::clamp(p.WorkZone2Size(), 0, std::max(0, room - Panel8->minimumWidth()));
        splz12->setSizes({room - z2, z2});
    }
    if (zone3 && !FZone3SizePending) {
        const int room = splz23->height() - splz23->handleWidth();
        const int z3 = std::clamp(p.WorkZone3Size(), 0, std::max(0, room - 40));
        splz23->setSizes({room - z3, z3});
    }
}

void TForm1::LoadZoneContents(const TProfileStd& profile) {
    (void)profile;
    TProfileStd& p = Profile();
    TMainZones& z = *FZones;
    LoadZoneCartPanels(*p.PlaylistTabs, *pcPlaylist, *p.CartPanelSet);
    const auto zones = z.All();
    for (const auto& [area, id] : zones)
        LoadZoneCartPanels(ZoneTabs(p, id), *area->Pages, ZoneCartSet(p, id));
    for (const auto& [area, id] : zones)
        LoadZoneNotepads(ZoneTabs(p, id), *area->Pages);
}

void TForm1::DeferredZoneUI(const TProfileStd& profile) {
    (void)profile;
    TProfileStd& p = Profile();
    TMainZones& z = *FZones;
    const auto zones = z.All();
    for (const auto& [area, id] : zones)
        LoadZoneSearchTabs(ZoneTabs(p, id), *area->Pages);
    StartupLog(QStringLiteral("Loading AUX playlists"));
    for (const auto& [area, id] : zones)
        LoadZoneAuxPlayers(ZoneTabs(p, id), *area->Pages);
    StartupLog(QStringLiteral("Done loading AUX playlists"));
    DZone->setChecked(p.WorkZoneD());
    UpdateAdditionalWZState();
    ClampLeftPanelWidth();
    LoadZoneStatsPeriods(*p.Zone2Tabs, *pcZone2);
    LoadZoneStatsPeriods(*p.Zone3Tabs, *pcZone3);
}

void TForm1::AfterStartZones() {
    TProfileStd& p = Profile();
    TMainZones& z = *FZones;
    const auto zones = z.All();
    InitExplorerTree();
    for (const auto& [area, id] : zones)
        UpdateZoneExplorerTrees(ZoneTabs(p, id), *area->Pages);
    CreateZoneWebTabs(*p.PlaylistTabs, *pcPlaylist);
    for (const auto& [area, id] : zones)
        CreateZoneWebTabs(ZoneTabs(p, id), *area->Pages);
    FAfterInitDone = true;
}

void TForm1::CloseZoneWindow() {
    TZoneFrm& zf = *FZones->ZoneFrm;
    if (!zf.isVisible()) return;
    zf.Tag = 1;
    zf.close();
}

void TForm1::SaveZones(TProfileStd& p) {
    TMainZones& z = *FZones;
    if (pnlZ2->isVisible()) p.WorkZone2Size = pnlZ2->width();
    if (pnlZ3->isVisible()) p.WorkZone3Size = pnlZ3->height();
    z.ZoneFrm->KxPosSave1->SetIniFileName(TZoneFrm::PositionFile());
    z.ZoneFrm->KxPosSave1->SavePos();
    SaveAllZones(p, TZoneView{rkSmartTabs1, pcPlaylist}, z.Zone2->View(), z.Zone3->View(), z.ZoneFrm->Zone->View());
}

} // namespace kx
