// The main tool bar (playlist files, add commands, settings, stream
// archive, work zones, left panel, jingles), its "Tool bar" switch, the
// playlist switches "Turn off after Next Track was used" and the centred
// playlist, and the layout the profile keeps: column layouts of the
// playlists, the event log and the explorer, the left panel's width and the
// control panel's height.
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_users.h"
#include "mainwindow/ov_listcolumns.h"
#include "mainwindow/ov_mainmenus.h"
#include "mainwindow/plmain_menus.h"
#include "playout/ov_playout.h"
#include "shell/ov_playershell.h"
#include "toolkit/KxButton.h"
#include "toolkit/kx_listview.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTreeView>

#include <algorithm>

namespace kx {

namespace {

// The smallest left panel and control panel the layout guards allow.
constexpr int kLeastLeftWidth = 246;
constexpr int kLeastControlHeight = 305;
// The title column of a playlist, which takes the room the others leave.
constexpr int kTitleColumn = 2;

QFrame* ToolSeparator(QWidget* parent, const char* name = nullptr) {
    auto* f = new QFrame(parent);
    if (name) f->setObjectName(QString::fromLatin1(name));
    f->setFrameShape(QFrame::VLine);
    f->setFrameShadow(QFrame::Sunken);
    f->setFixedSize(6, 20);
    return f;
}

// A header's sections as the profile's column layouts see them: a hidden
// section has width 0.
class THeaderColumns : public TColumnView {
public:
    explicit THeaderColumns(QHeaderView& h) : H(h) {}
    int ColumnCount() const override { return H.count(); }
    int ColumnWidth(int index) const override { return H.isSectionHidden(index) ? 0 : H.sectionSize(index); }
    void SetColumnWidth(int index, int width) override {
        if (index < 0 || index >= H.count()) return;
        H.setSectionHidden(index, width <= 0);
        if (width > 0) H.resizeSection(index, width);
    }
    std::vector<int> ColumnOrder() const override {
        std::vector<int> order;
        for (int v = 0; v < H.count(); ++v)
            order.push_back(H.logicalIndex(v));
        return order;
    }
    void SetColumnOrder(const std::vector<int>& order) override {
        for (int v = 0; v < int(order.size()) && v < H.count(); ++v) {
            const int from = H.visualIndex(order[size_t(v)]);
            if (from >= 0 && from != v) H.moveSection(from, v);
        }
    }

private:
    QHeaderView& H;
};

// The header of the left panel's explorer tree, when the panel has one.
QHeaderView* ExplorerHeader(const QWidget* pages) {
    auto* tree = pages ? pages->findChild<QTreeView*>(QStringLiteral("KxShellTreeView1")) : nullptr;
    return tree ? tree->header() : nullptr;
}

// Applies sizes to a splitter once it has its own size (a hidden window's
// splitters keep the sizes they were made with until they are shown).
class TPendingSize : public QObject {
public:
    TPendingSize(QSplitter* s, std::function<void()> apply) : QObject(s), S(s), Apply(std::move(apply)) {
        s->installEventFilter(this);
    }
    void Arm() {
        Pending = true;
        // After the layout changes already asked for (a row shown or hidden).
        if (S->isVisible() && S->window()->isVisible())
            QTimer::singleShot(0, this, [this] {
                if (Pending) Run();
            });
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (Pending && o == S && e->type() == QEvent::Resize)
            QTimer::singleShot(0, this, [this] {
                if (Pending) Run();
            });
        return false;
    }

private:
    void Run() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (!S->isVisible() || S->width() <= 0) return;
        Pending = false;
        Apply();
    }
    QSplitter* S;
    std::function<void()> Apply;
    bool Pending = false;
};

} // namespace

