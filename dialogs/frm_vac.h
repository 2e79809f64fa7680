#pragma once
// The virtual sound card dialog ("Virtual Audio Card"): a virtual card is a
// PulseAudio null sink named "orvalis_vac_<n>" that other programs can play
// into and record from. The count line counts them; "Add" loads one more,
// "Remove" unloads the newest. pactl runs as a child process with an
// argument list, never blocking the window; without a server the count is
// 0 and nothing is said. Main thread only.

#include "audio/audio_vac.h"

#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace kx {

// The next card's name: one above the highest number in use.
QString NextVacName(const QStringList& sinks);
// The module of the newest card in pactl's short module list ("" none).
QString NewestVacModule(const QString& pactlModules);

class TVacFrm : public QDialog {
    Q_OBJECT
public:
    explicit TVacFrm(QWidget* owner = nullptr);

    QLabel* lbCount;
    QPushButton *btAdd, *btRemove, *btHelp, *btClose;

    int Count() const { return FCount; }
    // True while pactl runs for a count, an Add or a Remove.
    bool Busy() const { return FRunning > 0; }

    // storeNames (after Add and Remove): the cards now present become the
    // system setting the program loads them from at its next start.
    void RefreshCount(bool storeNames = false);
    void Add();
    void Remove();

signals:
    // The count line changed (after every refresh, also to 0).
    void CountRefreshed(int count);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Runs pactl with the arguments; done gets its output, or an empty
    // string when it failed or could not start.
    void Pactl(const QStringList& args, std::function<void(bool ok, const QString& out)> done);
    void ShowCount(int n);
    int FCount = 0;
    int FRunning = 0;
};

} // namespace kx
