#pragma once
// The "Auto Intro" dialog: the list of auto-intro rules of the profile, with
// their check marks, adding, editing, deleting and reordering them, and the
// switch of the whole feature. TAutoIntroLogic holds what the dialog does to
// the rules and needs no display; TAutoIntroFrm shows it. Modal, made for
// each call and freed afterwards; the profile is saved when it closes.
// Main thread only.

#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <functional>
#include <vector>

class QCheckBox;
class QPoint;
class QListWidget;
class QPushButton;

namespace kx {

class TAutoIntroLogic {
public:
    struct TRow {
        QString Caption; // the rule's name
        bool Checked = false;
    };

    // One row per rule of the profile, in list order.
    static std::vector<TRow> Rows();
    // A check mark changed: the rule's Enabled follows at once.
    static void SetEnabled(int index, bool enabled);
    // "Delete": when a rule is selected and confirm() agrees.
    static bool Delete(int index, const std::function<bool()>& confirm);
    // "Up" (tag -1) and "Down" (tag 1): the new index of the moved rule, or
    // -1 when the target lies outside the list.
    static int MoveBy(int index, int tag);
    // A row dragged onto another: the dragged rule takes the target's index.
    static bool DragDrop(int from, int to);
    // Closing: the feature's switch, then the profile saved to its file.
    static bool Close(bool autoIntroEnabled);
};

class TAutoIntroFrm : public QDialog {
public:
    explicit TAutoIntroFrm(QWidget* owner = nullptr);

    QListWidget* lvRules;
    QCheckBox* chAutoIntroRules;
    QPushButton* btAdd;
    QPushButton* btEdit;
    QPushButton* btRemove;
    QPushButton* btMoveUp;
    QPushButton* btMoveDown;
    QPushButton* btHelp;
    QPushButton* btOK;

    // Rebuilds the rows; check changes meanwhile are not written back.
    void FillList();
    // The selected row, -1 none.
    int Selected() const;
    void Select(int index);

    void AddClick();
    void EditClick();
    void RemoveClick();
    // btMoveUp and btMoveDown, by the sender's Tag.
    void MoveClick(int tag);
    // A row dropped at pos of the list's viewport: taken only when the drag
    // came from the list itself (source) and ends on a row.
    bool DropRow(const QObject* source, const QPoint& pos);

    // What the dialog asks or opens (tests answer without windows).
    std::function<bool()> ConfirmDelete;
    // The rule editor: index -1 makes a new rule; true when stored.
    std::function<bool(int index)> EditRule;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Closing();
    bool FUpdatingList = false;
    bool FClosed = false;
};

// Shows the "Auto Intro" dialog modally and frees it.
void ShowAutoIntroSettings(QWidget* owner);

} // namespace kx