void TForm1::BuildToolBar() {
    auto* row = qobject_cast<QBoxLayout*>(Panel3->layout());
    row->setSpacing(1); // the buttons stand close, as in a tool bar
    int at = 0;
    const auto add = [&](QWidget* w) { row->insertWidget(at++, w); };
    const auto button = [&](const char* name, const QString& hint, const QString& caption,
                            std::function<void()> click) {
        TKxButton* b = MakeButton(name, hint, caption, Panel3);
        b->setProperty("kxToolCaption", caption);
        b->setFixedSize(QFontMetrics(b->font()).horizontalAdvance(caption) + 10, 22);
        b->OnClick = std::move(click);
        add(b);
        return b;
    };
    // The playlist files: the first four buttons.
    button("tbNew", QStringLiteral("New (Ctrl+N)"), QStringLiteral("New"), [this] { aNewExecute(); });
    button("tbOpen", QStringLiteral("Open (Ctrl+O)"), QStringLiteral("Open"), [this] { aOpenExecute(); });
    button("tbSave", QStringLiteral("Save (Ctrl+S)"), QStringLiteral("Save"),
           [this] { SaveCurrentPlaylist(); });
    button("tbSaveAs", QStringLiteral("Save As..."), QStringLiteral("Save as"),
           [this] { SaveCurrentPlaylistAs(); });
    add(ToolSeparator(Panel3));
    // The add commands.
    button("ToolButton6", QStringLiteral("Add file"), QStringLiteral("+File"), [this] { N25Click(); });
    button("ToolButton16", QStringLiteral("Add Folder"), QStringLiteral("+Folder"),
           [this] { ToolButton16Click(); });
    button("ToolButton15", QStringLiteral("Insert playlist"), QStringLiteral("+List"),
           [this] { N47Click(); });
    button("addplaylisttracks", QStringLiteral("Add tracks from playlist"), QStringLiteral("+Tracks"),
           [this] { N58Click(); });
    add(ToolSeparator(Panel3));
    // The broadcast button and its statistics come next (made with the row).
    at = row->indexOf(btn1) + 1;
    add(ToolSeparator(Panel3));
    button("ToolButton26", QStringLiteral("Settings (Ctrl+Shift+O)"), QStringLiteral("Settings"),
           [this] { OpenSettingsWindow(spGeneral); });
    TKxButton* archive = button("tbStreamArchive", QStringLiteral("Stream archive"),
                                QStringLiteral("Archive"), [this] { tbStreamArchiveClick(); });
    FMenus->tbStreamArchive = archive;
    add(ToolSeparator(Panel3));
    for (int n = 1; n <= 3; ++n) {
        const QByteArray name = "tbWz" + QByteArray::number(n);
        button(name.constData(), QStringLiteral("Work zones: %1").arg(n), QString::number(n),
               [this, n] { miWz1Click(n); });
    }
    button("tbWzAdd", QStringLiteral("Work zones: Additional"), QStringLiteral("+"), [this] {
        if (DZone) DZone->trigger();
    });
    button("tbLeftPanel", QStringLiteral("Left panel (Ctrl+L)"), QStringLiteral("Left"),
           [this] { ShowLeftPanelClick(); });
    // The jingles: each button shows while its jingle is assigned (CheckJingles).
    add(ToolSeparator(Panel3, "ToolButton25"));
    Panel23 = new QWidget(Panel3);
    Panel23->setObjectName(QStringLiteral("Panel23"));
    auto* p23 = new QHBoxLayout(Panel23);
    p23->setContentsMargins(0, 0, 0, 0);
    ToolBar1 = new QWidget(Panel23);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    auto* jingles = new QHBoxLayout(ToolBar1);
    jingles->setContentsMargins(0, 0, 0, 0);
    jingles->setSpacing(1);
    for (int n = 1; n <= 9; ++n) {
        const QByteArray name = "tbj" + QByteArray::number(n);
        TKxButton* j = MakeButton(name.constData(), QStringLiteral("Jingle"), QString::number(n), ToolBar1);
        j->setFixedSize(22, 22);
        j->OnClick = [this, n] { PlayJingl(n); };
        j->hide();
        jingles->addWidget(j);
    }
    p23->addWidget(ToolBar1);
    add(Panel23);

    // View › "Tool bar", before "Show search bar".
    mToolbar1 = new QAction(QStringLiteral("Tool bar"), this);
    mToolbar1->setObjectName(QStringLiteral("mToolbar1"));
    mToolbar1->setCheckable(true);
    mToolbar1->setChecked(true);
    connect(mToolbar1, &QAction::triggered, this, [this] { mToolbar1Click(); });
    if (QMenu* view = MainMenuXP1->findChild<QMenu*>(QStringLiteral("mView")))
        view->insertAction(Showsearchbar1, mToolbar1);
    // Playlist › the centred playlist: the playing row is kept in the middle.
    cbCenterList = new QAction(QStringLiteral("Центровка плейлиста"), this);
    cbCenterList->setObjectName(QStringLiteral("cbCenterList"));
    cbCenterList->setCheckable(true);
    cbCenterList->setChecked(true); // the profile's default
    connect(cbCenterList, &QAction::triggered, this, [this] { cbCenterListClick(); });
    if (QMenu* pl = FMenus->mPlaylist) {
        pl->addSeparator();
        pl->addAction(cbCenterList);
    }

    auto* left = new TPendingSize(Splitter2, [this] {
        const int w = FWantedLeftWidth;
        if (w >= 0) Splitter2->setSizes({w, std::max(1, Splitter2->width() - w - Splitter2->handleWidth())});
    });
    auto* control = new TPendingSize(Splitter1, [this] {
        if (FWantedControlHeight >= 0) SetControlPanelHeight(FWantedControlHeight);
    });
    FArmLayoutSizes = [left, control] {
        left->Arm();
        control->Arm();
    };
}

