/*
 * Builds the folder tree frame and holds free functions that another folder tree can share. One
 * event filter turns keys, clicks and search input into callbacks, while the double click and the
 * menu arrive as Qt signals. The handlers then act on the tree or call a hook, a std::function set
 * by the owner; an empty hook is skipped. FFN keeps the path of the last mouse press, apart from
 * the tree's selection. The hooks that Init uses must be set before it, and filling the tree is
 * left to UpdateTree.
 */
#include "mainwindow/fr_fileexplorer.h"

#include "toolkit/KxShellTreeView.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTreeWidgetItemIterator>
#include <QtWidgets/QVBoxLayout>

namespace kx {

namespace {

bool Visible(const QTreeWidgetItem* node) {
    for (const QTreeWidgetItem* p = node->parent(); p; p = p->parent())
        if (!p->isExpanded()) return false;
    return true;
}

// Gives null for a null node and for one that is not a TShellTreeNode, so callers can pass the
// result of itemAt straight in.
TShellItem* ItemOf(QTreeWidgetItem* node) {
    auto* n = dynamic_cast<TShellTreeNode*>(node);
    return n ? n->Item() : nullptr;
}

} // namespace

bool FindInTree(QTreeWidget* tree, const QString& text, bool fromNext) {
    if (!tree) return false;
    QTreeWidgetItem* selected = tree->selectedItems().value(0);
    // With nothing selected there is no node to start after, so the search begins at the top.
    // Otherwise the selected node itself is passed over, and the walk does not wrap round at the
    // end.
    bool started = !fromNext || !selected;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        QTreeWidgetItem* node = *it;
        if (!started) {
            started = node == selected;
            continue;
        }
        const QString caption = node->text(0);
        if (!Visible(node) || caption == QLatin1String("...") || !caption.contains(text, Qt::CaseInsensitive))
            continue;
        // Several nodes may be selected; they are dropped so that the next search goes on from
        // this hit.
        tree->clearSelection();
        tree->setCurrentItem(node);
        node->setSelected(true);
        tree->scrollToItem(node);
        return true;
    }
    return false;
}

QStringList ShellTreeExtensions(const QStringList& playable) {
    QStringList out = playable;
    // The playable list keeps its order and spelling: {"mp3", "M3U"} becomes mp3, M3U, cmd, m3u8,
    // in, desktop.
    for (const char* e : {"cmd", "m3u", "m3u8", "in", "desktop"})
        if (!out.contains(QLatin1String(e), Qt::CaseInsensitive)) out << QString::fromLatin1(e);
    return out;
}

bool IsShortcutFile(const QString& path) {
    return path.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive) ||
           path.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive);
}

bool FileTreeDblClick(TKxShellTreeView* tree, const std::function<void(const QString& file)>& insert) {
    if (!tree) return false;
    QTreeWidgetItem* node = tree->selectedItems().value(0);
    TShellItem* item = node ? ItemOf(node) : nullptr;
    if (!item || item->IsFolder || item->Path.isEmpty()) return false;
    if (IsShortcutFile(item->Path)) {
        QString target;
        if (!ResolveShortcut(item->Path, target) || !QFileInfo(target).isDir()) return false;
        tree->InitTree(target);
        return true;
    }
    if (insert) insert(item->Path);
    return true;
}

void SetUpExplorerTree(TKxShellTreeView* tree, QMenu* menu) {
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setDragEnabled(true);
    tree->setDragDropMode(QAbstractItemView::DragOnly);
    tree->setRootIsDecorated(true);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(tree, &QWidget::customContextMenuRequested, menu, [tree, menu](const QPoint& pos) {
        // A right click inside a multiple selection keeps it whole for the menu's action; a click
        // on a node outside replaces it.
        if (QTreeWidgetItem* node = tree->itemAt(pos); node && !node->isSelected()) {
            tree->clearSelection();
            tree->setCurrentItem(node);
        }
        // For a scroll area Qt gives this position in viewport coordinates, so the viewport must
        // map it.
        menu->popup(tree->viewport()->mapToGlobal(pos));
    });
}

TExplorerTreeEvents::TExplorerTreeEvents(TKxShellTreeView* tree, QLineEdit* search)
    : QObject(tree), FTree(tree), FSearch(search) {
    tree->installEventFilter(this);
    tree->viewport()->installEventFilter(this);
    if (search) search->installEventFilter(this);
}

bool TExplorerTreeEvents::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FTree && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // Insert is swallowed here even when no callback is set. The keypad modifier is not
        // tested, so the keypad's Insert counts too.
        if (k->key() == Qt::Key_Insert &&
            !(k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
            if (Insert) Insert();
            return true;
        }
    } else if (watched == FTree->viewport() && event->type() == QEvent::MouseButtonPress) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        // Beside the nodes itemAt gives null and nothing is reported. The press still goes on to
        // the tree, which does the selecting.
        if (TShellItem* item = ItemOf(FTree->itemAt(pos)); item && Pressed) Pressed(item->Path);
    } else if (FSearch && watched == FSearch) {
        if (event->type() == QEvent::KeyRelease) {
            if (SearchKeyUp) SearchKeyUp(static_cast<QKeyEvent*>(event)->key());
        } else if (event->type() == QEvent::MouseButtonPress && !FSearch->hasFocus()) {
            // A press while the box already has the focus reports nothing, so a click that moves
            // the caret keeps the typed text.
            if (SearchActivated) SearchActivated();
        }
    }
    return QObject::eventFilter(watched, event);
}

