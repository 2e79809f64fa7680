/*
 * Asks the operator for one command and hands it back in one of two forms. The dialog offers the
 * entries of InsertCommandItems in an editable box; OK puts the text through InsertCommandResult
 * into FName and closes. ShowInsertCommand returns that FName, while ShowInsertCommandText takes
 * the text of the box as it stands. Both make a new dialog for each call and leave the caller's
 * string alone unless OK was pressed. CommandFromItemName goes the other way, from item name back
 * to command.
 */
#include "mainwindow/frm_addcommand.h"

#include "foundation/ov_commands.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_translate.h"
#include "mainwindow/ov_playlistedit.h"
#include "scheduler/frm_schedulewiz.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_modal.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

namespace kx {

namespace {

const QString kSuffix = QStringLiteral(".command");

QPushButton* NamedButton(const QString& caption, const char* name, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

// The entries that end in a space, such as "run " and "setvol ", are there to be completed: the
// operator picks one and types the argument straight after it.
QStringList InsertCommandItems() {
    return {QStringLiteral("stop"),          QStringLiteral("scheduler on"),
            QStringLiteral("scheduler off"), QStringLiteral("connect"),
            QStringLiteral("disconnect"),    QStringLiteral("run "),
            QStringLiteral("setvol "),       QStringLiteral("getfile "),
            QStringLiteral("clearplaylist"), QStringLiteral("set repeat_list on"),
            QStringLiteral("set repeat_list off"), QStringLiteral("playrequestedsong"),
            QStringLiteral("stopoverlays"),  QStringLiteral("eqpreset "),
            QStringLiteral("relaystop"),     QStringLiteral("resetplayedstate")};
}

QString InsertCommandResult(const QString& text) {
    return CommandEntryText(text);
}

QString CommandFromItemName(const QString& fileName) {
    // Cuts by length, so the case of the rest is kept: "setvol 50.COMMAND" has 17 characters,
    // loses 8 and gives "setvol 50". One suffix goes at most.
    if (fileName.endsWith(kSuffix, Qt::CaseInsensitive)) return fileName.left(fileName.size() - kSuffix.size());
    return fileName;
}

TInsCommandFrm::TInsCommandFrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("InsCommandFrm"));
    setWindowTitle(QStringLiteral("Insert command"));

    Label2 = new QLabel(QStringLiteral("Command"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setMaxVisibleItems(15);
    // Otherwise Enter in the box would add the typed text to the list.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->addItems(InsertCommandItems());
    ComboBox1->setCurrentText(QStringLiteral("stop"));
    // A typed text stays as typed ("STOP" is not replaced by the item "stop").
    ComboBox1->completer()->setCaseSensitivity(Qt::CaseSensitive);
    Label2->setBuddy(ComboBox1);
    BitBtn1 = NamedButton(QStringLiteral("Wizard"), "BitBtn1", this);
    BitBtn1->hide();
    Button3 = NamedButton(QStringLiteral("?"), "Button3", this);

    auto* row = new QHBoxLayout;
    row->addWidget(ComboBox1, 1);
    row->addWidget(BitBtn1);
    // Creates Button1 and Button2, so their names and connections have to come after it.
    QHBoxLayout* buttons = OkCancelRow(this, Button1, Button2);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2->setObjectName(QStringLiteral("Button2"));
    buttons->insertWidget(0, Button3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label2);
    layout->addLayout(row);
    layout->addStretch(1);
    layout->addLayout(buttons);
    resize(320, 120);

    connect(Button1, &QPushButton::clicked, this, &TInsCommandFrm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button3, &QPushButton::clicked, this, [] {
        ShowHelpFile(HelpFilePath(ResolveLangDir()) + QStringLiteral("::/scheduler_commands.htm"));
    });
    connect(BitBtn1, &QPushButton::clicked, this, &TInsCommandFrm::BitBtn1Click);
}

void TInsCommandFrm::Button1Click() {
    FName = InsertCommandResult(ComboBox1->currentText());
    accept();
}

void TInsCommandFrm::BitBtn1Click() {
    QString res;
    // A cancelled wizard leaves the box as it was. A result only replaces the text; the operator
    // still has to press OK.
    if (ShowScheduleWizard(this, false, res)) ComboBox1->setCurrentText(res);
}

void TInsCommandFrm::showEvent(QShowEvent* event) {
    PrepareDialog(this);
    TranslateWindow(this, QStringLiteral("AddCommand.Captions"));
    QDialog::showEvent(event);
}

bool ShowInsertCommand(QWidget* owner, QString& fileName) {
    // d lives to the end of the function, so the widgets and FName can still be read after exec.
    TModalDialog<TInsCommandFrm> d(owner);
    if (d.exec() != QDialog::Accepted) return false;
    fileName = d->FName;
    return true;
}

bool ShowInsertCommandText(QWidget* owner, QString& text) {
    TModalDialog<TInsCommandFrm> d(owner);
    if (d.exec() != QDialog::Accepted) return false;
    text = d->ComboBox1->currentText();
    return true;
}

} // namespace kx
