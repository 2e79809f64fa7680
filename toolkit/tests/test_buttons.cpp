// Page controls, image buttons, the image slider, the URL label, the
// confirmation check box and the hot-key cell, driven by mouse and key
// events under offscreen Qt.
#include "toolkit/KxButton.h"
#include "toolkit/KxConfirmCheckBox.h"
#include "toolkit/KxHotKey.h"
#include "toolkit/KxPageControl.h"
#include "toolkit/KxTrack.h"
#include "toolkit/KxURLLabel.h"

#include "controls_testutil.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtGui/QAccessible>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTabBar>

#include <stdexcept>
#include <string>
#include <vector>

using namespace kx;
using kx::test::Click;
using kx::test::SendMouse;

namespace {

// A picture of one colour, so that reading a single pixel tells which picture was drawn.
QImage Solid(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

} // namespace

// ---- page controls ---------------------------------------------------------

TEST(PageControl2, PagesStartHiddenAndSwitchOnlyByIndex) {
    TKxPageControl2 pc;
    pc.resize(200, 100);
    pc.show();
    int changes = 0;
    pc.OnChange = [&] { ++changes; };
    TMyTabSheet2* a = pc.AddTab();
    TMyTabSheet2* b = pc.AddTab();
    TMyTabSheet2* c = pc.AddTab();
    EXPECT_TRUE(a->isHidden());
    EXPECT_EQ(pc.ActivePageIndex(), -1);
    EXPECT_EQ(a->geometry(), pc.contentsRect()); // fills the control
    EXPECT_EQ(changes, 0);

    pc.SetPageIndex(1);
    EXPECT_TRUE(a->isHidden());
    EXPECT_FALSE(b->isHidden());
    EXPECT_EQ(pc.ActivePage(), b);
    // SetPageIndex announces even when the index stays the same, while SetActivePage does so only
    // for another page and ignores null. The exact counts below keep the two apart.
    EXPECT_EQ(changes, 1);

    pc.SetPageIndex(1); // already active: still fires
    EXPECT_EQ(changes, 2);
    pc.SetActivePage(b); // the active page again: nothing
    EXPECT_EQ(changes, 2);
    pc.SetActivePage(nullptr);
    EXPECT_EQ(changes, 2);
    pc.SetActivePage(c);
    EXPECT_EQ(pc.ActivePageIndex(), 2);
    EXPECT_EQ(changes, 3);

    pc.SetPageIndex(-1); // no page active, every page keeps its visibility
    EXPECT_EQ(pc.ActivePageIndex(), -1);
    EXPECT_EQ(pc.ActivePage(), nullptr);
    EXPECT_FALSE(c->isHidden());
    EXPECT_TRUE(b->isHidden());
    EXPECT_EQ(changes, 4);

    // One past the last page: GetPage answers null, but DeleteTab throws and leaves the pages as
    // they were.
    EXPECT_EQ(pc.GetPage(pc.PageCount()), nullptr);
    EXPECT_EQ(pc.GetPage(0), a);
    EXPECT_THROW(pc.DeleteTab(pc.PageCount()), std::out_of_range);
    EXPECT_EQ(pc.PageCount(), 3);

    // Deleting the active page: the index stays for the caller to replace,
    // the page pointer does not dangle.
    pc.SetPageIndex(2);
    pc.DeleteTab(2);
    EXPECT_EQ(pc.PageCount(), 2);
    // Index 2 now equals the page count and names no page, so the caller has to set a new one.
    EXPECT_EQ(pc.ActivePageIndex(), 2);
    EXPECT_EQ(pc.ActivePage(), nullptr);
}

TEST(PageControl, LoadedHidesTheTabsAndShowsPageZero) {
    TKxPageControl pc;
    for (const char* name : {"One", "Two", "Three"})
        pc.addTab(new QWidget, QString::fromLatin1(name));
    // Starts on the last page, so that the return to page 0 shows. The handler is set only
    // afterwards, so the count covers Loaded alone.
    pc.setCurrentIndex(2);
    int changes = 0;
    pc.OnChange = [&] { ++changes; };
    // The control is shown first because a tab bar in a hidden parent is not visible in any case.
    pc.show();
    pc.Loaded();
    EXPECT_FALSE(pc.tabBar()->isVisible());
    EXPECT_EQ(pc.count(), 3);
    EXPECT_EQ(pc.ActivePageIndex(), 0);
    EXPECT_EQ(changes, 1);
    pc.SetPageIndex(0);
    EXPECT_EQ(changes, 2);
}

// ---- TKxButton -------------------------------------------------------------

TEST(KxButton, DisabledPictureMixesFourToThreeWithWhite) {
    // Each channel becomes (40 x value + 30 x 255) / 70, cut to a whole number. Black gives 7650 /
    // 70 = 109, and a channel at 255 stays 255. The format does not premultiply, so the third
    // pixel's low alpha leaves its colours as written.
    QImage src(3, 1, QImage::Format_ARGB32);
    src.setPixel(0, 0, qRgba(0, 0, 0, 255));
    src.setPixel(1, 0, qRgba(255, 0, 0, 255));
    src.setPixel(2, 0, qRgba(70, 140, 210, 40));
    const QImage d = MakeDisabledPicture(src);
    EXPECT_EQ(d.pixel(0, 0), qRgba(109, 109, 109, 255));
    EXPECT_EQ(d.pixel(1, 0), qRgba(255, 109, 109, 255));
    EXPECT_EQ(qAlpha(d.pixel(2, 0)), 40);                      // alpha kept
    EXPECT_EQ(qRed(d.pixel(2, 0)), (40 * 70 + 30 * 255) / 70); // 149

    // Drawn by a disabled button: black shows (109, 109, 109).
    TKxButton b;
    b.resize(10, 10);
    b.SetImg_Normal(Solid(10, 10, Qt::black));
    b.setEnabled(false);
    EXPECT_EQ(QColor(test::Render(&b).pixel(5, 5)), QColor(109, 109, 109));

    // Made once; a new down picture does not remake it, a new normal one does.
    b.SetImg_Down(Solid(10, 10, Qt::red));
    // The grey picture was made from the normal one while the button was up, and it is kept. The
    // button therefore still shows grey although it is down now with a red picture.
    b.SetDown(true);
    EXPECT_EQ(QColor(test::Render(&b).pixel(5, 5)), QColor(109, 109, 109));
    b.SetImg_Normal(Solid(10, 10, Qt::black));
    // Setting the normal picture drops the kept one. The next paint makes it again from the
    // picture of the present state, the red down picture: red stays 255 and the other channels
    // become 109.
    EXPECT_FALSE(b.DisabledPictureMade());
    EXPECT_EQ(QColor(test::Render(&b).pixel(5, 5)), QColor(255, 109, 109)); // from the down picture now
}

TEST(KxButton, PictureForEachState) {
    TKxButtonLogic b;
    const QImage normal = Solid(4, 4, Qt::white), over = Solid(4, 4, Qt::green), down = Solid(4, 4, Qt::blue),
                 downOver = Solid(4, 4, Qt::red);
    b.SetImg_Normal(normal);
    b.SetImg_Over(over);
    struct TCase {
        bool withDown, withDownOver, isDown, mouseOver;
        const QImage* want;
        QPoint at;
    };
    // When a picture is lacking, the nearest one takes its place. Only a button without a down
    // picture is shifted by (1, 1) to look pressed; with one, the picture stays at (0, 0), even if
    // the variant for down under the mouse is absent.
    const std::vector<TCase> cases = {
        {false, false, false, false, &normal, {0, 0}}, {false, false, false, true, &over, {0, 0}},
        {false, false, true, true, &over, {1, 1}}, // only normal and over: the over picture, shifted
        {true, false, true, true, &down, {0, 0}},      {true, true, true, true, &downOver, {0, 0}},
        {true, true, true, false, &down, {0, 0}},
    };
    for (const TCase& c : cases) {
        // An empty image takes the picture away again, since one button serves all the cases.
        b.SetImg_Down(c.withDown ? down : QImage());
        b.SetImg_DownAndOver(c.withDownOver ? downOver : QImage());
        b.SetDown(c.isDown);
        b.SetMouseOver(c.mouseOver);
        const auto pic = b.ChoosePicture(true);
        EXPECT_EQ(pic.Image->pixel(0, 0), c.want->pixel(0, 0)) << c.isDown << c.mouseOver << c.withDown;
        EXPECT_EQ(pic.At, c.at);
    }
}

TEST(KxButton, ClicksPressesAndTheUserClickSwitch) {
    TKxButton b;
    b.resize(40, 20);
    b.CheckButton = true;
    std::vector<std::string> log;
    b.OnMouseDown = [&](Qt::MouseButton, Qt::KeyboardModifiers, int, int) { log.push_back("down"); };
    b.OnMouseUp = [&](Qt::MouseButton, Qt::KeyboardModifiers, int, int) { log.push_back("up"); };
    b.OnDownChange = [&] { log.push_back(b.Down() ? "in" : "out"); };
    b.OnClick = [&] { log.push_back("click"); };

    // A latching button changes its state on the press, so "in" comes between "down" and "up", and
    // the click follows the release.
    Click(&b, {10, 10});
    EXPECT_EQ(log, (std::vector<std::string>{"down", "in", "up", "click"}));
    EXPECT_TRUE(b.Down());
    EXPECT_FALSE(b.Pressed());

    log.clear();
    b.AllowUserClick = false; // only OnClick fires; Down stays
    Click(&b, {10, 10});
    EXPECT_EQ(log, (std::vector<std::string>{"click"}));
    EXPECT_TRUE(b.Down());

    log.clear();
    b.AllowUserClick = true;
    test::PressSpace(&b); // Space: press, release, click
    EXPECT_EQ(log, (std::vector<std::string>{"down", "out", "up", "click"}));

    log.clear();
    SendMouse(&b, QEvent::MouseButtonPress, {10, 10});
    // x = 80 lies outside the 40-pixel button. The state already changed on the press and is not
    // taken back; only the click is left out.
    SendMouse(&b, QEvent::MouseButtonRelease, {80, 10}); // released outside: no click
    EXPECT_EQ(log, (std::vector<std::string>{"down", "in", "up"}));

    log.clear();
    // The button is still in from the press before, so this call changes nothing but the log.
    b.SetDown(true); // unchanged, still announced
    EXPECT_EQ(log, (std::vector<std::string>{"in"}));
}

TEST(KxButton, HoverCaptionAndAccessibleName) {
    TKxButton b;
    b.resize(60, 20);
    b.SetImg_Normal(Solid(60, 20, Qt::white));
    b.SetImg_Over(Solid(60, 20, Qt::green));
    test::Enter(&b, {5, 5});
    EXPECT_TRUE(b.MouseOver());
    EXPECT_EQ(QColor(test::Render(&b).pixel(30, 2)), QColor(Qt::green));
    // Sent by hand, because no real pointer leaves the button in this test.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&b, &leave);
    EXPECT_FALSE(b.MouseOver());

    // Right-aligned with a 2-pixel margin, one pixel lower and righter while down.
    const QSize text(20, 10);
    // x is 60 - 20 - 2 = 38. y is 4, one pixel above the exact middle (20 - 10) / 2 = 5.
    EXPECT_EQ(b.CaptionPos({60, 20}, text), QPoint(38, 4));
    b.SetDown(true);
    EXPECT_EQ(b.CaptionPos({60, 20}, text), QPoint(39, 5));
    b.ShiftCaption = false;
    EXPECT_EQ(b.CaptionPos({60, 20}, text), QPoint(38, 4));

    b.SetHint("Play");
    b.SetTabStop(true);
    b.show();
    b.setFocus();
    // Sent directly, so the result does not depend on the window system making the window active.
    QFocusEvent in(QEvent::FocusIn);
    QCoreApplication::sendEvent(&b, &in);
    EXPECT_EQ(b.accessibleName(), "Play Button");
}

// What a screen reader meets: a push button named by its hint (else its
// caption), latching ones checkable with their state, a press action that
// clicks as the mouse does; a disabled button offers no press.
TEST(KxButton, ScreenReadersSeeNamedPushButtonsThatPress) {
    struct TCase {
        const char* Hint;
        const char* Caption;
        bool Latching, Enabled;
        const char* Name;
        int Clicks;
        bool Checked;
    } const cases[] = {
        {"Play", "", false, true, "Play", 1, false},
        {"", "M", true, true, "M", 1, true},
        {"Stop", "[]", false, false, "Stop", 0, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TKxButton b;
        b.SetHint(QString::fromLatin1(c.Hint));
        b.SetCaption(QString::fromLatin1(c.Caption));
        b.CheckButton = c.Latching;
        b.setEnabled(c.Enabled);
        int clicks = 0;
        b.OnClick = [&] { ++clicks; };
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&b);
        // An assertion that ends the test, because the pointer is used in the next lines.
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::Button);
        EXPECT_EQ(a->text(QAccessible::Name), c.Name);
        EXPECT_EQ(bool(a->state().checkable), c.Latching);
        QAccessibleActionInterface* act = a->actionInterface();
        ASSERT_NE(act, nullptr);
        EXPECT_EQ(act->actionNames().contains(QAccessibleActionInterface::pressAction()), c.Enabled);
        // Called for the disabled button as well: even a reader that ignores the missing action
        // name must not cause a click or change the state.
        act->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(clicks, c.Clicks);
        EXPECT_EQ(b.Down(), c.Checked);
        // The state is asked for again after the press, since the earlier answer was a copy from
        // before it.
        EXPECT_EQ(bool(a->state().checked), c.Checked);
    }
    TKxButton2 mic;
    mic.Caption = QStringLiteral("MIC");
    int clicks = 0;
    mic.OnClick = [&] { ++clicks; };
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&mic);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), "MIC");
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);
}

