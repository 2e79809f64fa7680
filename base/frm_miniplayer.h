#pragma once
// The pre-listen window of the library ("Player"): the file name, position
// and length, the position bar, the volume bar and the next, previous and
// pause buttons over TMiniPlayer. One window at a time.
#include "base/ov_miniplayer.h"

#include <QtWidgets/QWidget>

class QLabel;
class QProgressBar;
class QSlider;
class QToolButton;

namespace kx {

class TMainFrm;

class TFrmMiniPlayer final : public QWidget {
    Q_OBJECT
public:
    explicit TFrmMiniPlayer(TMainFrm& main);
    ~TFrmMiniPlayer() override;

    TMiniPlayer& Player() { return P; }
    // Closes and frees the window (later, so a timer or button of its own
    // may end it); it is forgotten at once.
    void Dispose();

    QLabel* Label22 = nullptr;
    QLabel* Label19 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QSlider* tbVolume = nullptr;
    QToolButton* Button2 = nullptr; // next
    QToolButton* Button3 = nullptr; // previous
    QToolButton* Button4 = nullptr; // pause or resume

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void Show();
    TMainFrm& FMain;
    TMiniPlayer P;
};

// The library program's own pre-listen window (the player has another).
namespace base {
// Shows the window (made on first use) and plays the file in it.
void PrelistenFile(TMainFrm& main, const QString& fileName);
// Closes the window when there is one.
void ClosePrelisten();
// The current window (null: none).
TFrmMiniPlayer* MiniPlayerWindow();
} // namespace base

} // namespace kx
