// The main window's keys: one table of focused control × key × modifiers ×
// hot-key entry → what the window does, or the key passed on.
#include "mainwindow/ov_mainkeys.h"
#include "tests/support/kx_harness.h"

#include <gtest/gtest.h>

#include <QtCore/QStringList>

#include <algorithm>

namespace kx::test {
namespace {

// Writes each action down as a word in Done and answers the questions about rights and options
// from plain flags. A test can thus compare what a key did with one joined text.
class TRecActions : public IMainKeyActions {
public:
    QStringList Done;
    // Rights and options default to allowed, so a test that wants an action held back has to
    // switch the flag off itself.
    bool Playback = true, RepeatOn = true, BreakOn = true, PTT = false;
    QStringList MenuShortcuts; // "vk/mods"
    std::vector<int> CartKeys; // the keys a cart wall takes
    QStringList CartSeen;      // every key the cart walls saw: "vk/modifiers"

    void NextPage(bool back) override { Done << (back ? "PrevPage" : "NextPage"); }
    void ToggleDebugWindow() override { Done << "Debug"; }
    void ClickBroadcast() override { Done << "Broadcast"; }
    // The sign comes from the number, so a step down on an AUX player reads AuxVol-10.
    void StepVolume(bool aux, int d) override { Done << QString("%1Vol%2").arg(aux ? "Aux" : "").arg(d); }
    void ClickPlay(bool aux) override { Done << QString(aux ? "AuxPlay" : "Play"); }
    void ClickStop(bool aux) override { Done << QString(aux ? "AuxStop" : "Stop"); }
    void ClickNext(bool aux) override { Done << QString(aux ? "AuxNext" : "Next"); }
    void ClickPause(bool aux) override { Done << QString(aux ? "AuxPause" : "Pause"); }
    void ToggleRepeat(bool aux) override { Done << QString(aux ? "AuxRepeat" : "Repeat"); }
    void ToggleBreak() override { Done << "Break"; }
    void ToggleNotes() override { Done << "Notes"; }
    void ToggleMonitorMute() override { Done << "MonitorMute"; }
    void ToggleMic(bool release) override { Done << (release ? "MicRelease" : "Mic"); }
    void FocusPlayingList() override { Done << "FocusPlaying"; }
    void InsertStop() override { Done << "InsertStop"; }
    void MoveUnderPlaying() override { Done << "MoveUnder"; }
    void ReloadFolderTree() override { Done << "ReloadTree"; }
    void Rate(int r) override { Done << QString("Rate%1").arg(r); }
    void PlayJingle(int n) override { Done << QString("Jingle%1").arg(n); }
    void CancelLongOperation() override { Done << "Cancel"; }
    bool MayPlayback() override { return Playback; }
    bool RepeatEnabled() override { return RepeatOn; }
    bool BreakEnabled() override { return BreakOn; }
    bool MicPushToTalk() override { return PTT; }
    bool HandleCartHotKey(int vk, int mods) override {
        // Noted before the key is looked up, so keys the walls refuse are seen here too.
        CartSeen << QString("%1/%2").arg(vk).arg(mods);
        // False lets the key go on to the window's own table; true ends its way here.
        if (std::find(CartKeys.begin(), CartKeys.end(), vk) == CartKeys.end()) return false;
        Done << QString("Cart%1").arg(vk);
        return true;
    }
    bool IsMainMenuShortcut(int vk, int mods) override {
        // Key and modifiers must both match, so 122/0 is F11 alone and not F11 with Shift.
        return MenuShortcuts.contains(QString("%1/%2").arg(vk).arg(mods));
    }
};

// Rows are filled by position. Expected stands after two members with defaults, so each row has to
// write out Entry and EntryValue, as -1 and 0 when no hot key changes; the flags after Expected
// may be left off.
struct KeyCase {
    const char* Name;
    TFocusKind Focus;
    // The key code, not the character: a letter key is its capital, so 'P' is 80 whether or not
    // Shift is down.
    int Vk;
    int Mods;
    // Empty for function keys and Ctrl combinations, in which case no key press follows the key
    // down.
    const char* Text;     // the typed character, "" none
    int Entry = -1;       // a hot-key entry to change, -1 none
    // A negative value switches the entry off, as -80 does for P, while 68 turns on D at entry 17,
    // which is off by default.
    int EntryValue = 0;   // its new value
    const char* Expected; // what was done, "|"-joined; "" = nothing
    bool Consumed = true; // the focused control does not see the key
    bool WebTab = false;
    bool Aux = false;
};

TEST(MainKeys, TableOfKeys) {
    const TFocusKind O = TFocusKind::Other, E = TFocusKind::LineEdit, RO = TFocusKind::ReadOnlyLineEdit,
                     B = TFocusKind::PushButton, PL = TFocusKind::ShownPlaylist, CB = TFocusKind::ComboBox,
                     FT = TFocusKind::FolderTree, AL = TFocusKind::AuxList, CL = TFocusKind::CheckListView;
    // Rows come in pairs that differ in one thing, mostly the focus, so a failure points at the
    // rule behind it. Letters, digits and Space give way to a control that needs them, while
    // function keys act even in an edit box. A menu shortcut wins over a hot key set to the same
    // key, as F11 at entry 3 shows.
    const KeyCase cases[] = {
        {"P plays in the playlist", PL, 'P', 0, "p", -1, 0, "Play"},
        {"P reaches an edit box", E, 'P', 0, "p", -1, 0, "", false},
        {"P acts in a read-only edit box", RO, 'P', 0, "p", -1, 0, "Play"},
        {"F-key in an edit box still acts", E, 119, 0, "", -1, 0, "Mic"},
        {"F6 in a combo box focuses the playing list", CB, 117, 0, "", -1, 0, "FocusPlaying"},
        {"Space pauses in the playlist", PL, 32, 0, " ", -1, 0, "Pause"},
        {"Space reaches a button", B, 32, 0, " ", -1, 0, "", false},
        {"Space reaches a check-box list", CL, 32, 0, " ", -1, 0, "", false},
        {"S on a button still stops", B, 'S', 0, "s", -1, 0, "Stop"},
        {"hot key F11 is the menu's Full Screen", PL, 122, 0, "", 3, 122, "", false},
        {"Enter plays (second Play key)", PL, 13, 0, "\r", -1, 0, "Play"},
        {"a negative Play entry also silences Enter (the key is still taken)", PL, 13, 0, "\r", 1, -80, ""},
        {"a negative Play entry: P passes on", PL, 'P', 0, "p", 1, -80, "", false},
        {"digit fires a jingle", PL, '5', 0, "5", -1, 0, "Jingle5"},
        {"digit in an edit box does not", E, '5', 0, "5", -1, 0, "", false},
        {"digit on a read-only edit box fires", RO, '5', 0, "5", -1, 0, "Jingle5"},
        {"Ctrl+Shift+0 rates 10 on the playlist", PL, '0', kmCtrl | kmShift, "", -1, 0, "Rate10"},
        {"Ctrl+Shift+5 rates 5", PL, '5', kmCtrl | kmShift, "", -1, 0, "Rate5"},
        {"numeric pad 7 rates 7", PL, 103, kmCtrl | kmShift, "", -1, 0, "Rate7"},
        {"Ctrl+Shift+0 elsewhere does nothing", O, '0', kmCtrl | kmShift, "", -1, 0, "", false},
        {"volume up", PL, 190, 0, ".", -1, 0, "Vol10"},
        {"volume down on an AUX player", O, 188, 0, ",", -1, 0, "AuxVol-10", true, false, true},
        {"play on an AUX player", O, 'P', 0, "p", -1, 0, "AuxPlay", true, false, true},
        {"Enter on an AUX list is the list's", AL, 13, 0, "\r", -1, 0, "", false, false, true},
        {"web tab: P passes on", PL, 'P', 0, "p", -1, 0, "", false, true},
        {"web tab: F8 still acts", PL, 119, 0, "", -1, 0, "Mic", true, true},
        {"Ctrl+Tab next page", PL, 9, kmCtrl, "", -1, 0, "NextPage"},
        {"Ctrl+Shift+Tab previous page", PL, 9, kmCtrl | kmShift, "", -1, 0, "PrevPage"},
        {"Ctrl+D debug window", E, 'D', kmCtrl, "", -1, 0, "Debug"},
        {"Ctrl+E broadcast", PL, 'E', kmCtrl, "", -1, 0, "Broadcast"},
        {"P with Ctrl is no hot key", PL, 'P', kmCtrl, "", -1, 0, "", false},
        {"F5 reloads the folder tree", FT, 116, 0, "", -1, 0, "ReloadTree"},
        {"B breaks", PL, 'B', 0, "b", -1, 0, "Break"},
        {"M mutes the monitor", PL, 'M', 0, "m", -1, 0, "MonitorMute"},
        {"T notes", PL, 'T', 0, "t", -1, 0, "Notes"},
        {"X inserts a stop", PL, 'X', 0, "x", -1, 0, "InsertStop"},
        {"D is off by default", PL, 'D', 0, "d", -1, 0, "", false},
        {"D moves under playing when on", PL, 'D', 0, "d", 17, 68, "MoveUnder"},
        {"N next", PL, 'N', 0, "n", -1, 0, "Next"},
        {"R repeat", PL, 'R', 0, "r", -1, 0, "Repeat"},
        {"Escape cancels", O, 27, 0, "\x1b", -1, 0, "Cancel", false},
    };
    for (const KeyCase& c : cases) {
        TRecActions a;
        a.MenuShortcuts << "122/0"; // F11: Full Screen
        TMainKeys keys(a);
        // An empty list is completed with the default keys, so a row changes a single entry and
        // keeps the others as they ship.
        std::vector<int> hk = CompleteHotKeyList({});
        // The index is not checked, so Entry must lie within the completed list.
        if (c.Entry >= 0) hk[size_t(c.Entry)] = c.EntryValue;
        keys.SetHotKeys(hk);
        // The flags stand in the other order here than in KeyCase, AUX before web tab. Both are
        // bool, so a mix-up would still compile.
        TKeyFocus f{c.Focus, c.Aux, c.WebTab};
        // The key down comes first and the character after it, as in the real window. FormKeyPress
        // depends on what FormKeyDown left behind.
        bool consumed = keys.FormKeyDown(c.Vk, c.Mods, f);
        const QString text = QString::fromLatin1(c.Text);
        // The call stands left of the || on purpose: the other way round, a key already taken on
        // the way down would skip the press, and an action done twice would go unnoticed.
        if (!text.isEmpty()) consumed = keys.FormKeyPress(text[0], f) || consumed;
        EXPECT_EQ(a.Done.join('|'), QString::fromLatin1(c.Expected)) << c.Name;
        // Taken in either step counts as taken. Escape shows that acting and taking are separate:
        // it cancels and is still passed on.
        EXPECT_EQ(consumed, c.Consumed) << c.Name;
    }
}

// A key whose action is held back does nothing but is not passed on, or the focused list would get
// the letter as its own input.
TEST(MainKeys, RightsAndOptionsHoldActionsButTheKeyIsStillTaken) {
    TRecActions a;
    a.Playback = false;
    a.BreakOn = false;
    TMainKeys keys(a);
    const TKeyFocus f{TFocusKind::ShownPlaylist};
    EXPECT_TRUE(keys.FormKeyDown('R', 0, f)); // repeat without the right
    // The character that follows the key down must be taken as well, since it arrives as a
    // separate call.
    EXPECT_TRUE(keys.FormKeyPress(u'r', f));
    EXPECT_TRUE(keys.FormKeyDown('B', 0, f)); // break switched off
    EXPECT_TRUE(a.Done.isEmpty());
    // Space is blocked as a hot key in a list box, which has its own use for it, while the
    // function key 112 stays free even in the folder tree.
    EXPECT_TRUE(HotKeyIsBlocked(32, {TFocusKind::ListBox}));
    EXPECT_FALSE(HotKeyIsBlocked(112, {TFocusKind::FolderTree}));
}

TEST(MainKeys, EveryKeyGoesToTheCartWallsFirstAndATakenKeyGoesNowhereElse) {
    TRecActions a;
    // The walls take just this key, whose code is 53. The digit would otherwise fire a jingle, so
    // a missing Jingle5 proves that it went no further.
    a.CartKeys = {'5'};
    TMainKeys keys(a);
    const TKeyFocus f{TFocusKind::ShownPlaylist};
    // the bare modifier reaches the cart walls (their stamps) and nothing else
    EXPECT_FALSE(keys.FormKeyDown(vkControl, kmCtrl, f));
    EXPECT_TRUE(keys.FormKeyDown('5', 0, f));
    // The mark set on the way down is what makes the following key press swallow the character.
    EXPECT_TRUE(keys.KeyHandled());
    EXPECT_TRUE(keys.FormKeyPress(u'5', f)); // no jingle: the cart took it
    EXPECT_EQ(a.Done, QStringList{"Cart53"});
    // a key the walls leave goes on to the window's own keys
    EXPECT_FALSE(keys.FormKeyDown('6', kmShift, f));
    // Modifiers are numbers here, Ctrl 2 and Shift 1, and 17 is the Ctrl key itself. 53 is listed
    // once, so the key press did not ask the walls a second time.
    EXPECT_EQ(a.CartSeen, (QStringList{"17/2", "53/0", "54/1"}));
}

// With push-to-talk on, key down and key up are two separate actions; with it off, the key up has
// none.
TEST(MainKeys, PushToTalkHoldsTheMicrophoneWhileTheKeyIsDown) {
    TRecActions a;
    a.PTT = true;
    TMainKeys keys(a);
    const TKeyFocus f{TFocusKind::ShownPlaylist};
    keys.FormKeyDown(119, 0, f);
    // The release has to come with the same key code as the press for the microphone to be let go.
    keys.FormKeyUp(119, 0, f);
    EXPECT_EQ(a.Done, (QStringList{"Mic", "MicRelease"}));
    // From here the key down alone switches the microphone, so a release must not act, or one
    // stroke would switch it twice.
    a.PTT = false;
    a.Done.clear();
    keys.FormKeyUp(119, 0, f);
    keys.FormKeyUp(119, 0, TKeyFocus{TFocusKind::Other, true}); // on an AUX player
    EXPECT_TRUE(a.Done.isEmpty());
}

} // namespace
} // namespace kx::test
