// The transport toggles of the main window on a shell on the virtual clock:
// whoever changes a mode (a click, a hot key, a command, the profile, the
// engine after a one-track Break, Next with "Turn off after Next Track was
// used"), the four buttons show the engine's one state, and a click changes
// only its own mode and its partner. The option menus, the bars' clicks, the
// keys that jump to their rows and the keypad's own key codes.
#include "foundation/ov_keycodes.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "mainwindow/tests/form_fixture.h"
#include "mainwindow/tests/inert_services.h"
#include "playout/ov_playout.h"
#include "toolkit/KxButton.h"
#include "toolkit/NowPlayingBar.h"
#include "toolkit/kx_listview.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

namespace kx::test {
namespace {

class TogglesTest : public ShellTest {
public:
    std::unique_ptr<TForm1> Form;
    TInertWindowServices Svc;

    void SetUp() override {
        ShellTest::SetUp();
        StartShownForm(*this, Form, &Svc, QSize(1100, 760));
    }
    void TearDown() override { StopShownForm(*this, Form); }

    TPlayoutEngine& E() { return *Shell->Engine(); }

    // A left click as the window system delivers it, inside the widget.
    static void Click(QWidget* w, Qt::MouseButton button = Qt::LeftButton) {
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        const QPointF global = w->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, button, button, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, button, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    }
    // "RBSL" with the pressed buttons' letters, "-" for the others.
    QString Buttons() const {
        QString s;
        for (const auto& [b, c] : {std::pair{Form->btRepeat, 'R'}, std::pair{Form->btBreak, 'B'},
                                   std::pair{Form->btShuffle, 'S'}, std::pair{Form->btRepeatList, 'L'}})
            s += b->Down() ? QChar(c) : QChar('-');
        return s;
    }
    QString Engine() {
        return QString(E().Repeat() ? "R" : "-") + (E().Break() ? "B" : "-") + (E().Shuffle() ? "S" : "-") +
               (E().RepeatList() ? "L" : "-");
    }
};

// Each step changes the modes one way; the buttons show what the engine
// holds after every one of them, and a click leaves the other pair alone.
TEST_F(TogglesTest, TheButtonsShowTheEnginesStateWhoeverChangesIt) {
    const struct {
        const char* step;
        std::function<void(TogglesTest&)> run;
        const char* want;
    } steps[] = {
        {"command set repeat_track", [](TogglesTest& t) { t.Shell->ExecCmd("set repeat_track", -1); },
         "R---"},
        {"click Shuffle", [](TogglesTest& t) { Click(t.Form->btShuffle); }, "R-S-"},
        {"click Repeat list", [](TogglesTest& t) { Click(t.Form->btRepeatList); }, "R--L"},
        {"click Break releases Repeat", [](TogglesTest& t) { Click(t.Form->btBreak); }, "-B-L"},
        {"command set shuffle", [](TogglesTest& t) { t.Shell->ExecCmd("set shuffle", -1); }, "-BS-"},
        {"click Repeat releases Break", [](TogglesTest& t) { Click(t.Form->btRepeat); }, "R-S-"},
        {"click Repeat again", [](TogglesTest& t) { Click(t.Form->btRepeat); }, "--S-"},
        {"the engine's own change", [](TogglesTest& t) { t.E().SetBreak(true); }, "-BS-"},
        {"command clr break", [](TogglesTest& t) { t.Shell->ExecCmd("clr break", -1); }, "--S-"},
        // A press that leaves the button before the release is no click.
        {"release outside Shuffle",
         [](TogglesTest& t) {
             TKxButton* b = t.Form->btShuffle;
             const QPointF in(5, 5), out(b->width() + 50, 5);
             QMouseEvent press(QEvent::MouseButtonPress, in, b->mapToGlobal(in), Qt::LeftButton,
                               Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(b, &press);
             QMouseEvent release(QEvent::MouseButtonRelease, out, b->mapToGlobal(out), Qt::LeftButton,
                                 Qt::NoButton, Qt::NoModifier);
             QApplication::sendEvent(b, &release);
         },
         "--S-"},
        // Without the playback right a click changes nothing; a command still does.
        {"click Repeat without the right",
         [](TogglesTest& t) {
             ASSERT_TRUE(LoginGuest(UACPermBit(ucEditPlaylist)));
             t.Form->ApplyUserRights();
             Click(t.Form->btRepeat);
         },
         "--S-"},
        {"command set repeat_track without the right",
         [](TogglesTest& t) { t.Shell->ExecCmd("set repeat_track", -1); }, "R-S-"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.run(*this);
        EXPECT_EQ(Engine(), s.want);
        EXPECT_EQ(Buttons(), s.want);
    }
}

// The hot keys R and B act as a click on their buttons.
TEST_F(TogglesTest, RepeatAndBreakHotKeysFlipTheEnginesModes) {
    if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
    const auto key = [&](int qtKey) {
        QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, QString(QChar(qtKey).toLower()));
        QApplication::sendEvent(Form.get(), &press);
    };
    key(Qt::Key_R);
    EXPECT_EQ(Buttons(), "R---");
    key(Qt::Key_B);
    EXPECT_EQ(Buttons(), "-B--");
    key(Qt::Key_B);
    EXPECT_EQ(Buttons(), "----");
    EXPECT_EQ(Engine(), "----");
}

// "Only one track": the Break button shows "1", the profile keeps it, and
// Break released by the engine shows on the button. "Turn off after Next
// Track was used" releases Repeat on Next (not on Previous), on the button.
TEST_F(TogglesTest, OptionMenusAndTheEnginesReleasesReachTheButtons) {
    Form->brOneTrack->trigger();
    EXPECT_TRUE(E().BreakOneTrack());
    EXPECT_TRUE(Profile().Break1());
    EXPECT_EQ(Form->btBreak->Caption(), "1");

    // The engine lets go of a one-track Break after the track (the
    // playout's tests play it out): the button follows.
    Click(Form->btBreak);
    EXPECT_EQ(Buttons(), "-B--");
    E().SetBreak(false);
    EXPECT_EQ(Buttons(), "----");

    TKxListModel* lv = Form->PageList(Form->ActivePageIndex());
    ASSERT_NE(lv, nullptr);
    Fill(lv, {Tone(700, 3), Tone(900, 3), Tone(1100, 3)});
    lv->UpdateCount();
    Form->miDisableRptOnNext->trigger();
    EXPECT_TRUE(E().DisableRepeatOnNext);
    EXPECT_TRUE(Profile().DisableRptOnNext());
    lv->SelectOnly(0);
    Form->SpeedButton2Click();
    H->Advance(300);
    Click(Form->btRepeat);
    Form->SpeedButton5Click(); // Previous keeps Repeat
    H->Advance(300);
    EXPECT_EQ(Buttons(), "R---");
    Form->SpeedButton8Click(); // Next turns it off
    H->Advance(300);
    EXPECT_EQ(Engine(), "----");
    EXPECT_EQ(Buttons(), "----");

    Form->brOneTrack->trigger();
    EXPECT_FALSE(Profile().Break1());
    EXPECT_EQ(Form->btBreak->Caption(), "");
    Form->SpeedButton4Click();
    H->Advance(500);
}

// The bars and Alt+Left, Alt+Right, Alt+Home select the rows they name.
TEST_F(TogglesTest, BarsAndAltKeysSelectTheRowsTheyName) {
    TKxListModel* lv = Form->PageList(Form->ActivePageIndex());
    ASSERT_NE(lv, nullptr);
    Fill(lv, {Tone(700, 3), Tone(900, 3), Tone(1100, 3), Tone(1300, 3)});
    lv->UpdateCount();
    lv->SelectOnly(1);
    Form->SpeedButton2Click();
    H->Advance(300);
    Form->SpeedButton8Click(); // row 2 plays, row 1 played last, row 3 comes next
    H->Advance(300);
    ASSERT_EQ(lv->iMarked(), 2);
    const auto selected = [&] { return lv->FirstSelected(); };
    const auto altKey = [&](int qtKey) { return Form->PlaylistNavigationKey(qtKey, Qt::AltModifier); };
    const struct {
        const char* what;
        std::function<void()> run;
        int want;
    } cases[] = {
        {"last played bar", [&] { Click(Form->lbLastPlayed); }, 1},
        {"now playing bar", [&] { Click(Form->NPBar); }, 2},
        {"coming up bar", [&] { Click(Form->lNextTrack); }, 3},
        {"Alt+Left", [&] { EXPECT_TRUE(altKey(Qt::Key_Left)); }, 1},
        {"Alt+Home", [&] { EXPECT_TRUE(altKey(Qt::Key_Home)); }, 2},
        {"Alt+Right", [&] { EXPECT_TRUE(altKey(Qt::Key_Right)); }, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lv->SelectOnly(0);
        c.run();
        EXPECT_EQ(selected(), c.want);
    }
    EXPECT_FALSE(Form->PlaylistNavigationKey(Qt::Key_Left, Qt::NoModifier));
    Form->SpeedButton4Click();
    H->Advance(500);
}

// The main keyboard's "-", "." and "/" keep their own codes apart from the
// numeric keypad's, which the hot-key dialog stores the same way.
TEST(KeyCodes, KeypadAndMainKeyboardKeysHaveTheirOwnCodes) {
    const struct {
        int qtKey;
        bool keypad;
        int want;
    } cases[] = {
        {Qt::Key_Minus, false, 189}, {Qt::Key_Minus, true, 109},    {Qt::Key_Period, false, 190},
        {Qt::Key_Period, true, 110}, {Qt::Key_Slash, false, 191},   {Qt::Key_Slash, true, 111},
        {Qt::Key_Comma, false, 188}, {Qt::Key_5, true, 101},        {Qt::Key_5, false, '5'},
        {Qt::Key_Plus, true, 107},   {Qt::Key_Asterisk, true, 106}, {Qt::Key_B, false, 'B'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyEventToVirtualKey(c.qtKey, c.keypad), c.want) << c.qtKey << " keypad " << c.keypad;
    EXPECT_EQ(VirtualKeyToQtKey(189), Qt::Key_Minus);
    EXPECT_EQ(VirtualKeyToQtKey(109), Qt::Key_Minus);
}

} // namespace
} // namespace kx::test
