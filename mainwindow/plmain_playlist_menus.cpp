// The playlist's further menu items: the rating and track-category
// submenus of the row menu (categories drawn in their own colours), "Move
// to", "Delete all", the level meters' top of scale, Exit, the
// track-information panel, the scheduler list's groups, the track-list
// repeat protection, the recent playlists in the File menu, the enabled
// states of the edit actions and the user and update items at the right
// end of the menu bar. The rules live in ov_playlistmenus.h.
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_users.h"
#include "library/TagEdit.h"
#include "mainwindow/frm_sweeperrpt.h"
#include "mainwindow/ov_playlistmenus.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_menus.h"
#include "playout/ov_playbackqueue.h"
#include "shell/ov_playershell.h"
#include "toolkit/KxLevelGraph.h"
#include "toolkit/KxPageControl.h"
#include "toolkit/kx_listdraw.h"
#include "toolkit/kx_listitems.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_styles.h"

#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QStyleOptionMenuItem>
#include <QtWidgets/QSystemTrayIcon>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTextEdit>

namespace kx {

namespace {

// The menu an action was added to (the first one).
QMenu* MenuOf(const QAction* a) {
    if (!a) return nullptr;
    for (QObject* o : a->associatedObjects())
        if (auto* m = qobject_cast<QMenu*>(o)) return m;
    return nullptr;
}

QMenu* NewSubMenu(QMenu* parent, QMenu* sub, const char* name, const QString& caption) {
    sub->setObjectName(QString::fromLatin1(name));
    sub->setTitle(caption);
    parent->addMenu(sub);
    sub->menuAction()->setObjectName(QString::fromLatin1(name));
    return sub;
}

// A stored colour as plain $00BBGGRR (system colours resolved).
TColor RgbOf(const QColor& q) {
    return TColor(q.red() | (q.green() << 8) | (q.blue() << 16));
}
TColor RgbOf(TColor c) {
    const QColor q = QColorFromTColor(uint32_t(c));
    return q.isValid() ? RgbOf(q) : c;
}
QColor ColorOf(TColor c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// "Set File Type": the menu paints its items, then each category item is
// painted over in the category's colours, framed while it is highlighted.
class TFileTypeMenu : public QMenu {
public:
    using QMenu::QMenu;

protected:
    void paintEvent(QPaintEvent* e) override {
        QMenu::paintEvent(e);
        if (!SettingsModuleReady()) return;
        const TFileTypesArray& types = *Profile().FileTypes;
        QPainter p(this);
        p.setFont(font());
        const QFontMetrics fm(font());
        for (QAction* a : actions()) {
            const int tag = a->data().toInt();
            if (a->isSeparator() || tag < 2 || tag >= types.Count()) continue;
            const TPlFileType& cat = types.GetItem(tag);
            TCategoryItemInput in;
            in.Color = cat.Color();
            in.BackColor = cat.BackColor();
            in.PlaylistBg = RgbOf(Profile().PlaylistBg());
            in.MainFontColor = RgbOf(Profile().MainFont->Color());
            in.Selected = a == activeAction();
            if (CustomStyleActive()) {
                in.StyleSelectedText = RgbOf(palette().color(QPalette::HighlightedText));
                in.StyleHotText = in.StyleSelectedText;
            }
            in.Rect = actionGeometry(a);
            in.ImageListWidth = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
            in.TextHeight = fm.height();
            const TCategoryItemLook look = CategoryItemLook(in);
            p.fillRect(in.Rect, ColorOf(look.Fill));
            p.setPen(ColorOf(look.Font));
            p.drawText(QPoint(look.TextX, look.TextY + fm.ascent()), QString(a->text()).remove(u'&'));
            if (look.Frame) {
                p.setBrush(Qt::NoBrush);
                p.setPen(ColorOf(look.FramePen));
                p.drawRect(look.FrameRect.adjusted(0, 0, -1, -1));
            }
        }
    }
};

// Menu-bar items with a picture show it before their caption (the style
// alone would show the picture in place of the caption).
class TPictureBarStyle : public QProxyStyle {
public:
    QSize sizeFromContents(ContentsType type, const QStyleOption* opt, const QSize& size,
                           const QWidget* w) const override {
        const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(opt);
        if (type != CT_MenuBarItem || !mi || mi->icon.isNull() || mi->text.isEmpty())
            return QProxyStyle::sizeFromContents(type, opt, size, w);
        // The bar measures an item with a picture by the picture alone: room
        // for the caption too, so that it is never cut off.
        const QSize text = mi->fontMetrics.size(Qt::TextShowMnemonic, mi->text);
        QSize s = QProxyStyle::sizeFromContents(type, opt, text.expandedTo(size), w);
        s.rwidth() += IconExtent(w) + kGap;
        return s;
    }
    void drawControl(ControlElement el, const QStyleOption* opt, QPainter* p,
                     const QWidget* w) const override {
        const auto* mi = qstyleoption_cast<const QStyleOptionMenuItem*>(opt);
        if (el != CE_MenuBarItem || !mi || mi->icon.isNull() || mi->text.isEmpty()) {
            QProxyStyle::drawControl(el, opt, p, w);
            return;
        }
        QStyleOptionMenuItem bare = *mi;
        bare.icon = QIcon();
        bare.text.clear();
        QProxyStyle::drawControl(el, &bare, p, w); // the item's background
        const int ext = IconExtent(w);
        const QRect r = mi->rect;
        const QPixmap pic =
            mi->icon.pixmap(QSize(ext, ext), (mi->state & State_Enabled) ? QIcon::Normal : QIcon::Disabled);
        const int x = r.left() + kGap;
        p->drawPixmap(x, r.top() + (r.height() - ext) / 2, pic);
        drawItemText(p, r.adjusted(ext + kGap, 0, 0, 0), Qt::AlignCenter | Qt::TextShowMnemonic, mi->palette,
                     mi->state & State_Enabled, mi->text, QPalette::ButtonText);
    }

private:
    static constexpr int kGap = 4;
    int IconExtent(const QWidget* w) const { return pixelMetric(PM_SmallIconSize, nullptr, w); }
};

// The user menu's picture ("myaccount"): a head and shoulders.
QIcon MyAccountPicture(const QColor& color) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(10, 3, 12, 12));
    QPainterPath body;
    body.moveTo(4, 30);
    body.cubicTo(4, 19, 28, 19, 28, 30);
    body.closeSubpath();
    p.drawPath(body);
    return QIcon(pm);
}

// The stored rating of a row's track (0: not rated).
int StoredRatingOf(const TKxListModel& lv, int index) {
    const QString file = std::as_const(*lv._items.Get(index)).SubItems[5];
    TPlaylistEntry e;
    e.filename = file;
    ReadTrackInfo(file, e, 2);
    return e.Rating;
}

} // namespace

