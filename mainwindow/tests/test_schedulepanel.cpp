// The scheduler panel in the composed player window: another program's
// new-event record opens the editor on its file, "OK" adds the event; the
// Delete key asks and deletes; the switch follows the commands.
#include "foundation/ov_datafolder.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_translate.h"
#include "mainwindow/frm_event.h"
#include "mainwindow/ov_schedulerowcolors.h"
#include "mainwindow/tests/composed_window.h"
#include "scheduler/ov_scheduler.h"
#include "shell/ov_shellscheduler.h"
#include "tests/support/kx_answerwindow.h"
#include "toolkit/NowPlayingBar.h"
#include "toolkit/kx_timer.h"

#include "tests/support/kx_screenshot.h"
#include "toolkit/kx_listview.h"
#include <QtGui/QAction>

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <functional>

namespace kx::test {
namespace {

// The row colour rules over their cases: system colours in either stored
// form, the style's colours, the flash on selected and unselected rows.
TEST(ScheduleRowColors, EveryRuleOverItsCases) {
    const QColor win(250, 250, 250), winText(10, 10, 10), styleList(40, 44, 52), styleText(220, 220, 220);
    const QColor red(0xFF, 0, 0), gray(0x80, 0x80, 0x80), off = ScheduleOffListColor(win);
    // A fresh input for each case, so its set() changes just what the case is about. What base()
    // leaves out keeps the struct's defaults; the first case shows that these mean enabled,
    // switched on, not flashing and no style.
    auto base = [&] {
        TScheduleRowInput in;
        in.FontColor = 0x80000008u; // window text, as files store it
        in.BackColor = 0x80000005u; // window
        // Stored colours have red in the lowest byte: 0x0000FF is red here, and 0x800000 in the
        // cases is the blue QColor(0, 0, 0x80).
        in.FlashColor = 0x0000FFu;
        in.WindowColor = win;
        in.WindowTextColor = winText;
        in.StyleListColor = styleList;
        in.StyleTextColor = styleText;
        in.OffListColor = off;
        return in;
    };
    // Expected text and background per case. Off wins even over a flash; a flash colours the
    // background of an unselected row but the text of a selected one, whose background stays the
    // list's; under a style, black text on a dark background gives way to the style's colour.
    const struct {
        const char* name;
        std::function<void(TScheduleRowInput&)> set;
        QColor font, brush; // invalid: left to the list
    } cases[] = {
        {"system colours", [](TScheduleRowInput&) {}, winText, win},
        {"toolkit system colours", [](TScheduleRowInput& i) { i.FontColor = 0xFF000008u; i.BackColor = 0xFF000005u; },
         winText, win},
        {"own colours", [](TScheduleRowInput& i) { i.FontColor = 0x00FFFF; i.BackColor = 0x800000; },
         QColor(0xFF, 0xFF, 0), QColor(0, 0, 0x80)},
        {"style", [](TScheduleRowInput& i) { i.StyleActive = true; }, styleText, styleList},
        {"black on dark under a style", [](TScheduleRowInput& i) { i.StyleActive = true; i.FontColor = 0; i.BackColor = 0x101010; },
         styleText, QColor(0x10, 0x10, 0x10)},
        {"black on dark without a style", [](TScheduleRowInput& i) { i.FontColor = 0; i.BackColor = 0x101010; },
         QColor(0, 0, 0), QColor(0x10, 0x10, 0x10)},
        {"disabled", [](TScheduleRowInput& i) { i.Enabled = false; i.BackColor = 0x00FF00; }, gray, QColor(0, 0xFF, 0)},
        {"flash red", [](TScheduleRowInput& i) { i.Flashing = true; i.BackColor = 0x00FF00; }, winText, red},
        {"flash window", [](TScheduleRowInput& i) { i.Flashing = true; i.BackColor = 0x00FF00; i.FlashColor = 0x80000005u; },
         winText, win},
        {"flash window under a style", [](TScheduleRowInput& i) { i.Flashing = true; i.StyleActive = true; i.FlashColor = 0x80000005u; },
         styleText, styleList},
        {"selected flash red", [](TScheduleRowInput& i) { i.Flashing = true; i.Selected = true; i.FontColor = 0xFF0000; },
         red, QColor()},
        {"selected flash window", [](TScheduleRowInput& i) { i.Flashing = true; i.Selected = true; i.FontColor = 0xFF0000; i.FlashColor = 0x80000005u; },
         QColor(0, 0, 0xFF), QColor()},
        {"off", [](TScheduleRowInput& i) { i.SwitchOn = false; i.Flashing = true; i.FontColor = 0xFF; }, gray, off},
    };
    for (const auto& c : cases) {
        TScheduleRowInput in = base();
        c.set(in);
        const TKxItemColors out = ScheduleRowColors(in);
        EXPECT_EQ(out.Font, c.font) << c.name;
        EXPECT_EQ(out.Brush, c.brush) << c.name;
    }
    // The background moves a little towards the middle: white goes from 255 down to 244, a dark 30
    // goes up to 37, so the off state shows on both.
    EXPECT_EQ(ScheduleOffListColor(QColor(255, 255, 255)), QColor(0xF4, 0xF4, 0xF4));
    EXPECT_EQ(ScheduleOffListColor(QColor(30, 30, 30)), QColor(0x25, 0x25, 0x25));
}

// Each test composes a fresh player window and works on its Form, Shell and scheduler engine
// together: a click or command on one side is checked on the other.
class SchedulePanelTest : public ComposedWindowTest {
public:
    void SetUp() override {
        ComposedWindowTest::SetUp();
        StartComposed(QuietStart(), {1100, 760});
    }
    // The shell hands out its scheduler by an interface, so the cast finds out whether the real
    // one is behind it. The result is null when it is not, and the tests stop on null before using
    // it.
    TSchedulerEngine* Engine() {
        auto* s = dynamic_cast<TShellScheduler*>(&Shell->Scheduler());
        return s ? s->Engine() : nullptr;
    }
};

TEST_F(SchedulePanelTest, RecordFromAnotherProgramAddsAnEventAndDeleteRemovesIt) {
    TSchedulerEngine* e = Engine();
    ASSERT_NE(e, nullptr);
    // New events go to the end of the list, so the old count is also the index of the one added
    // below.
    const int before = e->EventCount();
    Shell->Scheduler().SetPendingEventFile(QStringLiteral("/music/news.mp3"));
    QString shown;
    // The editor opens once the record's handler has returned.
    Shell->Scheduler().AddEventClick();
    // The command here just handles events: AddEventClick() has queued the editor, and it opens
    // during this pass. The callback then runs inside the editor's modal loop and has to press a
    // button to end it.
    ASSERT_TRUE(AnswerModal<TEventFrm>([&] { QCoreApplication::processEvents(); },
                                       [&](TEventFrm& f) {
                                           shown = f._file->currentText();
                                           f.Button1->click();
                                       }));
    EXPECT_EQ(shown, QStringLiteral("/music/news.mp3"));
    ASSERT_EQ(e->EventCount(), before + 1);
    TSchedule* added = e->Event(before);
    EXPECT_EQ(added->FileName, QStringLiteral("/music/news.mp3"));
    EXPECT_TRUE(added->StartFlag); // not started within the next seconds
    EXPECT_TRUE(Shell->Scheduler().TakePendingEventFile().isEmpty());

    // Rows and event indexes can differ, through sorting or group headers, so the row is looked
    // up.
    const int row = e->FindScheduleListItem(before);
    ASSERT_GE(row, 0);
    Form->sdlist->SelectOnly(row);
    // The answer is laid ready first, because sendEvent() runs the key handler, question included,
    // before it returns.
    Dlg.Answers = {dbYes};
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(Form->sdlist, &del);
    EXPECT_EQ(e->EventCount(), before);
}

TEST_F(SchedulePanelTest, EditedEventRemovedWhileTheEditorIsOpenIsNotWritten) {
    TSchedulerEngine* e = Engine();
    ASSERT_NE(e, nullptr);
    auto ev = std::make_unique<TSchedule>();
    ev->FileName = QStringLiteral("stop");
    const int i = e->AddEvent(std::move(ev));
    e->UpdateScheduleList();
    Form->sdlist->SelectOnly(e->FindScheduleListItem(i));
    ASSERT_TRUE(AnswerModal<TEventFrm>([&] { Form->btsaddClick(0); },
                                       [&](TEventFrm& f) {
                                           // The expiry step removes it meanwhile.
                                           e->DeleteEvent(e->EventCount() - 1);
                                           f.edTaskName->setText(QStringLiteral("gone"));
                                           f.Button1->click();
                                       }));
    for (const auto& left : e->EventList())
        EXPECT_NE(left->TaskName, QStringLiteral("gone"));
}

TEST_F(SchedulePanelTest, SwitchFollowsTheShellAndScreenshots) {
    // The switch's lines in the window's log.
    auto lines = [&] {
        QCoreApplication::processEvents();
        QStringList out;
        for (int i = 0; i < Form->lvReport->Count(); ++i) {
            const QString t = std::as_const(Form->lvReport->_items.Get(i)->SubItems)[1];
            if (t.startsWith(QStringLiteral("Schedule: "))) out << t;
        }
        return out;
    };
    ASSERT_TRUE(Shell->maintimer().Enabled());
    const QStringList before = lines();
    Shell->Scheduler().SetScheduleSwitch(TScheduleSwitch::Suspended);
    EXPECT_EQ(Form->cbSchedule->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(lines(), before) << "suspended writes no line";
    SaveScreenshot(Form->TabSheet4->grab().toImage(), QStringLiteral("plmain_schedulepanel_grayed"));
    // The first change that is logged since the count was taken: one line for On here and one for
    // Off after the click, which makes two.
    Shell->Scheduler().SetScheduleSwitch(TScheduleSwitch::On);
    EXPECT_EQ(Form->cbSchedule->checkState(), Qt::Checked);
    EXPECT_EQ(lines().size(), before.size() + 1);
    Form->cbSchedule->click(); // on -> off
    EXPECT_EQ(Shell->Scheduler().ScheduleSwitch(), TScheduleSwitch::Off);
    ASSERT_EQ(lines().size(), before.size() + 2);
    EXPECT_EQ(lines().back(), QStringLiteral("Schedule: ") + LangStr(8));
    ASSERT_NE(Engine(), nullptr);
    EXPECT_FALSE(Engine()->SchedulerTimer().Enabled());
    // The commands an event or another program sends: "scheduler off"
    // suspends (grayed), "scheduler on" checks the box again.
    Shell->ExecCmd("scheduler on", -1, TCmdOrigin::Item);
    EXPECT_EQ(Form->cbSchedule->checkState(), Qt::Checked);
    Shell->ExecCmd("scheduler off", -1, TCmdOrigin::Item);
    EXPECT_EQ(Form->cbSchedule->checkState(), Qt::PartiallyChecked);
    Shell->ExecCmd("scheduler on", -1, TCmdOrigin::Item);
    EXPECT_EQ(Form->cbSchedule->checkState(), Qt::Checked);
}

TEST_F(SchedulePanelTest, ColumnClicksSortAscendingDescendingThenLeaveTheOrder) {
    TSchedulerEngine* e = Engine();
    ASSERT_NE(e, nullptr);
    e->ClearEventList();
    // Without group headers each row is an event, which order() relies on when it reads PData.
    Form->sdlist->SetShowGroups(false);
    // Stored order is b, off, a; by date it is b, a, off. The disabled event has the least time
    // left, 1, so it would lead the "Run in" order if its state were not looked at.
    const struct {
        const char* name;
        double date, toStart;
        bool enabled;
    } events[] = {{"b", 46000, 50, true}, {"off", 46002, 1, false}, {"a", 46001, 10, true}};
    for (const auto& ev : events) {
        auto s = std::make_unique<TSchedule>();
        s->TaskName = QString::fromLatin1(ev.name);
        s->Time = ev.date;
        s->EnabledEvent = ev.enabled;
        e->AddEvent(std::move(s));
    }
    e->UpdateScheduleList();
    // The pass sets the times left; the sort reads them.
    for (size_t i = 0; i < 3; ++i)
        e->Event(int(i))->IntTimeToStart = events[i].toStart;
    auto order = [&] {
        QString out;
        for (int i = 0; i < Form->sdlist->Count(); ++i)
            out += static_cast<const TSchedule*>(Form->sdlist->_items.Get(i)->PData)->TaskName + u' ';
        return out.trimmed();
    };
    // Clicks on one column go round in three steps: ascending, descending, no sorting. The third
    // keeps the rows where they are rather than restoring the stored order.
    Form->sdlistColumnClick(1); // "Date"
    EXPECT_EQ(order(), QStringLiteral("b a off"));
    Form->sdlistColumnClick(1);
    EXPECT_EQ(order(), QStringLiteral("off a b"));
    Form->sdlistColumnClick(1); // direction 0: the rows stay
    EXPECT_EQ(order(), QStringLiteral("off a b"));
    EXPECT_FALSE(Form->tmrScheduleListSort->Enabled());
    Form->sdlistColumnClick(0); // "Run in": the disabled event last
    EXPECT_EQ(order(), QStringLiteral("a b off"));
    // Times left change as the clock runs, so this column needs the timer to sort again; "Date"
    // did without.
    EXPECT_TRUE(Form->tmrScheduleListSort->Enabled());
    e->UpdateScheduleList(); // a rebuild: stored order
    EXPECT_EQ(order(), QStringLiteral("b off a"));
}

TEST_F(SchedulePanelTest, DuplicateGetsAnIdOfItsOwnAndEnableDisableReachTheEvents) {
    TSchedulerEngine* e = Engine();
    ASSERT_NE(e, nullptr);
    e->ClearEventList();
    Form->sdlist->SetShowGroups(false);
    auto ran = std::make_unique<TSchedule>();
    ran->FileName = QStringLiteral("/music/news.mp3");
    // Marks of an earlier run, which the copy must not inherit: a copied StartTime would be 46000
    // and fail the check for a later one below.
    ran->WasStartedLast = true;
    ran->StartFlag = true;
    ran->StartTime = 46000;
    // Read before the move, after which ran is null.
    const QString id = ran->Id;
    e->AddEvent(std::move(ran));
    e->UpdateScheduleList();
    Form->sdlist->SelectOnly(0);
    // The command with 3 opens the editor on a copy of the selected event, and OK appends it; the
    // original keeps index 0.
    ASSERT_TRUE(
        AnswerModal<TEventFrm>([&] { Form->btsaddClick(3); }, [](TEventFrm& f) { f.Button1->click(); }));
    ASSERT_EQ(e->EventCount(), 2);
    const TSchedule& copy = *e->Event(1);
    EXPECT_NE(copy.Id, id);
    EXPECT_EQ(copy.FileName, QStringLiteral("/music/news.mp3"));
    EXPECT_FALSE(copy.WasStartedLast);
    EXPECT_TRUE(copy.StartFlag); // not started within 5 s of its creation
    EXPECT_GT(copy.StartTime, 46000);

    Form->sdlist->SelectOnly(0);
    // SelectOnly() has cleared the rest, so this adds the second row and the command meets two
    // selected events.
    Form->sdlist->SetSelected(1, true);
    Form->Enable2Click(false);
    EXPECT_FALSE(e->Event(0)->EnabledEvent);
    EXPECT_FALSE(e->Event(1)->EnabledEvent);
    Form->Enable2Click(true);
    EXPECT_TRUE(e->Event(0)->EnabledEvent);
}

// The operator's column layout goes into the profile when it is saved and
// comes back at the next start: widths, a hidden column and the order.
TEST_F(SchedulePanelTest, ColumnLayoutIsSavedWithTheProfileAndReadAtTheNextStart) {
    TKxListView& lv = *Form->sdlist;
    lv.SetColumnWidth(6, 230); // "Action"
    lv.SetColumnWidth(3, 0);   // "Exact time" hidden
    std::vector<int> order = lv.ColumnOrder();
    order.erase(std::find(order.begin(), order.end(), 7));
    order.insert(order.begin(), 7); // "Name" first
    lv.SetColumnOrder(order);
    // A window started without a profile has an empty path, and the default profile is written
    // instead.
    const QString file = CurrentProfilePath().isEmpty() ? DataFolder() + "Profile/Default.prf" : CurrentProfilePath();
    Shell->SaveProfile(file, false, TProfileSaveTrigger::Operator);
    const QByteArray stored = ReadAll(file);
    EXPECT_TRUE(stored.contains("Col_Schedule")) << stored.left(400).constData();

    // What the running window holds is forgotten; the start reads the file.
    Profile().Col_Schedule->Clear();
    EndComposed();
    StartComposed(QuietStart(), {1100, 760});
    // The list of the restarted window; lv belongs to the one that was ended and must not be used
    // any more.
    TKxListView& again = *Form->sdlist;
    EXPECT_EQ(again.Columns().at(6).Width, 230);
    EXPECT_EQ(again.Columns().at(3).Width, 0);
    EXPECT_EQ(again.ColumnOrder(), order);
    EXPECT_EQ(again.Columns().at(0).Width, 80) << "the others keep their widths";
}

TEST_F(SchedulePanelTest, FilterBarAndTheUpcomingEventBlink) {
    TSchedulerEngine* e = Engine();
    ASSERT_NE(e, nullptr);
    e->ClearEventList();
    // Seven flags from Sunday on: Monday alone, Tuesday alone, and all days. The text doubles as
    // the event's name, which the blinking title shows later.
    for (const char* days : {"0100000", "0010000", "1111111"}) {
        auto s = std::make_unique<TSchedule>();
        s->TaskName = QString::fromLatin1(days);
        s->GroupName = QStringLiteral("News");
        s->SetDaysText(QString::fromLatin1(days));
        e->AddEvent(std::move(s));
    }
    e->Event(1)->EnabledEvent = false;
    e->UpdateScheduleList();
    // Group headers are rows too, so they are left out of the count.
    auto events = [&] {
        int n = 0;
        for (int i = 0; i < Form->sdlist->Count(); ++i)
            n += !Form->sdlist->_items.Get(i)->IsGroupHeader;
        return n;
    };
    ASSERT_EQ(events(), 3);
    Form->FileExplorer1Click(2);
    auto* filter = Form->findChild<QAction*>(QStringLiteral("Filter1"));
    ASSERT_NE(filter, nullptr);
    filter->trigger();
    ASSERT_TRUE(Form->Panel26->isVisible());
    // Monday off: the Monday-only event goes.
    Form->Panel26->findChild<QCheckBox*>(QStringLiteral("cb_1"))->click();
    EXPECT_FALSE(Form->Panel26->findChild<QCheckBox*>(QStringLiteral("cb_all"))->isChecked());
    EXPECT_EQ(events(), 2);
    // Also drops the disabled Tuesday event: the filters add up, and just the event for all days
    // is left.
    Form->Panel26->findChild<QCheckBox*>(QStringLiteral("chFilterEnabled"))->click();
    EXPECT_EQ(events(), 1);
    filter->trigger(); // hidden: no filter
    EXPECT_EQ(events(), 3);

    // The upcoming event blinks over the next-track bar, 750 ms on, 750 off.
    e->Event(2)->Flashing = true;
    // The timer's handler is called by hand, so the test need not wait 750 ms.
    Form->ScheduleEventFlashTimer();
    // Whether the blink starts lit is left open; the check is that the next step shows the
    // opposite.
    const bool first = Form->lScheduleEvent->isVisible();
    EXPECT_EQ(Form->lScheduleEvent->Title(), QStringLiteral("Upcoming Event: 1111111"));
    Form->ScheduleEventFlashTimer();
    EXPECT_NE(Form->lScheduleEvent->isVisible(), first);
    SaveScreenshot(Form->TabSheet4->grab().toImage(), QStringLiteral("plmain_schedulepanel_groups_flashing"));
    // With no event flashing, the step hides the title and does not go on toggling.
    e->Event(2)->Flashing = false;
    Form->ScheduleEventFlashTimer();
    EXPECT_FALSE(Form->lScheduleEvent->isVisible());
    Shell->Scheduler().SetScheduleSwitch(TScheduleSwitch::Off);
    SaveScreenshot(Form->TabSheet4->grab().toImage(), QStringLiteral("plmain_schedulepanel_off"));
}

} // namespace
} // namespace kx::test
