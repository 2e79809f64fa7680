#pragma once
// The "Broadcasting statistics" window: the statistics frame in a window of
// its own, one at a time, with its place kept in the profile's ".notespos"
// file under "OV.Stats" and its period in the profile's StatPeriodIndex.
// Main thread only.

#include <QtWidgets/QWidget>

class QKeyEvent;

namespace kx {

class TKxPosSave;
class TStatsFr;

class TBroadStatsFrm : public QWidget {
    Q_OBJECT
public:
    explicit TBroadStatsFrm(QWidget* popupParent = nullptr);
    ~TBroadStatsFrm() override;

    // The profile's file with the extension ".notespos".
    static QString PosFileName();

    TKxPosSave* KxPosSave1 = nullptr;
    TStatsFr* Stats = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Ctrl+Alt+F: demonstration data. True when handled.
    bool HandleKey(const QKeyEvent& e);
    bool FShownOnce = false;
};

// Brings the window to the front, or creates it (with popupParent as its
// parent window) and shows it. Returns the window.
TBroadStatsFrm* ShowBroadcastStats(QWidget* popupParent);
// The window while it exists (tests).
TBroadStatsFrm* BroadStatsFrm();

} // namespace kx