void TForm1::BuildPlaylistMenuItems() {
    TMenus& m = *FMenus;
    const auto keyed = [this](QAction* a) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    };

    // ---- The row menu: "Delete all", "Tools" with rating and category, "Move to".
    QAction* delAll = MenuItem(PlaylistMenu, "aEditDelAll", QStringLiteral("Delete all"),
                               QKeySequence(Qt::CTRL | Qt::Key_Delete));
    keyed(delAll);
    connect(delAll, &QAction::triggered, this, [this] { aEditDelAllExecute(); });
    QMenu* tools = NewSubMenu(PlaylistMenu, new QMenu(PlaylistMenu), "miTools1", QStringLiteral("Tools"));
    QMenu* rating = NewSubMenu(tools, new QMenu(tools), "Rating1", QStringLiteral("Set Rating"));
    auto* ratingGroup = new QActionGroup(rating);
    ratingGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (int n = 0; n <= 10; ++n) {
        QAction* a = rating->addAction(n == 0 ? QStringLiteral("Not set") : QString::number(n));
        a->setObjectName(QStringLiteral("miRating%1").arg(n));
        a->setCheckable(true);
        a->setData(n);
        ratingGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, n] { miRating0Click(n); });
    }
    QMenu* types =
        NewSubMenu(tools, new TFileTypeMenu(tools), "SetFileType1", QStringLiteral("Set File Type"));
    QAction* convert = MenuItem(tools, "N52", QStringLiteral("Convert..."));
    connect(convert, &QAction::triggered, this, [this] { N52Click(); });
    connect(tools, &QMenu::aboutToShow, this, [this] {
        Rating1Click();
        SetFileType1Click();
    });
    connect(rating, &QMenu::aboutToShow, this, [this] { Rating1Click(); });
    connect(types, &QMenu::aboutToShow, this, [this] { SetFileType1Click(); });
    NewSubMenu(PlaylistMenu, new QMenu(PlaylistMenu), "Moveto1", QStringLiteral("Move to"));
    connect(PlaylistMenu, &QMenu::aboutToShow, this, [this] {
        PlaylistMenuPopup();
        FillMoveToMenu();
        UpdateEditActions();
    });

    // ---- Main menu: playlist, tools, view and level items.
    QAction* repeat =
        MenuItem(m.mPlaylist, "rackListRepeatProtection1", QStringLiteral("Track List Repeat Protection..."));
    connect(repeat, &QAction::triggered, this, [this] { rackListRepeatProtection1Click(); });
    // "Add command..." (Alt+C): a command row after the selected row.
    QAction* command = MenuItem(m.mPlaylist, "Addcommandbeta1", QStringLiteral("Add command..."),
                                QKeySequence(Qt::ALT | Qt::Key_C));
    connect(command, &QAction::triggered, this, [this] { Addcommandbeta1Click(); });
    // Playlist > Extra: the sweepers' repeat protection (needs the settings right).
    if (auto* extra = m.mPlaylist->findChild<QMenu*>(QStringLiteral("Extra1"))) {
        QAction* sweeper =
            MenuItem(extra, "Sweeperrepeatprotection1", QStringLiteral("Sweeper repeat protection..."));
        connect(sweeper, &QAction::triggered, this, [this] {
            if (HasPerm(ucSettings, true)) ShowSweeperRepeatDialog(this);
        });
    }
    QAction* cache = MenuItem(m.mTools, "Cleartagcache1", QStringLiteral("Clear tag cache"));
    connect(cache, &QAction::triggered, this, [this] { Cleartagcache1Click(); });
    if (QMenu* view = MenuOf(Fullscreen1)) {
        QAction* info = MenuItem(view, "TrackInformation1", QStringLiteral("Track Information"),
                                 QKeySequence(Qt::CTRL | Qt::Key_I));
        info->setCheckable(true);
        info->setChecked(true);
        connect(info, &QAction::triggered, this, [this] { TrackInformation1Click(); });
    }
    if (QMenu* level = MenuOf(Peak1)) {
        level->addSeparator();
        QMenu* max = NewSubMenu(level, new QMenu(level), "Max1", QStringLiteral("Max"));
        for (int dB : {0, 3}) {
            QAction* a = MenuItem(max, dB == 0 ? "N0dB1" : "N3dB1", QStringLiteral("%1 dB").arg(dB));
            a->setCheckable(true);
            a->setData(dB);
            // The click has toggled the mark already: a click on the marked
            // item only puts it back.
            connect(a, &QAction::triggered, this, [this, a](bool nowChecked) { N0dB1Click(a, !nowChecked); });
        }
        max->actions().first()->setChecked(true);
    }

    // ---- File menu: the recent playlists between "Export/Print..." and Exit.
    UpdateRecentPlaylistsMenu();
    m.mFile->addSeparator();
    for (QAction* h : RecentItems)
        m.mFile->addAction(h);
    m.mFile->addSeparator();
    QAction* exitItem = MenuItem(m.mFile, "N20", QStringLiteral("Exit"));
    connect(exitItem, &QAction::triggered, this, [this] { N20Click(); });
    connect(m.N33, &QAction::triggered, this, [this] { N33Click(); });

    // ---- The tray menu's exit item.
    auto* tray = findChild<QMenu*>(QStringLiteral("TrayMenu"));
    if (!tray) {
        tray = new QMenu(this);
        tray->setObjectName(QStringLiteral("TrayMenu"));
    }
    QAction* trayExit = MenuItem(tray, "N45", QStringLiteral("Exit"));
    connect(trayExit, &QAction::triggered, this, [this] { N20Click(); });
    if (TrayIcon1 && !TrayIcon1->contextMenu()) TrayIcon1->setContextMenu(tray);

    // ---- The scheduler list's "Show groups" (its menu takes the item).
    auto* groups = findChild<QAction*>(QStringLiteral("Showgroups1"));
    if (!groups) {
        groups = new QAction(QStringLiteral("Show groups"), this);
        groups->setObjectName(QStringLiteral("Showgroups1"));
        groups->setCheckable(true);
        groups->setChecked(true);
        if (auto* menu = findChild<QMenu*>(QStringLiteral("SchedulerListMenu"))) menu->addAction(groups);
    }
    connect(groups, &QAction::triggered, this, [this](bool on) { Showgroups1Click(on); });

    // ---- The edit actions follow the focus at once and the selection on
    // the panel's 100 ms pass.
    connect(qApp, &QApplication::focusChanged, this, [this] { UpdateEditActions(); });
    RightAlignMenuItems();
}

