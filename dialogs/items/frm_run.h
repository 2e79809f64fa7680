#pragma once
// "Select program": the program (with its arguments), document or address
// a scheduler event runs; the schedule wizard builds "run " + the text.
// Modal, made per use. Main thread only.

#include <QtWidgets/QDialog>

#include <functional>

class QLineEdit;
class QPushButton;

namespace kx {

class TFrmRun : public QDialog {
public:
    explicit TFrmRun(QWidget* owner = nullptr);

    QLineEdit* edProgram;
    QPushButton *btBrowse, *btOK, *btCancel;
    // The file chooser of "Browse..." (every file: programs here need no
    // extension); empty: cancelled.
    std::function<QString()> OpenFile;

protected:
    void showEvent(QShowEvent* e) override;
};

// The text of the program box on OK (line breaks removed).
bool QueryRunCommand(QString& commandLine, QWidget* owner = nullptr);

} // namespace kx
