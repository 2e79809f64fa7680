// The main window as the player composes it (MakeMainWindow and the
// program's services around it) on a shell on the virtual clock: the status
// bar's schedule panel and its double click, the events' countdowns, the
// track database warning over a MariaDB server that goes away and comes
// back, the automatic gain read-out and the notes command of an event.
#include "broadcast/broadcast_player.h"
#include "foundation/BaseType.h"
#include "foundation/ov_schedule.h"
#include "library/TagEdit.h"
#include "library/db_sqlite.h"
#include "tests/support/kx_mariadb.h"
#include "foundation/ov_services.h"
#include "mainwindow/fr_notepad.h"
#include "mainwindow/frm_event.h"
#include "mainwindow/ov_schedulerowcolors.h"
#include "mainwindow/ov_zones.h"
#include "mainwindow/ov_zoneui.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_zones.h"
#include "mainwindow/tests/composed_window.h"
#include "scheduler/ov_scheduler.h"
#include "scheduler/ov_scheduler_due.h"
#include "scheduler/ov_schedulelist.h"
#include "tests/support/kx_answerwindow.h"
#include "shell/ov_playerprogram.h"
#include "shell/ov_shellscheduler.h"
#include "shell/tests/shell_fixture.h"
#include "tests/support/kx_need.h"
#include "toolkit/kx_listview.h"
#include "toolkit/zebStatusBar.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateTimeEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTextEdit>

namespace kx::test {
namespace {

// Counts the paints a widget receives.
class TPaintCounter : public QObject {
public:
    explicit TPaintCounter(QWidget* w) { w->installEventFilter(this); }
    int Count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++Count;
        return false;
    }
};

class PlayerWindowTest : public ComposedSchedulerTest {
public:
    void TearDown() override {
        ComposedSchedulerTest::TearDown();
        UAC().ReadUsers();
    }

    QString Panel(int i) { return Form->StatusBar1->Panels()[i].Text(); }

    // A daily event ms of virtual time from now on the station clock.
    TSchedule& EventIn(int64_t ms, const QString& file) {
        auto e = std::make_unique<TSchedule>();
        e->Time = TimeOfDayFraction(WallMsToDays(TStationClock::Now(TimeZoneOffsetSeconds()).WallMs + ms));
        e->FileName = file;
        TSchedule& added = *Engine()->Event(Engine()->AddEvent(std::move(e)));
        Engine()->UpdateScheduleList();
        return added;
    }