// ---------------------------------------------------------------- rating and category

void TForm1::Rating1Click() {
    TKxListView* lv = LV();
    const int selected = lv ? lv->GetSelCount() : 0;
    const int stored = selected == 1 ? StoredRatingOf(*lv, lv->FirstSelected()) : -1;
    const std::optional<QString> check = RatingItemToCheck(selected, stored);
    if (!check) return; // a rating outside 0..10: the marks stay
    for (int n = 0; n <= 10; ++n)
        if (auto* a = findChild<QAction*>(QStringLiteral("miRating%1").arg(n))) a->setChecked(false);
    if (!check->isEmpty())
        if (auto* a = findChild<QAction*>(*check)) a->setChecked(true);
}

void TForm1::SetFileType1Click() {
    auto* menu = findChild<QMenu*>(QStringLiteral("SetFileType1"));
    if (!menu) return;
    menu->clear();
    const QStringList captions = FileTypeMenuCaptions();
    for (int i = 0; i < captions.size(); ++i) {
        if (i == 1) {
            menu->addSeparator();
            continue;
        }
        const int tag = i == 0 ? 0 : i; // "Music", then categories 2 … last
        QAction* a = menu->addAction(captions[i]);
        a->setData(tag);
        connect(a, &QAction::triggered, this, [this, tag] { SetFileTypeSubitemClick(tag); });
    }
}

