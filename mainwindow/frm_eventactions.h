#pragma once
// TEventActionsFrm ("Event Actions"): the list of actions of an event that
// runs several of them in order, one action line (track, playlist, folder or
// command) a row. The event editor fills it from the event's action text and
// joins the rows back on OK. Modal, made per use. Main thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QPoint>
#include <QtWidgets/QDialog>

#include <functional>

class QMenu;
class QAction;
class QPushButton;
class QListWidget;

namespace kx {

class TKxPosSave;

// Edits a special item's text (text-to-speech, stream, pause...): 0 when the
// text is no special item, 1 when it is one and stays unchanged, 2 when
// confirmed with newText (the codes of EditSpecialItem).
using TEditSpecialAction = std::function<int(const QString& text, QString& newText)>;

// The rows of an action text: one per line that is not empty (CR LF, LF or
// CR between lines).
QStringList SplitEventActions(const QString& actions);
// The action text of rows: the rows that are not blank after trimming,
// untrimmed, joined by CR LF (no separator after the last one).
QString JoinEventActions(const QStringList& rows);

// What the dialog does to its rows, without a display.
class TEventActionsLogic {
public:
    QStringList Rows;
    int Selected = -1; // -1: none

    // Appends the files in the order given; the last becomes selected.
    void AddFiles(const QStringList& files);
    // Appends a command dialog's result with a trailing ".command" (any
    // case) removed. Blank results add nothing.
    void AddCommand(const QString& fileName);
    // Appends any other composed action (the wizard's result).
    void AddAction(const QString& action);
    // Drag inside the list: the row `from` moves to `target` (-1: dropped
    // below all rows, meaning the last row). False when nothing moved.
    bool MoveRow(int from, int target);
    // Removes the selected row; false when none is selected.
    bool DeleteSelected();
    // "Edit action" on the selected row: a special item goes to its editor;
    // any other text to the text query (rename). False when nothing changed.
    bool EditSelected(const TEditSpecialAction& editSpecial,
                      const std::function<bool(QString& text)>& askText);
};

class TEventActionsFrm : public QDialog {
    Q_OBJECT
public:
    explicit TEventActionsFrm(QWidget* owner = nullptr);
    ~TEventActionsFrm() override;

    TEventActionsLogic& Logic() { return FLogic; }
    // Shows the rows again from the logic (and its selection).
    void ShowRows();
    // The row captions in order.
    QStringList Rows() const;
    void SetRows(const QStringList& rows);

    // The special-item editor "Edit action" uses (none: every row goes to
    // the text query).
    TEditSpecialAction EditSpecial;
    // The filter of the open dialog ("Audio Files|*.mp3;*.wav|All|*").
    QString FileFilter;

    QListWidget* lActions2 = nullptr;
    QPushButton *BitBtn3 = nullptr, *BitBtn4 = nullptr, *BitBtn9 = nullptr;
    QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr; // hidden: wizard, track or playlist
    QMenu* PopupMenu1 = nullptr;
    QAction *Addtrackorplaylist1 = nullptr, *Command1 = nullptr, *Wizard1 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr; // OK, Cancel
    TKxPosSave* KxPosSave1 = nullptr;

    // The questions the dialog asks, each a window unless replaced (tests
    // answer them): the files of the open dialog, the command dialog's
    // FName, the wizard's result, the text query titled "Edit", and "Are
    // you sure?" before deleting.
    std::function<QStringList()> ChooseFiles;
    std::function<bool(QString& fileName)> AskCommand;
    std::function<bool(QString& action)> AskWizard;
    std::function<bool(QString& text)> AskText;
    std::function<bool()> ConfirmDelete;

    // The handlers (tests call them directly).
    void AddtrackorplaylistClick();
    void Command1Click();
    void Wizard1Click();
    void EditClick();
    void DeleteClick();
    // A drop on the list at pos (viewport coordinates) from source: only
    // rows of the list itself are taken. True when a row moved.
    bool DropRowAt(QPoint pos, const QObject* source);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void SyncSelection();
    TEventActionsLogic FLogic;
};

// Shows the dialog on actions (split into rows by SplitEventActions) with the
// open dialog's filter; on OK actions becomes the joined rows
// (JoinEventActions) and the result is true.
bool ShowEventActions(QWidget* owner, QString& actions, const QString& fileFilter,
                      const TEditSpecialAction& editSpecial = {});

} // namespace kx
