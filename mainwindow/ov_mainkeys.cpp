/*
 * Turns key events into window actions by offering each key to its possible takers in a fixed
 * order, where an early return keeps it from the later ones. FormKeyDown records in FKeyHandled
 * that a key belongs to a hot key, and FormKeyPress uses up that flag to swallow the character
 * that follows. FormKeyDown and FormKeyUp share HotKeyIsBlocked and Matches, so a press and its
 * release are judged by the same focus rules and key list.
 */
#include "mainwindow/ov_mainkeys.h"

#include "foundation/ov_profile.h"
#include "toolkit/kx_clock.h"

namespace kx {

bool HotKeyIsBlocked(int vk, const TKeyFocus& focus) {
    // Function keys stay hot keys even inside an edit box or on a web page tab, so this test must
    // come before the others.
    if (vk >= vkF1 && vk <= vkF12) return false;
    switch (focus.Kind) {
    case TFocusKind::LineEdit:
    case TFocusKind::ComboBox:
    case TFocusKind::SpinBox:
    case TFocusKind::RichText:
    case TFocusKind::FolderTree:
        return true;
    default:
        break;
    }
    if (focus.WebTabShown) return true;
    if (vk != vkSpace) return false;
    return focus.Kind == TFocusKind::PushButton || focus.Kind == TFocusKind::ListBox ||
           focus.Kind == TFocusKind::CheckListView;
}

std::vector<int> CompleteHotKeyList(std::vector<int> hotKeys) {
    // Gaps are filled by position: a list of three entries takes its defaults from index 3 on.
    // Matches indexes the list without a bounds check and relies on this length.
    while (hotKeys.size() < size_t(kHotKeyCount))
        hotKeys.push_back(kDefaultHotKeys[hotKeys.size()]);
    return hotKeys;
}

bool TMainKeys::Matches(int index, int vk) const {
    const int entry = FHotKeys[size_t(index)];
    // A negative entry matches no key, which leaves that hot key unassigned.
    return entry >= 0 && entry == vk;
}

bool TMainKeys::FormKeyDown(int vk, int modifiers, const TKeyFocus& focus) {
    // Cleared on each key down, because a hot key that types no character leaves the flag set, and
    // the next typed character would be swallowed.
    FKeyHandled = false;
    bool used = false;
    // Every key goes to the cart walls first (they keep the modifier stamps
    // their hot keys need); a key they take goes nowhere else.
    if (FA.HandleCartHotKey(vk, modifiers)) {
        FKeyHandled = true;
        return true;
    }
    if (vk == vkShift || vk == vkControl || vk == vkMenu) return false;

    if (vk == vkTab && (modifiers == kmCtrl || modifiers == (kmCtrl | kmShift))) {
        FA.NextPage(modifiers & kmShift);
        used = true;
    }
    if (vk == 'D' && modifiers == kmCtrl) {
        FA.ToggleDebugWindow();
        return true;
    }
    if (vk == 'E' && modifiers == kmCtrl) {
        FA.ClickBroadcast();
        return true;
    }
    if (FA.IsMainMenuShortcut(vk, modifiers)) return used;
    if (HotKeyIsBlocked(vk, focus)) return used;
    if ((vk == vkDelete || vk == vkEnter) && focus.Kind == TFocusKind::AuxList) return used;
    // F5 gets here from the folder tree only because HotKeyIsBlocked lets function keys through.
    // There is no return, so a hot key set to F5 runs as well.
    if (vk == vkF5 && focus.Kind == TFocusKind::FolderTree) {
        FA.ReloadFolderTree();
        used = true;
    }
    if (modifiers == 0 && vk != 0) {
        // The two chains are independent: a key entered for both Stop and Notes does both. Within
        // one chain the first match wins.
        const bool aux = focus.InAuxFrame;
        // First chain: on the AUX player that holds the focus, else the window.
        if (Matches(hkVolumeDown, vk)) {
            FA.StepVolume(aux, -10);
        } else if (Matches(hkVolumeUp, vk)) {
            FA.StepVolume(aux, 10);
        } else if ((Matches(hkPlay, vk) || Matches(hkPlay2, vk)) && FHotKeys[hkPlay] >= 0) {
            // The second play key works only while the first one is assigned.
            FA.ClickPlay(aux);
        } else if (Matches(hkStop, vk)) {
            FA.ClickStop(aux);
        } else if (Matches(hkNext, vk)) {
            FA.ClickNext(aux);
        } else if (Matches(hkRepeat, vk) && FA.RepeatEnabled()) {
            if (aux || FA.MayPlayback()) FA.ToggleRepeat(aux);
        } else if (Matches(hkPause, vk)) {
            FA.ClickPause(aux);
        }
        // Second chain: always the window.
        if (Matches(hkBreak, vk) && FA.BreakEnabled() && FA.MayPlayback()) {
            FA.ToggleBreak();
        } else if (Matches(hkNotes, vk)) {
            FA.ToggleNotes();
        } else if (Matches(hkMonitorMute, vk)) {
            FA.ToggleMonitorMute();
        } else if (Matches(hkMic, vk)) {
            FA.ToggleMic(false);
        } else if (Matches(hkFocusPlaying, vk)) {
            FA.FocusPlayingList();
        } else if (Matches(hkInsertStop, vk)) {
            FA.InsertStop();
        } else if (Matches(hkMoveUnderPlaying, vk)) {
            FA.MoveUnderPlaying();
        }
        // Marks the key even when its action was refused, or when it sits at position 12 or 13,
        // which neither chain acts on; its character is swallowed all the same.
        for (int i = 1; i < kHotKeyCount; ++i)
            if (Matches(i, vk)) FKeyHandled = true;
    }
    // Rating keys on the shown playlist: Ctrl+Shift and a digit, 0 = 10.
    if (focus.Kind == TFocusKind::ShownPlaylist && modifiers == (kmCtrl | kmShift)) {
        // Digits come from the main row (48 to 57) or the number pad (96 to 105), so 98 rates 2.
        int digit = -1;
        if (vk >= 48 && vk <= 57) digit = vk - 48;
        if (vk >= 96 && vk <= 105) digit = vk - 96;
        if (digit >= 0) {
            FA.Rate(digit == 0 ? 10 : digit);
            return true;
        }
    }
    return used || FKeyHandled;
}

bool TMainKeys::FormKeyPress(QChar ch, const TKeyFocus& focus) {
    if (FKeyHandled) {
        FKeyHandled = false;
        return true;
    }
    if (ch >= u'1' && ch <= u'9') {
        const bool editing = focus.Kind == TFocusKind::LineEdit || focus.Kind == TFocusKind::SpinBox ||
                             focus.Kind == TFocusKind::ComboBox || focus.Kind == TFocusKind::RichText;
        if (!editing) {
            FA.PlayJingle(ch.unicode() - u'0');
            return true;
        }
    }
    // Escape is not reported as used, so the focused control still gets it.
    if (ch.unicode() == vkEscape) FA.CancelLongOperation();
    return false;
}

void TMainKeys::FormKeyUp(int vk, int modifiers, const TKeyFocus& focus) {
    // The microphone key is the only one that acts on release, and only under push-to-talk.
    if (focus.InAuxFrame || HotKeyIsBlocked(vk, focus) || modifiers != 0) return;
    if (Matches(hkMic, vk) && FA.MicPushToTalk()) FA.ToggleMic(true);
}

} // namespace kx
