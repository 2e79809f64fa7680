#pragma once
// The cart wall frame: what a zone tab of the kind "CART" shows. One cart
// panel fills it; the frame ducks the main playlist while a cart plays,
// logs every start, runs command carts, expands date macros, checks the
// rights, fills cells from dropped files and asks for a deferred profile
// save after a change. Also the key routine with which the main window
// hands modifier-prefixed keys to the panels.
//
// Main thread only.

#include "playout/KxCartPanel.h"

#include <QtWidgets/QFrame>

#include <cstdint>

class QMenu;
class QAction;

namespace kx {

class TKxListView;

// What the cart wall needs of the program around it.
class ICartWallHost {
public:
    virtual ~ICartWallHost() = default;
    // Runs a command item as a cart's (schedule index -1); the result is
    // not used.
    virtual void ExecCmd(const QString& command) = 0;
    // Switches on the deferred profile save.
    virtual void RequestProfileSave() = 0;
    // The file name of a track list view's selected row, empty none.
    virtual QString SelectedListFile(TKxListView* view) {
        (void)view;
        return {};
    }
    // The cart editor for a cart, centred over a control; false when there
    // is none.
    virtual bool EditCart(TCartPanelItem& item, QWidget* center) {
        (void)item;
        (void)center;
        return false;
    }
};
// The host of every cart wall; null: none (commands do nothing).
void SetCartWallHost(ICartWallHost* host);
ICartWallHost* CartWallHost();

class TCartMachineFr final : public QFrame {
    Q_OBJECT
public:
    explicit TCartMachineFr(QWidget* parent = nullptr);
    ~TCartMachineFr() override;

    // Builds the 5 × 5 panel and wires it.
    void Init();
    void SetFont(const TKxFont& font);
    TCartPanel* CP = nullptr;

    // The panel's events.
    void CartPanelCellStateChange(TCartPanel* cp, int idx);
    void CartPanelDropFiles(TCartPanel* cp, int idx, const QStringList& fn);
    bool CartPanelDragOver(QObject* source);
    void CartPanelDragDrop(QObject* source, QPoint pos);
    void CartPanelButtonDrop(bool& allow);
    void CartPanelChange();
    void PlayHandler(TCartButton* sender, QString& fn, bool& skip);

    // The context menu's commands (on the cart at the panel's ActiveCellIdx).
    bool PopupMenu1Popup(); // false: not shown
    void Edit1Click();
    void Clear1Click();
    void Loop1Click();
    void Prelisten1Click();
    QMenu* PopupMenu1 = nullptr;
    QAction *Edit1 = nullptr, *Clear1 = nullptr, *Loop1 = nullptr, *Prelisten1 = nullptr;

private:
    TCartPanelItem* CurrentCart() const;
    void ReleaseDucking(TCartButton* b, bool slide);
    void PutFile(int idx, const QString& fn);
};

// The modifier state of a key press for HandleCartHotKey.
enum : int { ckShift = 1, ckCtrl = 2, ckAlt = 4 };
// Hands a key press to the cart panels: a key without modifiers within
// 700 ms of a lone Ctrl, Alt or Shift press goes to the panel of that
// modifier (Shift's panel when several stamps are recent). Returns true
// (the key is used) when a panel took it. vk: a virtual-key code.
bool HandleCartHotKey(int vk, int shiftState);
constexpr int64_t kCartHotKeyWindowMs = 700;
// Forgets the three stamps (tests).
void ResetCartHotKeyStamps();

} // namespace kx
