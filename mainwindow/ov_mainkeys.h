#pragma once
// The main window's keyboard: which keys the hot keys leave to the focused
// control (HotKeyIsBlocked), and the three steps every key passes before the
// focused control sees it (FormKeyDown, FormKeyPress, FormKeyUp): the fixed
// keys, the hand-off of a key typed within 700 ms of a bare modifier to the
// cart walls, the main menu's shortcuts first, the eighteen hot keys of the
// profile (Windows virtual-key codes, as the profile stores them), the
// rating keys of the shown playlist, the jingle digits and Escape.
//
// No display: the window describes the focused control (TKeyFocus) and
// carries out what the keys decide through IMainKeyActions.
// Main thread only.

#include <QtCore/QString>

#include <cstdint>
#include <vector>

namespace kx {

// What kind of control has the keyboard focus.
enum class TFocusKind {
    Other,
    LineEdit,         // a one-line edit box that can be edited
    ReadOnlyLineEdit, // a one-line edit box that is read-only
    ComboBox,
    SpinBox, // a (floating-point) spin edit
    RichText,
    FolderTree,
    PushButton, // push buttons and our own buttons
    ListBox,
    CheckListView, // a list that shows check boxes
    ShownPlaylist, // the list of the shown playlist page (LV)
    AuxList,       // the list of an AUX player frame
};

struct TKeyFocus {
    TFocusKind Kind = TFocusKind::Other;
    bool InAuxFrame = false;  // the control lies inside an AUX player frame
    bool WebTabShown = false; // the shown playlist tab is a web page
};

// Modifier bits of a key.
enum : int { kmShift = 1, kmCtrl = 2, kmAlt = 4 };

// Virtual-key codes the key steps use by name.
enum : int {
    vkTab = 9,
    vkEnter = 13,
    vkShift = 16,
    vkControl = 17,
    vkMenu = 18,
    vkEscape = 27,
    vkSpace = 32,
    vkDelete = 46,
    vkF1 = 112,
    vkF5 = 116,
    vkF12 = 123,
};

// The hot-key positions of the profile's HotKeys list.
enum THotKey : int {
    hkPlay = 1,
    hkStop = 2,
    hkNext = 3,
    hkBreak = 4,
    hkRepeat = 5,
    hkMonitorMute = 6,
    hkNotes = 7,
    hkPause = 8,
    hkPlay2 = 9,
    hkVolumeDown = 10,
    hkVolumeUp = 11,
    hkMic = 14,
    hkFocusPlaying = 15,
    hkInsertStop = 16,
    hkMoveUnderPlaying = 17,
};

// What the keys make the window do. The transport buttons are clicked as
// the operator would click them (with their rights and messages); aux is
// true when the key acts on the AUX player frame that holds the focus.
class IMainKeyActions {
public:
    virtual ~IMainKeyActions() = default;
    virtual void NextPage(bool backwards) { (void)backwards; }
    virtual void ToggleDebugWindow() {}
    virtual void ClickBroadcast() {}
    virtual void StepVolume(bool aux, int delta) {
        (void)aux;
        (void)delta;
    }
    virtual void ClickPlay(bool aux) { (void)aux; }
    virtual void ClickStop(bool aux) { (void)aux; }
    virtual void ClickNext(bool aux) { (void)aux; }
    virtual void ClickPause(bool aux) { (void)aux; }
    virtual void ToggleRepeat(bool aux) { (void)aux; }
    virtual void ToggleBreak() {}
    virtual void ToggleNotes() {}
    virtual void ToggleMonitorMute() {}
    // The microphone button, through the push-to-talk rule.
    virtual void ToggleMic(bool pushToTalkRelease) { (void)pushToTalkRelease; }
    virtual void FocusPlayingList() {}
    virtual void InsertStop() {}
    virtual void MoveUnderPlaying() {}
    virtual void ReloadFolderTree() {}
    virtual void Rate(int rating) { (void)rating; }
    virtual void PlayJingle(int n) { (void)n; }
    virtual void CancelLongOperation() {}
    // Rights and options the keys ask for (without a message).
    virtual bool MayPlayback() { return true; }
    virtual bool RepeatEnabled() { return true; } // btnRepeat
    virtual bool BreakEnabled() { return true; }  // btnBreak
    virtual bool MicPushToTalk() { return false; }
    // The cart walls see every key with its modifier state (km… bits);
    // true when a cart panel took it.
    virtual bool HandleCartHotKey(int vk, int modifiers) {
        (void)vk;
        (void)modifiers;
        return false;
    }
    // Whether a key is the shortcut of an item of the main menu (the menu
    // runs it, the hot keys never see it).
    virtual bool IsMainMenuShortcut(int vk, int modifiers) {
        (void)vk;
        (void)modifiers;
        return false;
    }
};

// Whether the hot keys leave a key to the focused control.
bool HotKeyIsBlocked(int vk, const TKeyFocus& focus);

// The profile's hot keys topped up to their eighteen entries from the
// default table.
std::vector<int> CompleteHotKeyList(std::vector<int> hotKeys);

class TMainKeys {
public:
    explicit TMainKeys(IMainKeyActions& actions) : FA(actions) {}

    // The profile's HotKeys (topped up here).
    void SetHotKeys(std::vector<int> hotKeys) { FHotKeys = CompleteHotKeyList(std::move(hotKeys)); }
    const std::vector<int>& HotKeys() const { return FHotKeys; }

    // A key went down. Returns true when the key was used here, so the
    // focused control must not see it.
    bool FormKeyDown(int vk, int modifiers, const TKeyFocus& focus);
    // A character was typed. Returns true when it was used (or swallowed
    // because its key was a hot key).
    bool FormKeyPress(QChar ch, const TKeyFocus& focus);
    // A key went up.
    void FormKeyUp(int vk, int modifiers, const TKeyFocus& focus);

    bool KeyHandled() const { return FKeyHandled; }

private:
    bool Matches(int index, int vk) const;

    IMainKeyActions& FA;
    std::vector<int> FHotKeys = CompleteHotKeyList({});
    bool FKeyHandled = false;
};

} // namespace kx