TFileExplorerFr::TFileExplorerFr(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("FileExplorerFr"));
    setProperty("kxFrame", true);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 2);
    v->setSpacing(2);
    KxShellTreeView1 = new TKxShellTreeView(this);
    KxShellTreeView1->setObjectName(QStringLiteral("KxShellTreeView1"));
    v->addWidget(KxShellTreeView1, 1);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    v->addWidget(Edit1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Addtoplaylist1 = PopupMenu1->addAction(QStringLiteral("Add to playlist (Ins)"));
    Addtoplaylist1->setObjectName(QStringLiteral("Addtoplaylist1"));
    Refresh1 = PopupMenu1->addAction(QStringLiteral("Refresh"));
    Refresh1->setObjectName(QStringLiteral("Refresh1"));
    PopupMenu1->addSeparator();
    Prelisten1 = PopupMenu1->addAction(QStringLiteral("Prelisten"));
    Prelisten1->setObjectName(QStringLiteral("Prelisten1"));
    connect(Addtoplaylist1, &QAction::triggered, this, [this] { Addtoplaylist1Click(); });
    connect(Refresh1, &QAction::triggered, this, [this] { Refresh1Click(); });
    connect(Prelisten1, &QAction::triggered, this, [this] { Prelisten1Click(); });
    SetUpExplorerTree(KxShellTreeView1, PopupMenu1);
    connect(KxShellTreeView1, &QTreeWidget::itemDoubleClicked, this, [this] { KxShellTreeView1DblClick(); });
    auto* events = new TExplorerTreeEvents(KxShellTreeView1, Edit1);
    events->Insert = [this] { Addtoplaylist1->trigger(); };
    events->Pressed = [this](const QString& path) { FFN = path; };
    events->SearchKeyUp = [this](int key) { Edit1KeyUp(key); };
    events->SearchActivated = [this] { Edit1MouseActivate(); };
}

TFileExplorerFr::~TFileExplorerFr() = default;

void TFileExplorerFr::Init() {
    if (Translate) Translate(this);
    UpdateColors();
}

void TFileExplorerFr::UpdateColors() {
    const QColor tree = TreeColor ? TreeColor() : QColor();
    const QColor lists = ListsColor ? ListsColor() : QColor();
    // An invalid colour, which also stands for an unset hook, leaves the palette as it is.
    if (tree.isValid()) {
        QPalette p = KxShellTreeView1->palette();
        p.setColor(QPalette::Base, tree);
        KxShellTreeView1->setPalette(p);
    }
    if (lists.isValid()) {
        QPalette p = Edit1->palette();
        p.setColor(QPalette::Base, lists);
        Edit1->setPalette(p);
    }
}

void TFileExplorerFr::UpdateTree() {
    // Painting is off during the rebuild. It must be switched on again when a call in the block
    // throws too, or the tree would stay unpainted.
    KxShellTreeView1->setUpdatesEnabled(false);
    try {
        KxShellTreeView1->InitTree(!Dir.isEmpty() && QFileInfo(Dir).isDir() ? Dir : QString());
        if (const int h = MainTreeItemHeight ? MainTreeItemHeight() : 0; h > 0)
            KxShellTreeView1->SetItemHeight(h);
    } catch (...) {
        KxShellTreeView1->setUpdatesEnabled(true);
        throw;
    }
    KxShellTreeView1->setUpdatesEnabled(true);
}

QString TFileExplorerFr::SelectedPath() const {
    return KxShellTreeView1->SelectedPath();
}

void TFileExplorerFr::Addtoplaylist1Click() {
    if (AddTracks) AddTracks(KxShellTreeView1);
}

// Takes the node last pressed with the mouse, not the selected one: moving through the tree with
// the arrow keys leaves FFN alone.
void TFileExplorerFr::Prelisten1Click() {
    if (Prelisten) Prelisten(FFN);
}

void TFileExplorerFr::Refresh1Click() {
    KxShellTreeView1->InitTree(KxShellTreeView1->SelectedPath());
}

void TFileExplorerFr::KxShellTreeView1DblClick() {
    FileTreeDblClick(KxShellTreeView1, InsertFile);
}

// Any key but Enter searches again from the top. With the visible nodes Live, Album and Live 2,
// typing "li" selects Live, Enter goes on to Live 2, and a further Enter finds nothing and leaves
// Live 2 selected.
void TFileExplorerFr::Edit1KeyUp(int key) {
    FindInTree(KxShellTreeView1, Edit1->text(), key == Qt::Key_Return || key == Qt::Key_Enter);
}

void TFileExplorerFr::Edit1MouseActivate() {
    Edit1->clear();
}

} // namespace kx
