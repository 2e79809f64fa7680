#pragma once
// The multi-select folder browser of the music library program: a folder
// tree with Ctrl and Shift selection, OK and Cancel. The answer lists the
// chosen folders in the order they were selected.
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <vector>

class QTreeWidgetItem;

namespace kx {

class TKxShellTreeView;

// One selected node: its text and its folder.
struct TBrowseNode {
    QString Text;
    QString Path;
};
// The folders of the selected nodes in selection order, without the
// placeholder nodes ("...") of folders not listed yet and without nodes
// that name no folder.
QStringList BrowseSelection(const std::vector<TBrowseNode>& selected);

class TBrowseForFolder : public QDialog {
    Q_OBJECT
public:
    explicit TBrowseForFolder(const QString& startFolder, QWidget* parent = nullptr);
    TKxShellTreeView* Tree = nullptr;
    // The answer for the current selection.
    QStringList Folders() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void SelectionChanged();
    QString FStart;
    bool FInitialised = false;
    std::vector<QTreeWidgetItem*> FOrder; // selected nodes, oldest first
};

// Shows the browser; true with the folders on OK.
bool BrowseForFolders(const QString& startFolder, QStringList& folders, QWidget* parent = nullptr);

} // namespace kx