void TForm1::FitToolBar() {
    // The row keeps its short captions: a longer one the language file gave
    // becomes the button's hint, which a screen reader reads as its name.
    for (TKxButton* b : Panel3->findChildren<TKxButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QString own = b->property("kxToolCaption").toString();
        if (own.isEmpty() || b->Caption() == own) continue;
        b->SetHint(b->Caption());
        b->setAccessibleName(b->Caption());
        b->SetCaption(own);
    }
}

void TForm1::mToolbar1Click() {
    Profile().ShowToolBar = mToolbar1->isChecked();
    Panel3->setVisible(Profile().ShowToolBar());
    if (QLayout* l = pnTop->layout()) l->invalidate();
    pnTop->adjustSize();
}

void TForm1::cbCenterListClick() {
    Profile().CenterList = cbCenterList->isChecked();
}

// ---------------------------------------------------------------- the layout in the profile

void TForm1::StoreLayout(TProfileStd& p) {
    if (TKxListView* shown = LV()) {
        const TListColumns master(*shown);
        SaveColumnLayout(*p.Col_Master, master);
    }
    const TListColumns report(*lvReport);
    SaveColumnLayout(*p.Col_Report, report);
    if (QHeaderView* h = ExplorerHeader(PageControl1)) {
        const THeaderColumns explorer(*h);
        SaveColumnLayout(*p.Col_Explorer, explorer);
    }
    // Sizes still waiting for the window to show are what the profile holds.
    if (pnLeft->isVisible() && pnLeft->width() > 0) p.Sz_Width = pnLeft->width();
    if (pnControl->isVisible() && pnControl->height() > 0 && !isMaximized())
        p.Sz_Height = pnControl->height();
    p.ShowToolBar = mToolbar1->isChecked();
    p.CenterList = cbCenterList->isChecked();
    p.DisableRptOnNext = miDisableRptOnNext->isChecked();
    p.ExplorerSearchBar = Showsearchbar1->isChecked();
}

void TForm1::ApplyLayout(const TProfileStd& p) {
    mToolbar1->setChecked(p.ShowToolBar());
    Panel3->setVisible(p.ShowToolBar());
    cbCenterList->setChecked(p.CenterList());
    miDisableRptOnNext->setChecked(p.DisableRptOnNext());
    Showsearchbar1->setChecked(p.ExplorerSearchBar());
    Showsearchbar1Click();
    // Never below the guards' least sizes (the next save keeps the sizes shown).
    FWantedLeftWidth = std::max(p.Sz_Width(), kLeastLeftWidth);
    FWantedControlHeight = std::max(p.Sz_Height(), kLeastControlHeight);
    FArmLayoutSizes();
}

void TForm1::DeferredLayout(const TProfileStd& p) {
    // The playlists: the kept layout, or the design's with the narrow
    // columns hidden and the title taking the room left.
    for (int i = 0; i < PageCount(); ++i) {
        auto* lv = dynamic_cast<TKxListView*>(PageList(i));
        if (!lv || i >= p.PlaylistTabs->Count() || (*p.PlaylistTabs)[i].TabType() != 0) continue;
        TListColumns cols(*lv);
        if (p.Col_Master->Count() > 0) {
            ApplyColumnLayout(*p.Col_Master, cols);
        } else if (lv->ColumnCount() > kTitleColumn) {
            HideOnePixelColumns(cols);
            int others = 0;
            for (int c = 0; c < lv->ColumnCount(); ++c)
                if (c != kTitleColumn) others += cols.ColumnWidth(c);
            lv->SetColumnWidth(kTitleColumn, std::max(40, lv->viewport()->width() - (others + 40)));
        }
    }
    TListColumns report(*lvReport);
    if (p.Col_Report->Count() == lvReport->ColumnCount())
        ApplyColumnLayout(*p.Col_Report, report);
    else
        HideOnePixelColumns(report);
    if (QHeaderView* h = ExplorerHeader(PageControl1); h && p.Col_Explorer->Count() == h->count()) {
        THeaderColumns explorer(*h);
        ApplyColumnLayout(*p.Col_Explorer, explorer);
    }
    // The centre panel as the profile keeps it.
    ApplyCenterPanel(p.ShowCenterPanel());
    FArmLayoutSizes();
}

} // namespace kx
