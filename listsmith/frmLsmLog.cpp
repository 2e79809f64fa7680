/*
 * Shows text lines in a memo and lets other code add to them without holding the window. AddLog
 * goes through one shared pointer that SetLogWindow replaces; the pointer does not own the window.
 */
#include "listsmith/frmLsmLog.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kx {

namespace {
TForm3* gLogWindow = nullptr; // the program's one log window (main thread)
}

TForm3::TForm3(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Log"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo1);
    layout->addLayout(buttons);
    // Nothing here sets delete-on-close, so closing just hides the window and the memo keeps its
    // lines.
    connect(Button1, &QPushButton::clicked, this, &QWidget::close);
    resize(420, 320);
}

void TForm3::ClearReport() {
    Memo1->clear();
}

void TForm3::Log(const QString& line) {
    Memo1->appendPlainText(line);
}

QStringList TForm3::Lines() const {
    const QString text = Memo1->toPlainText();
    // Splitting an empty text would give one empty line, so an empty memo is answered with an
    // empty list.
    return text.isEmpty() ? QStringList{} : text.split(u'\n');
}

void AddLog(const QString& line) {
    if (gLogWindow) gLogWindow->Log(line);
}

void SetLogWindow(TForm3* window) {
    gLogWindow = window;
}

} // namespace kx
