#pragma once
// The modeless progress window of the music library program: one at a time,
// over a disabled owner, with a Cancel button (and Esc) that raises the
// program-wide cancel flag the long loops test between items. The loops
// stay on the main thread and let events through.
#include <QtWidgets/QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kx {

// Cleared when a progress window opens, set by its Cancel button or Esc.
bool ProgressCancelled();
void SetProgressCancelled(bool on);

class TProgressFrm : public QDialog {
    Q_OBJECT
public:
    explicit TProgressFrm(QWidget* owner);
    QLabel* lbCurOp = nullptr;
    QLabel* lbCurItem = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* btnCancel = nullptr;
    QWidget* Owner() const { return FOwner; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void reject() override;

private:
    QWidget* FOwner;
};

// Opens the window over owner (the main window when null), disabling it.
void ShowProgress(const QString& operation, QWidget* owner);
// Closes the window and gives the owner back its input.
void HideProgress();
// A position of 0 or more moves the bar; the item label takes the text.
void SetProgress(double position, const QString& item);
// The open window, or null.
TProgressFrm* BaseProgressWindow();
// The window owners default to.
void SetProgressMainWindow(QWidget* main);

} // namespace kx
