// The hot-key window: key names, the accepted keys, captures driven by key
// presses, the ticks as the sign of the stored codes, hostile stored values,
// and the profile saved and read again.
#include "dialogs/frm_hk.h"
#include "dialogs/tests/settings_fixture.h"
#include "tests/support/kx_screenshot.h"
#include "toolkit/KxHotKey.h"

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <climits>

namespace {

using namespace kx;
using kx::test::SaveScreenshot;

// Drives the hot-key window with clicks and key presses and checks the profile's integer list,
// which the window edits in place. The index of an entry stands for the action, the magnitude for
// the key code and the sign for on or off; 0 means no key. A test usually fills the list with
// SetKeys, opens the window on it and compares entries or whole copies from Values. A click on a
// key field starts a capture, which shows HKPanel until a key is accepted or Escape is pressed.
class HotKeys : public settingstest::SettingsFixture {
protected:
    TIntegerArr& Keys() { return *Profile().HotKeys; }
    // Fills the profile's own list, so call it before Open: the window is built on that list.
    void SetKeys(const std::vector<int>& values) {
        Keys().Clear();
        for (int v : values) Keys().Add().Value = v;
    }
    std::vector<int> Values() {
        std::vector<int> v;
        for (int i = 0; i < Keys().Count(); ++i) v.push_back(Keys()[i].Value());
        return v;
    }
    std::unique_ptr<TfrmHK> Open() {
        auto w = std::make_unique<TfrmHK>(Keys(), nullptr);
        // The unique_ptr owns the window. If closing also deleted it, the pointer would free it a
        // second time.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->show();
        return w;
    }
    static std::vector<int> Defaults() { return {std::begin(kDefaultHotKeys), std::end(kDefaultHotKeys)}; }
};

TEST_F(HotKeys, NamesAndTheAcceptedSet) {
    struct Case {
        int code;
        const char* name;
        bool accepted;
    };
    // A refused code from 1 to 255 is named by its Latin-1 character, so 37 gives "%". Codes
    // outside that range, negative ones included, give an empty name.
    const Case cases[] = {{5, "X1", true},         {8, "Bkspc", true},   {13, "Enter", true},  {32, "Space", true},
                          {36, "Home", true},      {46, "Delete", true}, {48, "0", true},      {80, "P", true},
                          {96, "NUM 0", true},     {105, "NUM 9", true}, {107, "NUM +", true}, {112, "F1", true},
                          {135, "F24", true},      {144, "NumLk", true}, {179, "Pl/Pau", true}, {183, "App2", true},
                          {188, ",", true},        {192, "`", true},     {220, "\\", true},    {251, "Zoom", true},
                          {37, "%", false},        {9, "\t", false},     {27, "\x1b", false},  {16, "\x10", false},
                          {20, "\x14", false},     {91, "[", false},     {186, "\xba", false},    {136, "\x88", false},
                          {0, "", false},          {256, "", false},     {70000, "", false},   {-5, "", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(HotKeyName(c.code), QString::fromLatin1(c.name)) << c.code;
        EXPECT_EQ(IsAcceptedHotKey(c.code), c.accepted) << c.code;
    }
}

TEST_F(HotKeys, CaptureMovesKeysAndKeepsOffState) {
    SetKeys(Defaults());
    auto w = Open();
    EXPECT_EQ(w->hk[1]->Caption(), "P");
    EXPECT_EQ(w->hk[9]->Caption(), "Enter");
    EXPECT_EQ(w->hk[13]->Caption(), "Alt+Click");
    EXPECT_FALSE(w->cb[17]->isChecked());
    // P to next track: play loses it.
    QTest::mouseClick(w->hk[3], Qt::LeftButton);
    ASSERT_TRUE(w->HKPanel->isVisible());
    QTest::keyClick(w.get(), Qt::Key_P);
    EXPECT_FALSE(w->HKPanel->isVisible());
    // A key belongs to one action at a time, so capturing P for entry 3 sets its previous holder
    // to 0 and empties that caption.
    EXPECT_EQ(Keys()[1].Value(), 0);
    EXPECT_EQ(Keys()[3].Value(), 80);
    EXPECT_EQ(w->hk[1]->Caption(), "");
    EXPECT_EQ(w->hk[3]->Caption(), "P");
    // An off action stays off with its new key; its own key turns it on.
    QTest::mouseClick(w->hk[17], Qt::LeftButton);
    QTest::keyClick(w.get(), Qt::Key_Q);
    // Q is 81, and the minus sign of the entry's old value is carried over to the new key.
    EXPECT_EQ(Keys()[17].Value(), -81);
    EXPECT_FALSE(w->cb[17]->isChecked());
    QTest::mouseClick(w->hk[17], Qt::LeftButton);
    QTest::keyClick(w.get(), Qt::Key_Q);
    // Capturing the key the entry already holds flips -81 to 81.
    EXPECT_EQ(Keys()[17].Value(), 81);
    // Space on a focused key field starts a capture; Escape ends it, then closes.
    w->hk[2]->setFocus();
    QTest::keyClick(w->hk[2], Qt::Key_Space);
    ASSERT_TRUE(w->HKPanel->isVisible());
    EXPECT_EQ(w->Editor().CaptureIndex(), 2);
    QTest::keyClick(w.get(), Qt::Key_Space); // Space itself is a key
    EXPECT_EQ(Keys()[2].Value(), 32);
    // Space was the key of entry 8 and is taken from it, just as P was above.
    EXPECT_EQ(Keys()[8].Value(), 0);
    EXPECT_FALSE(w->HKPanel->isVisible()); // its release starts nothing
    QTest::mouseClick(w->hk[4], Qt::LeftButton);
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_FALSE(w->HKPanel->isVisible());
    EXPECT_TRUE(w->isVisible());
    // Escape during a capture is used up by ending it: the entry keeps its 66 and the window stays
    // open for the second Escape.
    EXPECT_EQ(Keys()[4].Value(), 66);
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(HotKeys, RefusedPressesLeaveThePanelUpAndTheProfileAlone) {
    SetKeys(Defaults());
    auto w = Open();
    QTest::mouseClick(w->hk[5], Qt::LeftButton);
    // This copy is compared after each refused key, so a change to any entry would show, not just
    // one to entry 5.
    const std::vector<int> before = Values();
    for (Qt::Key k : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Tab, Qt::Key_CapsLock, Qt::Key_Control, Qt::Key_Shift,
                      Qt::Key_Alt, Qt::Key_Meta, Qt::Key_F25, Qt::Key_Semicolon}) {
        QTest::keyClick(w.get(), k);
        EXPECT_TRUE(w->HKPanel->isVisible()) << k;
        EXPECT_EQ(Values(), before) << k;
    }
    // No new click comes before this, so the capture must have survived the refusals. F1 is 112,
    // which makes F5 116.
    QTest::keyClick(w.get(), Qt::Key_F5);
    EXPECT_EQ(Keys()[5].Value(), 116);
    EXPECT_EQ(w->hk[5]->Caption(), "F5");
}

TEST_F(HotKeys, TicksSignTheCodesAndAllSetsEveryRow) {
    SetKeys(Defaults());
    auto w = Open();
    w->cb[1]->click(); // off: both play keys
    // The tick of row 1 governs both play entries, 1 with P (80) and 9 with Enter (13).
    EXPECT_EQ(Keys()[1].Value(), -80);
    EXPECT_EQ(Keys()[9].Value(), -13);
    w->cbAll->click();
    ASSERT_TRUE(w->cbAll->isChecked());
    // Entries 12 and 13 are left out because they hold a bare 1 or -1 as a switch instead of a key
    // code; they are checked on their own.
    for (int i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 17}) EXPECT_GE(Keys()[i].Value(), 0) << i;
    EXPECT_EQ(Keys()[12].Value(), 1);
    w->cbAll->click();
    for (int i : {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 14, 15, 16, 17}) EXPECT_LT(Keys()[i].Value(), 0) << i;
    EXPECT_EQ(Keys()[13].Value(), -1);
    EXPECT_EQ(Keys()[9].Value(), -13); // follows the play tick
}

TEST_F(HotKeys, ShortLongAndHostileListsAndTheSameKeyTwice) {
    // 10 entries: completed with the defaults of 10 ... 17.
    SetKeys({0, 80, 83, 78, 66, 82, 77, 84, 32, 13});
    { auto w = Open(); }
    // Opening the window is enough to complete the list; nothing was pressed or ticked.
    EXPECT_EQ(Values(), Defaults());
    // 40 entries: the extra ones are kept.
    std::vector<int> forty = Defaults();
    while (forty.size() < 40) forty.push_back(int(forty.size()) + 1000);
    SetKeys(forty);
    { auto w = Open(); }
    EXPECT_EQ(Values(), forty);
    // Hostile values: no name, kept as stored through ticks, until a key comes.
    std::vector<int> hostile = Defaults();
    hostile[2] = 0;
    hostile[3] = 70000;
    hostile[4] = INT_MIN;
    SetKeys(hostile);
    auto w = Open();
    for (int i : {2, 3, 4}) {
        EXPECT_EQ(w->hk[i]->Caption(), "") << i;
        EXPECT_FALSE(w->hk[i]->Caption().contains(QChar(0)));
    }
    // All on and then all off would normally change signs. Entries 3 and 4 hold no usable key and
    // must stay untouched; negating INT_MIN would also overflow an int.
    w->cbAll->click();
    w->cbAll->click();
    EXPECT_EQ(Keys()[3].Value(), 70000);
    EXPECT_EQ(Keys()[4].Value(), INT_MIN);
    QTest::mouseClick(w->hk[4], Qt::LeftButton);
    QTest::keyClick(w.get(), Qt::Key_K);
    EXPECT_EQ(Keys()[4].Value(), -75); // it was "off" (negative)
    EXPECT_EQ(Keys()[3].Value(), 70000);
    AssignHotKey(Keys(), 3, 66); // the widened comparison meets INT_MIN safely
    w->close();
    // P on play and next, as a hand-edited profile may hold: shown as
    // stored; P captured for stop clears both.
    std::vector<int> twice = Defaults();
    // Nothing is resolved on opening. The capture below must clear every holder of P, not stop at
    // the first one it finds.
    twice[3] = 80;
    SetKeys(twice);
    auto w2 = Open();
    EXPECT_EQ(w2->hk[1]->Caption(), "P");
    EXPECT_EQ(w2->hk[3]->Caption(), "P");
    QTest::mouseClick(w2->hk[2], Qt::LeftButton);
    QTest::keyClick(w2.get(), Qt::Key_P);
    EXPECT_EQ(Keys()[1].Value(), 0);
    EXPECT_EQ(Keys()[3].Value(), 0);
    EXPECT_EQ(Keys()[2].Value(), 80);
}

TEST_F(HotKeys, EditedProfileSavedAndReadEqual) {
    SetKeys(Defaults());
    auto w = Open();
    QTest::mouseClick(w->hk[2], Qt::LeftButton);
    QTest::keyClick(w.get(), Qt::Key_F9);
    // Switches entry 6 off, so the saved list contains a negative code, -77, next to the new F9,
    // which is 112 + 8 = 120.
    w->cb[6]->click();
    const std::vector<int> edited = Values();
    const QString file = Dir.filePath("p.prf");
    ASSERT_TRUE(Profile().Save(file));
    // Reading into a fresh profile makes sure the values come from the file and not from the list
    // still in memory.
    TProfile back;
    ASSERT_TRUE(back.Read(file));
    std::vector<int> read;
    for (int i = 0; i < back.HotKeys->Count(); ++i) read.push_back((*back.HotKeys)[i].Value());
    EXPECT_EQ(read, edited);
    EXPECT_EQ(read[2], 120);
    EXPECT_EQ(read[6], -77);
}

TEST_F(HotKeys, SettingsButtonOpensOneWindowAboveIt) {
    auto d = Open();
    d->close();
    // The qualified name is needed because the Open of this class hides the fixture's, which opens
    // the settings window.
    auto settings = SettingsFixture::Open(12);
    auto* bt = settings->findChild<QPushButton*>("btHotKeys");
    ASSERT_TRUE(bt);
    EXPECT_TRUE(bt->isEnabled());
    // The second click must bring back the window that is already open, hence the count of one
    // below.
    bt->click();
    bt->click();
    const auto open = settings->findChildren<TfrmHK*>();
    ASSERT_EQ(open.size(), 1);
    // The window is a child of the settings window in Qt's ownership tree, yet still a top-level
    // window of its own.
    EXPECT_TRUE(open[0]->isWindow());
    EXPECT_EQ(open[0]->parentWidget(), settings.get());
    // Captions come from the language file's hidden labels.
    EXPECT_EQ(open[0]->cb[1]->text(), open[0]->lbCaption[1]->text());
    open[0]->close();
}

TEST_F(HotKeys, screenshot_frm_hk) {
    SetKeys(Defaults());
    auto w = Open();
    SaveScreenshot(w->grab().toImage(), "frm_hk");
    // The second picture is taken during a capture, so it shows the panel that the first one
    // lacks.
    QTest::mouseClick(w->hk[2], Qt::LeftButton);
    SaveScreenshot(w->grab().toImage(), "frm_hk_capturing");
}

} // namespace
