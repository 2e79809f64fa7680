#pragma once
// The shared progress window: a small tool window that stays on top while a
// long operation (adding folders to a playlist) runs, with the operation,
// the elapsed time, a detail line and a progress bar. Escape or closing the
// window sets the process-wide cancel flag, which the operation reads
// between its steps (the main window knows it as AbortFileAdding).
// One window per process, created at start-up. Main thread only, except
// ProgressCancelFlag (any thread).

#include "toolkit/kx_mediafiles.h"

#include <atomic>
#include <cstdint>
#include <functional>

#include <QtWidgets/QDialog>

class QLabel;
class QProgressBar;

namespace kx {

// The cancel flag of the progress window (process-wide).
std::atomic<bool>& ProgressCancelFlag();

class TPFrm : public QDialog {
    Q_OBJECT
public:
    // The window becomes the one the free functions below act on.
    explicit TPFrm(QWidget* parent = nullptr);
    ~TPFrm() override;

    QLabel* Label1 = nullptr; // the operation
    QLabel* Label5 = nullptr; // "Elapsed:"
    QLabel* Label6 = nullptr; // elapsed time
    QLabel* Label2 = nullptr; // the detail line
    QProgressBar* ProgressBar1 = nullptr;

    // Called each time the window is shown: the program translates the
    // captions ("Progress.Captions") and applies the dialog font here.
    std::function<void(TPFrm& form)> OnPrepare;

    int64_t StartTicks() const { return FStart; }
    void MarkStart();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    void showEvent(QShowEvent* e) override;

private:
    int64_t FStart = 0;
};

// The window the functions act on, or null.
TPFrm* ProgressWindow();

// Shows the window with the caption and progress 0, notes the start time,
// clears the cancel flag and lets the event loop run once.
void ShowProgressWindow(const QString& caption);
// Sets the bar (when position ≥ 0), the detail line and the elapsed time;
// lets the event loop run once.
void UpdateProgressWindow(double position, const QString& detail);
// Closes the window (which sets the cancel flag) and lets the event loop run once.
void CloseProgressWindow();

// The folder scan with the window: each folder shows in the detail line
// (shortened to its width) and the event loop runs once per folder, so
// Escape stops the scan; the files found so far stay in the list.
void CollectMediaFilesWithProgress(const QString& folder, QStringList& list);

} // namespace kx
