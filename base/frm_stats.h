#pragma once
// The "Statistics" dialog: figures about the open library, the slower ones
// computed by TStatThrd while a busy gauge runs, and the artist table.
#include "base/ov_stats.h"
#include "toolkit/kx_timer.h"

#include <QtWidgets/QDialog>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace kx {

class TMainFrm;

class TStatFrm : public QDialog {
    Q_OBJECT
public:
    explicit TStatFrm(TMainFrm& main, QWidget* parent = nullptr);
    ~TStatFrm() override;

    // Fills the figures of the dialog and starts the thread (done at show).
    void StartCount();
    // Clicking the shortest (false) or longest (true) value.
    void TrackClick(bool longest);
    bool Counting() const { return FThread && !FThread->Finished(); }

    QLabel* lbCount = nullptr;
    QLabel* lbTime = nullptr;
    QLabel* lbSize = nullptr;
    QLabel* lbMemory = nullptr;
    QLabel* lbShortest = nullptr;
    QLabel* lbLongest = nullptr;
    QLabel* lbAverage = nullptr;
    QLabel* lbGenre = nullptr;
    QLabel* lbYear = nullptr;
    QLabel* lbArtists = nullptr;
    QProgressBar* Gauge1 = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QPushButton* btClose = nullptr;
    TTimer Timer2;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Figures(const TStatDurations& d, const TStatFrequent& f);
    void Size(double kb, int counted);
    void StopThread();
    TMainFrm& FMain;
    std::shared_ptr<TStatSink> FSink;
    std::unique_ptr<TStatThrd> FThread;
    std::vector<TStatFields> FFields; // the copy the thread counts
    std::optional<TStatFields> FShortest, FLongest;
};

void ShowLibraryStatistics(TMainFrm& main);

} // namespace kx