// ---- TKxTrack ----------------------------------------------------------------

TEST(KxTrack, PressesMapToPositionsAndLockPosKeepsIt) {
    // The arguments are the x of the press, the width and the slider's width. The slider's middle
    // goes to the press, so the usable way is 100 - 10 = 90 pixels: x = 50 gives (50 - 5) x 1000 /
    // 90 = 500.
    EXPECT_EQ(TKxTrackLogic::PositionAt(5, 100, 10), 0);
    EXPECT_EQ(TKxTrackLogic::PositionAt(95, 100, 10), 1000); // limited to 999 on setting
    EXPECT_EQ(TKxTrackLogic::PositionAt(50, 100, 10), 500);

    TKxTrack t;
    t.resize(100, 16);
    t.SetImg_Slider(Solid(10, 16, Qt::darkGray));
    int changes = 0, downs = 0, moves = 0, ups = 0;
    t.OnPosChange = [&] { ++changes; };
    t.OnMouseDown = [&](Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++downs; };
    t.OnMouseMove = [&](Qt::KeyboardModifiers, int, int) { ++moves; };
    t.OnMouseUp = [&](Qt::MouseButton, Qt::KeyboardModifiers, int, int) { ++ups; };
    for (const auto& [x, want] : std::vector<std::pair<int, int>>{{5, 0}, {95, 999}, {50, 500}}) {
        SendMouse(&t, QEvent::MouseButtonPress, {x, 8});
        SendMouse(&t, QEvent::MouseButtonRelease, {x, 8});
        EXPECT_EQ(t.Position(), want) << x;
    }
    EXPECT_EQ(changes, 2); // 0 was already the position

    // A locked track still passes the mouse events on, so each count rises by one, but the
    // position stays at 500 from the last press.
    t.LockPos = true;
    SendMouse(&t, QEvent::MouseButtonPress, {20, 8});
    SendMouse(&t, QEvent::MouseMove, {70, 8});
    SendMouse(&t, QEvent::MouseButtonRelease, {70, 8});
    EXPECT_EQ(t.Position(), 500);
    EXPECT_EQ(downs, 4);
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(ups, 4);

    // Compared before limiting: 1500 at 999 announces a change that is none.
    t.SetPosition(999);
    changes = 0;
    t.SetPosition(1500);
    EXPECT_EQ(t.Position(), 999);
    EXPECT_EQ(changes, 1);
    t.SetPosition(-5);
    EXPECT_EQ(t.Position(), 0);
}

