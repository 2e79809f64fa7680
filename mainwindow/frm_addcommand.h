#pragma once
// TInsCommandFrm ("Insert command"): the operator picks or types one command;
// the result is the command as a command-item file name (the command
// followed by ".command"), or the text as typed when it is a folder or no
// command. Modal, made per use. Main thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

class QComboBox;
class QLabel;
class QPushButton;

namespace kx {

// The commands the box offers, in order.
QStringList InsertCommandItems();
// The dialog's result for a text: ".command" appended when it is a command
// and no existing folder, else the text unchanged.
QString InsertCommandResult(const QString& text);
// A command-item file name back to its command: a trailing ".command" (any
// case) removed.
QString CommandFromItemName(const QString& fileName);

class TInsCommandFrm : public QDialog {
    Q_OBJECT
public:
    explicit TInsCommandFrm(QWidget* owner = nullptr);

    QString FName; // the result after OK

    QLabel* Label2 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr; // OK, Cancel, "?"
    QPushButton* BitBtn1 = nullptr; // hidden: the schedule wizard

    void Button1Click(); // OK: sets FName and accepts
    void BitBtn1Click(); // the wizard's result into ComboBox1

protected:
    void showEvent(QShowEvent* event) override;
};

// Shows the dialog; on OK fileName is its FName and the result is true.
bool ShowInsertCommand(QWidget* owner, QString& fileName);
// The same dialog for callers that make the item name themselves
// (CommandEntryText): on OK text is the command as typed or chosen.
bool ShowInsertCommandText(QWidget* owner, QString& text);

} // namespace kx