    void DoubleClickPanel(int i) {
        Form->StatusBar1->LayoutPanels();
        const QPoint at = Form->StatusBar1->Panels()[i].GetPanelRect().ToQRect().center();
        // As the window system delivers a double click: press, release, and
        // the second press as a double click.
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                        QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            const QPointF local(at);
            QMouseEvent e(type, local, Form->StatusBar1->mapToGlobal(local), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(Form->StatusBar1, &e);
        }
    }
};

TEST_F(PlayerWindowTest, SchedulePanelShowsTheEngineAndItsDoubleClickSwitchesIt) {
    StartPlayer();
    H->Advance(1100);
    EXPECT_TRUE(Engine()->SchedulerTimer().Enabled());
    EXPECT_EQ(Panel(5), "Schedule: On");
    DoubleClickPanel(5);
    EXPECT_FALSE(Engine()->SchedulerTimer().Enabled());
    EXPECT_EQ(Panel(5), "Schedule: Off");
    // The switch is the shell's: the command turns it back on, the panel follows.
    Shell->ExecCmd("scheduler on", -1, TCmdOrigin::Item);
    EXPECT_TRUE(Engine()->SchedulerTimer().Enabled());
    EXPECT_EQ(Panel(5), "Schedule: On");
    Shell->Scheduler().SetManualMode(true);
    Form->UpdateStatusDisplay();
    EXPECT_EQ(Panel(5), "Schedule: On [MAN]");
}

TEST_F(PlayerWindowTest, EventCountdownMovesWithTheClockAndFlashesBeforeItsStart) {
    StartPlayer();
    TSchedule& e = EventIn(125000, "setvol 40");
    const int row = Engine()->FindScheduleListItem(Engine()->IndexOfEvent(&e));
    ASSERT_GE(row, 0);
    auto shown = [&] {
        const QString caption = Form->sdlist->_items.Get(row)->Caption;
        EXPECT_EQ(e.TimeToStart, caption);
        return QTime::fromString(caption, "HH:mm:ss").msecsSinceStartOfDay() / 1000;
    };
    H->Advance(1500);
    const int first = shown();
    EXPECT_NEAR(first, 125, 2);
    EXPECT_FALSE(e.Flashing);
    H->Advance(60000);
    EXPECT_EQ(shown(), first - 60);
    // Within the announce time (10 s and one) the event flashes; on the
    // scheduler page its row is repainted with every flash (400 ms), not
    // only when the countdown changes (1 s).
    Form->PageControl1->setCurrentWidget(Form->TabSheet4);
    TPaintCounter paints(Form->sdlist->viewport());
    H->AddPump([](int64_t) { QCoreApplication::processEvents(); });
    ASSERT_TRUE(H->AdvanceUntil([&] { return e.Flashing; }, 60000));
    EXPECT_LE(QTime::fromString(e.TimeToStart, "HH:mm:ss").msecsSinceStartOfDay(), 11000);
    paints.Count = 0;
    H->Advance(2000);
    EXPECT_GE(paints.Count, 4) << "paints while flashing";
    // It starts: the volume is set.
    ASSERT_TRUE(H->AdvanceUntil([&] { return Form->VolumePosition() == 400; }, 15000));
}

// The rows as the list draws them: an event in its own colours, a disabled
// one gray, and the upcoming one turning red and back every 400 ms while the
// scheduler page is shown, on the virtual clock.
TEST_F(PlayerWindowTest, EventRowsTakeTheirOwnColoursAndTheUpcomingOneAlternatesEvery400Ms) {
    StartPlayer();
    TSchedule& coloured = EventIn(3600000, "setvol 10");
    coloured.FontColor = TColor(0x00FFFF); // yellow on navy
    coloured.BackColor = TColor(0x800000);
    TSchedule& disabled = EventIn(3700000, "setvol 20");
    disabled.EnabledEvent = false;
    TSchedule& upcoming = EventIn(30000, "setvol 30");
    upcoming.BackColor = TColor(0x00FF00);
    Engine()->UpdateScheduleList();
    Form->PageControl1->setCurrentWidget(Form->TabSheet4);
    Form->sdlist->ClearSelectionFast();
    auto colours = [&](TSchedule& e) {
        TKxItemColors c;
        const int row = Engine()->FindScheduleListItem(Engine()->IndexOfEvent(&e));
        EXPECT_GE(row, 0);
        if (row >= 0) Form->sdlist->OnGetItemColors(Form->sdlist, row, c);
        return c;
    };
    EXPECT_EQ(colours(coloured).Font, QColor(0xFF, 0xFF, 0x00));
    EXPECT_EQ(colours(coloured).Brush, QColor(0x00, 0x00, 0x80));
    EXPECT_EQ(colours(disabled).Font, QColor(0x80, 0x80, 0x80));

    ASSERT_TRUE(H->AdvanceUntil([&] { return upcoming.Flashing; }, 40000));
    const QColor red(0xFF, 0, 0), window = QApplication::palette().color(QPalette::Base);
    // Sampled every 100 ms over 2.4 s: runs of four ticks, red then window.
    QString seen;
    for (int i = 0; i < 24; ++i) {
        const QColor b = colours(upcoming).Brush;
        seen += b == red ? u'R' : b == window ? u'W' : u'?';
        H->Advance(100);
    }
    EXPECT_FALSE(seen.contains(u'?')) << seen.toStdString();
    std::vector<int> runs{1};
    for (int i = 1; i < seen.size(); ++i) {
        if (seen[i] != seen[i - 1]) runs.push_back(0);
        ++runs.back();
    }
    ASSERT_GE(runs.size(), 5u) << seen.toStdString();
    for (size_t i = 1; i + 1 < runs.size(); ++i)
        EXPECT_EQ(runs[i], 4) << seen.toStdString();
    // A selected flashing row keeps its background and flashes its text.
    Form->sdlist->SelectOnly(Engine()->FindScheduleListItem(Engine()->IndexOfEvent(&upcoming)));
    QString text;
    for (int i = 0; i < 8; ++i) {
        text += colours(upcoming).Font == red ? u'R' : u'-';
        EXPECT_FALSE(colours(upcoming).Brush.isValid());
        H->Advance(100);
    }
    EXPECT_TRUE(text.contains(u'R') && text.contains(u'-')) << text.toStdString();
    // Off: every row gray on the list's "off" colour.
    Shell->Scheduler().SetScheduleSwitch(TScheduleSwitch::Off);
    EXPECT_EQ(colours(coloured).Font, QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(colours(coloured).Brush, ScheduleOffListColor(window));
}

// As a new user would: "Add...", the action typed, the time two minutes
// ahead typed with the keyboard, "OK". The row appears and counts down,
// nothing starts within 5 s, the event starts at its time on the virtual
// clock and its icon then says it was started last.
TEST_F(PlayerWindowTest, AnEventTypedIntoTheEditorCountsDownAndStartsAtItsTime) {
    StartPlayer();
    H->AddPump([](int64_t) { QCoreApplication::processEvents(); });
    Form->PageControl1->setCurrentWidget(Form->TabSheet4);
    Profile().ForceClock24h = true; // times typed in 24 hours
    QDateTime at = GetStationNow().addSecs(120);
    at = at.addMSecs(-at.time().msec());
    // Keys as the keyboard sends them, one character at a time.
    auto type = [](QWidget* w, const QString& text) {
        for (const QChar c : text) {
            const int key = c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.unicode();
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &release);
        }
    };
    QString typed;
    auto* add = Form->TabSheet4->findChild<QPushButton*>(QStringLiteral("btsadd"));
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(AnswerModal<TEventFrm>([&] { add->click(); },
                                       [&](TEventFrm& f) {
                                           type(f._file, QStringLiteral("setvol 40"));
                                           f._time->setFocus();
                                           f._time->setSelectedSection(QDateTimeEdit::HourSection);
                                           type(f._time, at.toString(QStringLiteral("HHmmss")));
                                           typed = f._time->text();
                                           f.Button1->click();
                                       }));
    EXPECT_EQ(typed, at.toString(QStringLiteral("HH:mm:ss")));
    TSchedule* ev = nullptr;
    for (TSchedule* e : Form->Services().Events())
        if (e->FileName == QStringLiteral("setvol 40")) ev = e;
    ASSERT_NE(ev, nullptr) << "no event added";
    EXPECT_EQ(QTime(0, 0).addMSecs(int(std::lround((ev->Time - std::floor(ev->Time)) * 86400000.0))), at.time());
    auto row = [&] { return Engine()->FindScheduleListItem(Engine()->IndexOfEvent(ev)); };
    ASSERT_GE(row(), 0);
    auto runIn = [&] {
        return QTime::fromString(Form->sdlist->_items.Get(row())->Caption, "HH:mm:ss").msecsSinceStartOfDay() / 1000;
    };
    // Nothing within 5 s (a new event is held that long); then the row
    // shows the time left, and it goes down with the clock.
    H->Advance(5000);
    EXPECT_NE(Form->VolumePosition(), 400) << "started early";
    ASSERT_TRUE(H->AdvanceUntil([&] { return runIn() > 0; }, 3000));
    const int first = runIn();
    EXPECT_NEAR(first, GetStationNow().secsTo(at), 1);
    H->Advance(3000);
    EXPECT_EQ(runIn(), first - 3);
    EXPECT_NE(Form->VolumePosition(), 400) << "started early";
    EXPECT_FALSE(ev->WasStartedLast);
    ASSERT_TRUE(H->AdvanceUntil([&] { return Form->VolumePosition() == 400; }, 130000));
    EXPECT_GE(GetStationNow().msecsTo(at), -1500);
    EXPECT_LE(GetStationNow().msecsTo(at), 0) << "started before its time";
    EXPECT_TRUE(ev->WasStartedLast);
    H->Advance(1100);
    EXPECT_EQ(Form->sdlist->_items.Get(row())->ImageIndex, EventIconIndex(*ev));
    const int startedIcon = EventIconIndex(*ev);
    ev->WasStartedLast = false;
    EXPECT_NE(startedIcon, EventIconIndex(*ev)) << "the icon tells it was started last";
    ev->WasStartedLast = true;
}

TEST_F(PlayerWindowTest, AutomaticGainShowsItsFactor) {
    StartPlayer();
    Fill(Form->PageList(0), {Tone(440, 20)});
    H->Advance(300);
    EXPECT_EQ(Form->Label14->text(), "off");
    Shell->ExecCmd("set autoamp on", -1, TCmdOrigin::Item);
    ASSERT_TRUE(Shell->Engine()->AutoAmp.Enabled);
    Form->SpeedButton2Click();
    ASSERT_TRUE(H->AdvanceUntil([&] { return Form->Label14->text() != "off"; }, 2000));
    EXPECT_TRUE(Form->Label14->text().startsWith('x')) << Form->Label14->text().toStdString();
    bool number = false;
    const double g = QLocale().toDouble(Form->Label14->text().mid(1), &number);
    EXPECT_TRUE(number);
    EXPECT_GT(g, 0);
    Shell->ExecCmd("set autoamp off", -1, TCmdOrigin::Item);
    ASSERT_TRUE(H->AdvanceUntil([&] { return Form->Label14->text() == "off"; }, 1000));
}

TEST_F(PlayerWindowTest, NotesCommandOfAnEventReachesItsNotesTab) {
    // A profile with a notes tab "News" in zone 3 and one "News" in zone 2.
    TProfileStd p;
    p.WorkZones = 3;
    auto add = [](TPlaylistTabs& tabs, const char* caption) {
        TPlaylistTab& t = tabs.Add();
        t.TabType = tkNOTE;
        t.Caption = caption;
    };
    add(*p.Zone2Tabs, "Phone");
    add(*p.Zone2Tabs, "News");
    add(*p.Zone3Tabs, "News");
    QDir().mkpath(DataFolder() + "Profile");
    ASSERT_TRUE(p.Save(DataFolder() + "Profile/Default.prf"));
    StartPlayer();
    auto notes = [&](TZoneArea* zone, int i) {
        auto* f = PageFrame<TNotepadFr>(*zone->Pages, i);
        return f ? f->RichEdit1->toPlainText() : QStringLiteral("<no notes frame>");
    };
    const QString file = Media + "/traffic.txt";
    WriteAll(file, "A12 closed at junction 4\n");
    const struct {
        QString Command;
        int Zone, Tab;
        QString Text;
    } cases[] = {
        {"load text Z3 news;Storm warning until 18:00", 3, 0, "Storm warning until 18:00"},
        {"load text News;Zone two first", 2, 1, "Zone two first"},
        {"load text Z2 phone;" + file, 2, 0, "A12 closed at junction 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Command.toStdString());
        EventIn(2000, c.Command);
        TZoneArea* zone = c.Zone == 2 ? Form->Zones().Zone2 : Form->Zones().Zone3;
        ASSERT_TRUE(H->AdvanceUntil([&] { return notes(zone, c.Tab).trimmed() == c.Text; }, 5000))
            << notes(zone, c.Tab).toStdString();
    }
    // A tab that does not exist: the event log says so.
    EventIn(2000, "load text Z3 Weather;Sunny");
    auto logged = [&](const QString& text) {
        TKxListModel* log = Form->LogList();
        for (int i = 0; i < log->Count(); ++i)
            if (log->_items.Get(i)->SubItems[1].contains(text)) return true;
        return false;
    };
    ASSERT_TRUE(H->AdvanceUntil([&] { return logged("Specified notepad tab does not exist."); }, 5000));
}

// The track database on a MariaDB server: the warning comes within a ping
// (30 s) and a check (10 s) of the server going away, and goes once it is
// back and reconnected.
class PlayerWindowMariaDbTest : public PlayerWindowTest {
public:
    TMariaDbServer Server;
    QString Why = "not started";

    void BeforeSettings() override {
        PlayerWindowTest::BeforeSettings();
        Why = Server.Start();
        SystemIni().AdditionalInfoStorage = TAddInfoStorageType::aiMySQL;
        SystemIni().MySqlHost = QStringLiteral("127.0.0.1:%1").arg(Server.Port());
        SystemIni().MySqlUser = "root";
        SystemIni().MySqlDatabase = "orvalis_test";
    }
    void TearDown() override {
        PlayerWindowTest::TearDown();
        // The next test opens its own database.
        CloseTrackInfoStorage();
        Server.Stop();
    }
};

TEST_F(PlayerWindowMariaDbTest, NoDatabaseWarningFollowsTheServer) {
    KX_NEED(Why != "mariadbd is not installed", "mariadbd (mariadb-server)");
    ASSERT_TRUE(Why.isEmpty()) << Why.toStdString();
    // The database made again under the virtual clock, so its ping timer
    // runs on it.
    CloseTrackInfoStorage();
    OpenTrackDatabase();
    ASSERT_TRUE(TrackDatabase() && TrackDatabase()->Usable())
        << TrackDatabase()->PingLastError().toStdString();
    StartPlayer();
    H->Advance(45000);
    EXPECT_FALSE(Form->lbNoDatabase->isVisible());

    ASSERT_TRUE(Server.Stop());
    const int64_t stopped = H->Now();
    ASSERT_TRUE(H->AdvanceUntil([&] { return Form->lbNoDatabase->isVisible(); }, 41000));
    EXPECT_LE(H->Now() - stopped, 41000);
    EXPECT_EQ(Form->lbNoDatabase->text(), "No database connection!");
    EXPECT_FALSE(Form->lbNoDatabase->toolTip().isEmpty());

    ASSERT_TRUE(Server.Restart());
    // A failed ping reconnects in the background; the next one finds the
    // server, and the next check hides the warning.
    ASSERT_TRUE(H->AdvanceUntil(
        [&] {
            TrackDatabase()->WaitForReconnect();
            return !Form->lbNoDatabase->isVisible();
        },
        120000));
}

} // namespace
} // namespace kx::test