// ---------------------------------------------------------------- move to, edit actions

void TForm1::FillMoveToMenu() {
    auto* menu = findChild<QMenu*>(QStringLiteral("Moveto1"));
    if (!menu || !SettingsModuleReady()) return;
    menu->clear();
    const TPlaylistTabs& tabs = *Profile().PlaylistTabs;
    const int shown = pcPlaylist->ActivePageIndex();
    for (int i = 0; i < tabs.Count(); ++i) {
        if (i == shown || tabs[i].TabType() != 0) continue;
        QAction* a = menu->addAction(tabs[i].Caption());
        a->setData(i);
        connect(a, &QAction::triggered, this, [this, i] { MoveToMenuItemClick(i); });
    }
}

void TForm1::UpdateEditActions() {
    // An open menu holds the keyboard: the states set as it opened (for the
    // list that had the focus) stand until it closes, or "Delete all" would
    // grey out under the operator's pointer.
    if (QApplication::activePopupWidget()) return;
    TKxListView* lv = LV();
    QWidget* focus = QApplication::focusWidget();
    TEditActionInput in;
    in.ListFocused = qobject_cast<TKxListView*>(focus) != nullptr;
    in.ShownListFocused = lv && focus == lv;
    in.RichEditFocused = qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus);
    if (lv) {
        in.HasSelection = lv->FirstSelected() >= 0;
        in.RowCount = lv->Count();
        in.CanUndo = lv->CanUndo();
    }
    in.ClipboardRows = ItemClipboard().Count();
    const TEditActionState s = EditActionStates(in);
    const std::pair<const char*, bool> states[] = {
        {"aEditCut", s.Cut},   {"aEditCopy", s.Copy},     {"aEditDel", s.Del},  {"aEditPaste", s.Paste},
        {"aEditUndo", s.Undo}, {"aEditDelAll", s.DelAll}, {"aEditCrop", s.Crop}};
    for (const auto& [name, enabled] : states)
        for (QAction* a : PlaylistMenu->findChildren<QAction*>(QString::fromLatin1(name)))
            a->setEnabled(enabled);
    for (const char* name : {"N53", "N63", "N64"}) // the selected rows' files
        if (QAction* a = PlaylistMenu->findChild<QAction*>(QString::fromLatin1(name)))
            a->setEnabled(in.HasSelection);
}