TEST(KxTrack, RendersBackAndSliderAtThePosition) {
    TKxTrack t;
    t.resize(200, 16);
    t.SetImg_Back(Solid(10, 4, Qt::blue));
    t.SetImg_Slider(Solid(10, 16, Qt::red));
    t.SetPosition(500);
    const QImage& bm = t.Rendered();
    ASSERT_EQ(bm.size(), QSize(200, 16));
    // The slider begins at 95 and is 10 wide, so column 100 lies inside it.
    EXPECT_EQ(QColor(bm.pixel(100, 8)), QColor(Qt::red)); // slider at 500 / 1000 × 190
    // The back is 4 high and centred in 16 rows: (16 - 4) / 2 = 6, so it covers rows 6 to 9 and
    // row 2 shows the plain ground.
    EXPECT_EQ(QColor(bm.pixel(20, 7)), QColor(Qt::blue)); // back stretched, y0 = 6
    EXPECT_EQ(QColor(bm.pixel(20, 2)), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(QColor(bm.pixel(190, 7)), QColor(Qt::blue));
    EXPECT_EQ(QColor(bm.pixel(198, 7)), QColor(0xC0, 0xC0, 0xC0)); // back ends 3 pixels short
    EXPECT_EQ(QColor(test::Render(&t).pixel(150, 7)), QColor(Qt::blue));
}

// ---- TKxURLLabel -------------------------------------------------------------

TEST(KxURLLabel, LooksLikeALinkAndOpensOnlyWithoutAHandler) {
    QTemporaryDir dir;
    const QString log = dir.filePath("xdg.log");
    ASSERT_TRUE(test::WriteAll(dir.filePath("xdg-open"),
                               "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + QFile::encodeName(log) + "'\n"));
    QFile::setPermissions(dir.filePath("xdg-open"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // The folder goes in front of the old path, so the script is found before an installed
    // xdg-open. The variable belongs to the whole process and is put back before the last check,
    // which other tests rely on.
    qputenv("PATH", QFile::encodeName(dir.path()) + ":" + oldPath);

    TKxURLLabel label;
    label.setText("Station site");
    label.resize(100, 20);
    label.URL = "https://example.org/a b";
    EXPECT_TRUE(label.font().underline());
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0, 0, 128));
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);

    int clicks = 0;
    label.OnClick = [&] { ++clicks; };
    // With a handler set, the click must not open the address. The single line in the log at the
    // end proves that this first click wrote nothing.
    Click(&label, {10, 10});
    EXPECT_EQ(clicks, 1);

    label.OnClick = nullptr;
    Click(&label, {10, 10});
    // The opener runs as a process of its own, so its line arrives some time after the click. The
    // deadline ends the wait if it never comes.
    QDeadlineTimer deadline(test::RealTimeMs(10000));
    while (test::ReadAll(log).isEmpty() && !deadline.hasExpired())
        QThread::msleep(5);
    qputenv("PATH", oldPath);
    EXPECT_EQ(test::ReadAll(log), "https://example.org/a b\n"); // one argument, only once
}

// ---- TKxConfirmCheckBox ------------------------------------------------------

TEST(KxConfirmCheckBox, ARefusedToggleChangesAndNotifiesNothing) {
    TKxConfirmCheckBox box("Enable");
    box.resize(120, 24);
    box.show();
    bool allow = false;
    int asked = 0, clicks = 0, clickedSignals = 0;
    // The handler answers through its reference parameter. The answer comes from allow, so the
    // test can switch from refusing to accepting midway.
    box.OnBeforeChange = [&](bool& a) {
        ++asked;
        a = allow;
    };
    box.OnClick = [&] { ++clicks; };
    QObject::connect(&box, &QAbstractButton::clicked, [&] { ++clickedSignals; });
    const QPoint inside = box.rect().center();

    Click(&box, inside);
    box.setFocus();
    test::PressSpace(&box);
    // The result tells whether the box now has the wanted state: false after a refusal, true after
    // a change and also when nothing had to change.
    EXPECT_FALSE(box.SetChecked(true));
    EXPECT_EQ(asked, 3); // mouse, Space, program
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(clickedSignals, 0);
    // A refused press must not leave the box drawn as held down.
    EXPECT_FALSE(box.isDown());

    allow = true;
    Click(&box, inside);
    EXPECT_TRUE(box.isChecked());
    test::PressSpace(&box);
    EXPECT_FALSE(box.isChecked());
    EXPECT_TRUE(box.SetChecked(true));
    EXPECT_EQ(asked, 6);
    // One each for the mouse, Space and the program: a change made by SetChecked reaches OnClick
    // too.
    EXPECT_EQ(clicks, 3);
    EXPECT_TRUE(box.SetChecked(true)); // no change: not asked
    EXPECT_EQ(asked, 6);
}

// ---- TKxHotKey ---------------------------------------------------------------

TEST(KxHotKey, ClickOrSpaceAndTheCentredCaption) {
    TKxHotKey cell;
    cell.resize(80, 20);
    int clicks = 0;
    cell.OnClick = [&] { ++clicks; };
    Click(&cell, {5, 5});
    test::PressSpace(&cell);
    EXPECT_EQ(clicks, 2);

    const QFontMetrics fm(cell.font());
    cell.SetCaption("Ctrl+F5");
    EXPECT_EQ(cell.CaptionPos(), QPoint((80 - fm.horizontalAdvance("Ctrl+F5")) / 2, (20 - fm.height()) / 2));
    cell.SetCaption(QString(40, 'W')); // wider than the cell: starts left of it
    EXPECT_LT(cell.CaptionPos().x(), 0);

    // Without a caption no text can cover the frame pixels read below.
    cell.SetCaption({});
    const QImage img = test::Render(&cell);
    EXPECT_EQ(QColor(img.pixel(0, 10)), cell.BorderColor()); // the frame
    EXPECT_EQ(QColor(img.pixel(79, 19)), cell.BorderColor());
}
