#pragma once
// TRenameFrm: the small modal text query used to name new tabs, rename tabs
// and files, and name event actions. 388 × 87, only its width can change
// (at least 200), centred on the main window; captions from the language
// file's section "RenameForm.Captions". The prompt is not shown.
//
// Tests answer it through one seam (SetRenameAnswer) instead of a window.
// Main thread only.

#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

namespace kx {

class TRenameFrm : public QDialog {
    Q_OBJECT
public:
    explicit TRenameFrm(QWidget* parent = nullptr);
    QString Res() const;

    QLineEdit* edString = nullptr;
    QPushButton* Button1 = nullptr; // OK
    QPushButton* Button2 = nullptr; // Cancel

protected:
    void showEvent(QShowEvent* e) override;
};

// Shows the query with the window caption and edString = text; OK: text :=
// the edit's text and true; otherwise text unchanged and false.
bool ShowRenameQuery(const QString& caption, const QString& prompt, QString& text);
// The edit's text on OK, else def.
QString ShowRenameDialog(const QString& caption, const QString& prompt, const QString& def);

// The answer of a query without a window: the text on OK, nothing for
// Cancel. Given the caption and the initial text. An empty function shows
// the window again. Returns the previous answerer.
using TRenameAnswer = std::function<std::optional<QString>(const QString& caption, const QString& text)>;
TRenameAnswer SetRenameAnswer(TRenameAnswer answer);

} // namespace kx
