/*
 * Lets the user pick several folders in a tree and returns their paths in the order of selection.
 * The tree is filled at the first show; after that SelectionChanged keeps FOrder in step with the
 * tree, Folders() turns it into text and path pairs, and BrowseSelection filters those.
 * BrowseForFolders wraps it in one modal call.
 */
#include "base/frm_browsefolder.h"

#include "base/base_helpers.h"
#include "toolkit/KxShellTreeView.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace kx {

// For the nodes ("Music", "/m"), ("...", "/m/a") and ("Computer", "") the result is just "/m".
QStringList BrowseSelection(const std::vector<TBrowseNode>& selected) {
    QStringList out;
    for (const TBrowseNode& n : selected)
        if (n.Text != QLatin1String("...") && !n.Path.isEmpty()) out << n.Path;
    return out;
}

TBrowseForFolder::TBrowseForFolder(const QString& startFolder, QWidget* parent)
    : QDialog(parent), FStart(startFolder) {
    setObjectName(QStringLiteral("BrowseForFolder"));
    setWindowTitle(QStringLiteral("Browse for Folder"));
    auto* v = new QVBoxLayout(this);
    Tree = new TKxShellTreeView(this);
    Tree->setObjectName(QStringLiteral("Tree"));
    Tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    v->addWidget(Tree, 1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);
    connect(Tree, &QTreeWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
    resize(420, 480);
}

void TBrowseForFolder::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A later show of the same dialog keeps the tree and its selection, because InitTree() runs
    // once.
    if (!FInitialised) {
        FInitialised = true;
        Tree->InitTree(FStart);
    }
}

// With FOrder A, B and a tree selection of B, C, A is dropped and C appended, giving B, C. Items
// that arrive together, as with a Shift range, are appended in the order selectedItems() gives
// them.
void TBrowseForFolder::SelectionChanged() {
    const QList<QTreeWidgetItem*> now = Tree->selectedItems();
    // Keep the order of selection: drop what left, append what came.
    FOrder.erase(std::remove_if(FOrder.begin(), FOrder.end(), [&](QTreeWidgetItem* i) { return !now.contains(i); }),
                 FOrder.end());
    for (QTreeWidgetItem* i : now)
        if (std::find(FOrder.begin(), FOrder.end(), i) == FOrder.end()) FOrder.push_back(i);
}

QStringList TBrowseForFolder::Folders() const {
    std::vector<TBrowseNode> nodes;
    for (QTreeWidgetItem* i : FOrder) {
        // An item of another class, or a node without a shell item, gets an empty path and is then
        // dropped by BrowseSelection().
        auto* node = dynamic_cast<TShellTreeNode*>(i);
        nodes.push_back({i->text(0), node && node->Item() ? node->Item()->Path : QString()});
    }
    return BrowseSelection(nodes);
}

// On Cancel folders is left untouched. OK with nothing selected returns true and an empty list.
bool BrowseForFolders(const QString& startFolder, QStringList& folders, QWidget* parent) {
    TBrowseForFolder dlg(startFolder, parent);
    if (dlg.exec() != QDialog::Accepted) return false;
    folders = dlg.Folders();
    return true;
}

} // namespace kx
