#pragma once
// The small window shown while a settings backup or restore runs. It cannot
// be closed by the operator until the work allows it, and frees itself when
// closed. Main thread only.

#include "foundation/ov_backup.h"

#include <QtWidgets/QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kx {

class TBackupProgressFrm : public QDialog, public IBackupProgress {
    Q_OBJECT
public:
    // normalBar: a bar that fills with the percentage; otherwise a busy bar.
    TBackupProgressFrm(bool normalBar, QWidget* parent = nullptr);

    void SetPosition(int percent) override;
    void Done() override;
    void Release() override;
    bool CanClose() const { return FCanClose; }

    QLabel* Label1;
    QProgressBar* ProgressBar1;
    QPushButton* btnCancel; // hidden

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    bool FNormalProgress;
    bool FCanClose = false;
};

// Creates and shows the window non-modally, centred on its parent.
TBackupProgressFrm* ShowBackupProgress(bool normalBar, QWidget* parent = nullptr);

} // namespace kx
