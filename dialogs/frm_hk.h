#pragma once
// "Hot keys": the single-key shortcuts of the main window, edited in the
// loaded profile at once (no cancel). One tick and one key field per
// action; clicking a key field (or Space on it) shows the capture panel,
// and the next accepted key becomes that action's key. The window sees key
// presses before its controls. At most one exists; it stays above its
// owner and frees itself when closed. Main thread only.

#include "dialogs/ov_hotkeys.h"

#include <QtWidgets/QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace kx {

class TKxHotKey;
class TIntegerArr;

class TfrmHK : public QWidget {
    Q_OBJECT
public:
    // keys: the list edited (the profile's HotKeys).
    TfrmHK(TIntegerArr& keys, QWidget* owner);

    // Completes the list, then shows every key name and tick.
    void RefreshKeys();
    // A key press as the window sees it (Qt key); true when used.
    bool HandleKey(int qtKey, bool keypad = false);
    void KeyFieldClick(int index);
    THotKeysEditor& Editor() { return FEditor; }

    QCheckBox* cb[18] = {};    // ticks (none for 0, 9, 12)
    TKxHotKey* hk[18] = {};    // key fields (none for 0, 12)
    QLabel* lbCaption[18] = {}; // hidden labels: the translated captions
    QCheckBox* cbAll;
    QWidget* HKPanel;
    QPushButton* btOK;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    THotKeysEditor FEditor;
    bool FRefreshing = false;
};

// Closes an open hot-key window of owner and shows a new one on the
// profile's keys, above owner, without blocking.
TfrmHK* ShowHotKeys(QWidget* owner);

} // namespace kx