// ---------------------------------------------------------------- window commands

void TForm1::N0dB1Click(QAction* item, bool wasChecked) {
    if (wasChecked) {
        item->setChecked(true);
        return;
    }
    if (QMenu* max = MenuOf(item))
        for (QAction* a : max->actions())
            a->setChecked(a == item);
    const int dB = item->data().toInt();
    KxLevelGraph21->SetMax_dB(dB);
    KxLevelGraph22->SetMax_dB(dB);
    Profile().LevelMeterMax = dB;
}

void TForm1::N20Click() {
    // The shell asks for the right and may let the operator confirm.
    if (FShell) FShell->CloseRequest(crExit);
}

void TForm1::TrackInformation1Click() {
    auto* panel = findChild<QWidget*>(QStringLiteral("Panel11"));
    auto* item = findChild<QAction*>(QStringLiteral("TrackInformation1"));
    const bool shown = !(panel ? !panel->isHidden() : Profile().ShowInformation());
    if (panel) panel->setVisible(shown);
    if (item) item->setChecked(shown);
    Profile().ShowInformation = shown;
    FPanelSvc->UpdateFileInfo(false, -1);
    // Without the panel the choice is still kept for the next start.
    if (!panel) NotAvailableYet(QStringLiteral("The track information panel"));
}

void TForm1::Showgroups1Click(bool checked) {
    Profile().ShowSchedulerGroups = checked;
    if (FShell) FShell->Scheduler().SetScheduleShowGroups(checked);
}

void TForm1::rackListRepeatProtection1Click() {
    if (!HasPerm(ucSettings, true)) return;
    if (!FPanelSvc->ShowTrackListRepeat())
        NotAvailableYet(QStringLiteral("The track list repeat protection window"));
}

void TForm1::ApplyPlaylistMenuProfile(const TProfileStd& p) {
    const int top = LevelMeterTopOfScale(p.LevelMeterMax());
    if (auto* a = findChild<QAction*>(top == 3 ? QStringLiteral("N3dB1") : QStringLiteral("N0dB1")))
        N0dB1Click(a, false);
    if (!p.ShowInformation()) {
        if (auto* panel = findChild<QWidget*>(QStringLiteral("Panel11"))) panel->hide();
        if (auto* item = findChild<QAction*>(QStringLiteral("TrackInformation1"))) item->setChecked(false);
    }
    if (auto* groups = findChild<QAction*>(QStringLiteral("Showgroups1"))) {
        groups->setChecked(p.ShowSchedulerGroups());
        if (FShell) FShell->Scheduler().SetScheduleShowGroups(p.ShowSchedulerGroups());
    }
    UpdateRecentPlaylistsMenu();
}

// ---------------------------------------------------------------- right-aligned items

void TForm1::RightAlignMenuItems() {
    if (!FMenus || !FMenus->User2) return;
    TMenus& m = *FMenus;
    auto* right = qobject_cast<QMenuBar*>(MainMenuXP1->cornerWidget(Qt::TopRightCorner));
    if (!right) {
        right = new QMenuBar(MainMenuXP1);
        right->setObjectName(QStringLiteral("MainMenuRight"));
        right->setNativeMenuBar(false);
        auto* style = new TPictureBarStyle;
        style->setParent(right);
        right->setStyle(style);
        MainMenuXP1->setCornerWidget(right, Qt::TopRightCorner);
    }
    // The user menu and the update notice, in the bar's order, at its right end.
    QAction* user = m.User2->menuAction();
    for (QAction* a : MainMenuXP1->actions())
        if (a == user || a == m.UpdateAvailable) {
            MainMenuXP1->removeAction(a);
            right->addAction(a);
        }
    // The picture is made anew on each call, in the bar's text colour.
    user->setIcon(MyAccountPicture(MainMenuXP1->palette().color(QPalette::ButtonText)));
    right->adjustSize();
    right->updateGeometry();
    // The bar lays its corner out again on a resize.
    QResizeEvent relayout(MainMenuXP1->size(), MainMenuXP1->size());
    QApplication::sendEvent(MainMenuXP1, &relayout);
    MainMenuXP1->update();
}

} // namespace kx
