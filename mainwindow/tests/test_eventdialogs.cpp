// The small dialogs the event editor and the scheduler panel open: the
// event's action list and the command dialog, the hours, sweeper and
// sweeper repeat dialogs, and the scheduler column editor. What they hand
// back is read again the way the scheduler reads it (the schedule file, the
// hours runs, the command words).
#include "foundation/ov_commands.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_schedule.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "mainwindow/frm_addcommand.h"
#include "mainwindow/frm_eventactions.h"
#include "mainwindow/frm_schedulercolumns.h"
#include "mainwindow/frm_sweeperrpt.h"
#include "mainwindow/frm_sweepers.h"
#include "mainwindow/frm_tthours.h"
#include "library/frm_searchcolumns.h"
#include "foundation/ov_users.h"
#include "mainwindow/ov_playlistedit.h"
#include "mainwindow/plmain.h"
#include "mainwindow/tests/composed_window.h"
#include "playout/ov_playlist.h"
#include "scheduler/frm_schedulewiz.h"
#include "scheduler/ov_schedulefile.h"
#include "scheduler/ov_scheduler_due.h"
#include "tests/support/kx_answerwindow.h"
#include "tests/support/kx_screenshot.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_text.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>

namespace kx::test {
namespace {

class EventDialogs : public ::testing::Test {
public:
    QTemporaryDir Dir;
    bool OwnSettings = false;

    void SetUp() override {
        if (!SettingsModuleReady()) {
            InitSettingsModule({Dir.filePath("prog"), "player", Dir.filePath("xdg"), Dir.filePath("all")});
            OwnSettings = true;
        }
        QDir().mkpath(DataFolder());
        SetDurationUnitWords(BuiltInLangStr(51), BuiltInLangStr(52), BuiltInLangStr(53));
    }
    void TearDown() override {
        if (OwnSettings) FinalizeSettingsModule();
    }

    // The action text as the schedule file stores and reads it again.
    static QString StoredAndRead(const QString& actions) {
        TSchedule ev;
        ev.FileName = actions;
        const auto sections = ParseScheduleSections(ScheduleSectionText(QStringLiteral("Event1"), ev));
        EXPECT_EQ(sections.size(), 1u);
        TSchedule back;
        if (!sections.empty()) ReadScheduleEvent(sections.front(), back);
        return back.FileName;
    }
};

QStringList Texts(const QListWidget* list) {
    QStringList r;
    for (int i = 0; i < list->count(); ++i) r << list->item(i)->text();
    return r;
}

// ---------------------------------------------------------------- actions

TEST_F(EventDialogs, ActionRowsJoinIntoTheTextTheScheduleStores) {
    struct Case {
        QStringList rows;
        QString joined;
    };
    const Case cases[] = {
        {{"/m/a.mp3", "stop", "/m/b.m3u"}, "/m/a.mp3\r\nstop\r\n/m/b.m3u"},
        // Blank rows are left out, also the last one: no separator dangles.
        {{"/m/a.mp3", "   ", "stop", ""}, "/m/a.mp3\r\nstop"},
        // Kept rows stay untrimmed (the file trims only the value's ends).
        {{"next", " setvol 50"}, "next\r\n setvol 50"},
        {{"only"}, "only"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        const QString joined = JoinEventActions(c.rows);
        EXPECT_EQ(joined, c.joined) << c.rows.join('|').toStdString();
        const QString read = StoredAndRead(joined);
        EXPECT_EQ(read, joined);
        EXPECT_EQ(JoinEventActions(SplitEventActions(read)), joined);
    }
    EXPECT_EQ(SplitEventActions("a\r\n\r\nb\nc\rd\r\n"), (QStringList{"a", "b", "c", "d"}));
}

TEST_F(EventDialogs, DragMovesTheSelectedRowToTheTarget) {
    struct Case {
        int from, target;
        QStringList after;
        bool moved;
    };
    const QStringList three{"a", "b", "c"};
    const Case cases[] = {
        {0, -1, {"b", "c", "a"}, true}, // below all rows: to the end
        {0, 2, {"b", "c", "a"}, true},
        {2, 0, {"c", "a", "b"}, true},
        {1, 1, three, false}, // on itself
        {-1, 0, three, false}, // nothing selected
    };
    for (const Case& c : cases) {
        TEventActionsLogic l;
        l.Rows = three;
        l.Selected = c.from;
        EXPECT_EQ(l.MoveRow(c.from, c.target), c.moved) << c.from << "->" << c.target;
        EXPECT_EQ(l.Rows, c.after);
        if (c.moved) EXPECT_EQ(l.Selected, c.target < 0 ? 2 : c.target);
    }

    // The window: the first of three dropped below the last row ends last
    // and stays selected; a drop from elsewhere is refused.
    TEventActionsFrm f;
    f.resize(480, 300);
    f.SetRows(three);
    f.show();
    f.lActions2->setCurrentRow(0);
    QObject stranger;
    const QPoint below(10, f.lActions2->visualItemRect(f.lActions2->item(2)).bottom() + 20);
    EXPECT_FALSE(f.DropRowAt(below, &stranger));
    EXPECT_EQ(Texts(f.lActions2), three);
    EXPECT_TRUE(f.DropRowAt(below, f.lActions2));
    EXPECT_EQ(Texts(f.lActions2), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(f.lActions2->currentRow(), 2);
    // Dropped on its own row: nothing changes.
    EXPECT_FALSE(f.DropRowAt(f.lActions2->visualItemRect(f.lActions2->item(2)).center(), f.lActions2));
    EXPECT_EQ(f.Rows(), (QStringList{"b", "c", "a"}));
}

TEST_F(EventDialogs, DeleteAsksFirstAndNeedsASelectedRow) {
    TEventActionsFrm f;
    f.SetRows({"a", "b"});
    int asked = 0;
    bool answer = true;
    f.ConfirmDelete = [&] {
        ++asked;
        return answer;
    };
    f.DeleteClick(); // nothing selected
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f.Rows().size(), 2);
    f.show();
    f.lActions2->setCurrentRow(1);
    answer = false;
    f.DeleteClick();
    EXPECT_EQ(f.Rows(), (QStringList{"a", "b"}));
    answer = true;
    f.lActions2->setFocus();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(f.lActions2, &del);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(f.Rows(), QStringList{"a"});
    // With a modifier the key is the list's own.
    f.lActions2->setCurrentRow(0);
    QKeyEvent shiftDel(QEvent::KeyPress, Qt::Key_Delete, Qt::ShiftModifier);
    QApplication::sendEvent(f.lActions2, &shiftDel);
    EXPECT_EQ(asked, 3);
}

TEST_F(EventDialogs, EditActionGoesToTheSpecialEditorOrTheTextQuery) {
    // The special-item rules the player's window uses, with editors that
    // record what they were given.
    QString ttsGiven;
    bool ttsConfirms = true;
    TSpecialEditors editors;
    editors.Tts = [&](const QString& preset, QString& text) {
        ttsGiven = preset;
        text = QStringLiteral("TTS=+0;good evening");
        return ttsConfirms;
    };
    const TEditSpecialAction special = [&](const QString& text, QString& newText) {
        QString title;
        return EditSpecialItem(text, {}, newText, title, true, false, editors);
    };
    int queried = 0;
    const auto query = [&](QString& text) {
        ++queried;
        text = QStringLiteral("/music/renamed.mp3");
        return true;
    };

    TEventActionsLogic l;
    l.Rows = {"/music/a.mp3", "TTS=+0;hello"};
    l.Selected = 0;
    EXPECT_TRUE(l.EditSelected(special, query));
    EXPECT_EQ(queried, 1);
    EXPECT_EQ(l.Rows[0], "/music/renamed.mp3");
    l.Selected = 1;
    EXPECT_TRUE(l.EditSelected(special, query));
    EXPECT_EQ(queried, 1) << "a text-to-speech row never goes to the text query";
    EXPECT_EQ(ttsGiven, "TTS=+0;hello");
    EXPECT_EQ(l.Rows[1], "TTS=+0;good evening");
    ttsConfirms = false;
    EXPECT_FALSE(l.EditSelected(special, query));
    EXPECT_EQ(l.Rows[1], "TTS=+0;good evening");
    // A cancelled query keeps the row.
    l.Selected = 0;
    EXPECT_FALSE(l.EditSelected(special, [](QString& t) {
        t = "x";
        return false;
    }));
    EXPECT_EQ(l.Rows[0], "/music/renamed.mp3");
    l.Selected = -1;
    EXPECT_FALSE(l.EditSelected(special, query));
}

TEST_F(EventDialogs, CommandDialogResultsAndTheirRows) {
    struct Case {
        QString typed, fileName, row;
    };
    const QString folder = Dir.path();
    const Case cases[] = {
        {"scheduler off", "scheduler off.command", "scheduler off"},
        {"STOP", "STOP.command", "STOP"},
        {"setvol 50", "setvol 50.command", "setvol 50"},
        {folder, folder, folder},                              // an existing folder
        {"good morning", "good morning", "good morning"},     // no command
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InsertCommandResult(c.typed), c.fileName) << c.typed.toStdString();
        TEventActionsLogic l;
        l.AddCommand(c.fileName);
        EXPECT_EQ(l.Rows, QStringList{c.row});
    }
    EXPECT_EQ(CommandFromItemName("stop.COMMAND"), "stop");
    EXPECT_EQ(InsertCommandItems().size(), 16);
    for (const QString& item : InsertCommandItems())
        EXPECT_GT(ClassifyCommand(item), 0) << item.toStdString();

    // "Command..." through the real command dialog.
    TEventActionsFrm f;
    f.show();
    const bool opened = AnswerModal<TInsCommandFrm>([&] { f.Command1Click(); },
                                                    [](TInsCommandFrm& d) {
                                                        EXPECT_EQ(d.ComboBox1->currentText(), "stop");
                                                        EXPECT_EQ(d.ComboBox1->count(), 16);
                                                        d.ComboBox1->setCurrentText("scheduler off");
                                                        d.Button1->click();
                                                    });
    EXPECT_TRUE(opened);
    EXPECT_EQ(f.Rows(), QStringList{"scheduler off"});
    EXPECT_EQ(ClassifyCommand(f.Rows().front()), ClassifyCommand("scheduler off"));
    QString fileName = "unchanged";
    EXPECT_TRUE(AnswerModal<TInsCommandFrm>([&] { EXPECT_FALSE(ShowInsertCommand(nullptr, fileName)); },
                                            [](TInsCommandFrm& d) { d.Button2->click(); }));
    EXPECT_EQ(fileName, "unchanged");
}

TEST_F(EventDialogs, ShowEventActionsEditsTheActionText) {
    QString actions = "/m/a.mp3\r\n\r\nstop\r\n";
    const bool opened = AnswerModal<TEventActionsFrm>([&] { EXPECT_TRUE(ShowEventActions(nullptr, actions, "All|*")); },
                                                      [](TEventActionsFrm& d) {
                                                          EXPECT_EQ(d.Rows(), (QStringList{"/m/a.mp3", "stop"}));
                                                          d.ChooseFiles = [] {
                                                              return QStringList{"/m/x.mp3", "/m/y.m3u"};
                                                          };
                                                          d.Addtrackorplaylist1->trigger();
                                                          d.Button1->click();
                                                      });
    EXPECT_TRUE(opened);
    EXPECT_EQ(actions, "/m/a.mp3\r\nstop\r\n/m/x.mp3\r\n/m/y.m3u");
    // Cancel leaves the text.
    const QString before = actions;
    AnswerModal<TEventActionsFrm>([&] { EXPECT_FALSE(ShowEventActions(nullptr, actions, {})); },
                                  [](TEventActionsFrm& d) {
                                      d.lActions2->setCurrentRow(0);
                                      d.ConfirmDelete = [] { return true; };
                                      d.DeleteClick();
                                      d.Button2->click();
                                  });
    EXPECT_EQ(actions, before);
    // The dialog's place is kept under its own key in the data folder.
    const QString positions = DataFolder() + QStringLiteral("windowpos.ini");
    QFile file(positions);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << positions.toStdString();
    EXPECT_TRUE(file.readAll().contains("[OV.EventActions]"));
}

TEST_F(EventDialogs, WizardAddsItsActionWithoutThePlaylistGenerator) {
    TEventActionsFrm f;
    f.show();
    const bool opened = AnswerModal<TScheduleWizFrm>([&] { f.Wizard1->trigger(); },
                                                     [](TScheduleWizFrm& w) {
                                                         EXPECT_FALSE(w.RadioButton9->isEnabled());
                                                         EXPECT_FALSE(w.ComboBox1->isEnabled());
                                                         w.Button3->click(); // Cancel
                                                     });
    EXPECT_TRUE(opened);
    EXPECT_TRUE(f.Rows().isEmpty()) << "a cancelled wizard adds nothing";
    f.AskWizard = [](QString& action) {
        action = QStringLiteral("stopoverlays");
        return true;
    };
    f.Wizard1->trigger();
    EXPECT_EQ(f.Rows(), QStringList{"stopoverlays"});
}

// ---------------------------------------------------------------- hours

TEST_F(EventDialogs, MinutesStrings) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {{"5, 15, 35", true}, {"0", true},   {"59", true}, {" 7 ", true},
                          {"60", false},       {"", false},   {"5;15", false}, {"a", false},
                          {"5,,15", false},    {"-1", false}, {"5,", false}};
    for (const Case& c : cases) EXPECT_EQ(HoursMinutesValid(c.text), c.valid) << c.text;
}

TEST_F(EventDialogs, HoursStringsNeverUncheck) {
    THoursLogic l;
    l.SetControlsFromString(QString("1") + QString(29, u'1').replace(0, 23, QString(23, u'0')));
    // 30 characters: only the first 24 count; "1" at character 1 is hour 0.
    EXPECT_EQ(l.GetStringFromControls(), "100000000000000000000000");
    l.SetControlsFromString("01");
    EXPECT_EQ(l.GetStringFromControls(), "110000000000000000000000");
    l.SetControlsFromString(QString(24, u'0'));
    EXPECT_EQ(l.GetStringFromControls(), "110000000000000000000000");
    EXPECT_EQ(NormalizedHours(QString(23, u'1')), QString(24, u'0'));
    EXPECT_EQ(NormalizedHours(QString(24, u'1')), QString(24, u'1'));
}

TEST_F(EventDialogs, HoursDialogWritesTheRunsTheSchedulerReads) {
    TSchedule ev;
    ev.Hours = QString(23, u'1'); // not 24 long: replaced first
    ev.Minutes = "0";
    ev.Seconds = "x";
    const bool opened = AnswerModal<THoursFrm>([&] { EXPECT_TRUE(ShowHoursDialog(nullptr, ev)); },
                                               [](THoursFrm& d) {
                                                   EXPECT_EQ(d.GetStringFromControls(), QString(24, u'0'));
                                                   EXPECT_EQ(d.Edit2->text(), "0");
                                                   QString error;
                                                   d.ShowError = [&](const QString& t) { error = t; };
                                                   d.edMinutes->setText("60");
                                                   d.Button1->click();
                                                   EXPECT_EQ(error, LangStr(55));
                                                   EXPECT_TRUE(d.isVisible()) << "stays open";
                                                   d.CheckBox25->click();
                                                   EXPECT_EQ(d.GetStringFromControls(), QString(24, u'1'));
                                                   d.CheckBox25->click();
                                                   d.HourBoxes[0]->click();
                                                   d.HourBoxes[13]->click();
                                                   d.edMinutes->setText("5, 15, 35");
                                                   d.Edit2->setText("75");
                                                   d.Button1->click();
                                               });
    ASSERT_TRUE(opened);
    EXPECT_EQ(ev.Hours, "100000000000010000000000");
    EXPECT_EQ(ev.Minutes, "5, 15, 35");
    EXPECT_EQ(ev.Seconds, "75") << "the second is returned as typed";
    THoursRunCache cache;
    const std::vector<double>* runs = cache.Runs(ev);
    ASSERT_NE(runs, nullptr);
    EXPECT_EQ(runs->size(), 6u);
    EXPECT_NEAR(runs->front() * 1440, 5 + 75 / 60.0, 1e-6);

    // Cancel: a short Hours is still made 24 zeros, the rest stays.
    TSchedule other;
    other.Hours = "1";
    other.Minutes = "10";
    other.Seconds = "30";
    AnswerModal<THoursFrm>([&] { EXPECT_FALSE(ShowHoursDialog(nullptr, other)); },
                           [](THoursFrm& d) {
                               EXPECT_EQ(d.UpDown2->value(), 30);
                               d.HourBoxes[3]->click();
                               d.Button2->click();
                           });
    EXPECT_EQ(other.Hours, QString(24, u'0'));
    EXPECT_EQ(other.Minutes, "10");
}

// ---------------------------------------------------------------- sweepers

TEST_F(EventDialogs, FillersDialogEditsTheEvent) {
    TSchedule ev;
    ev.FillersSource = "/sweepers";
    ev.FillerMaxAmount = 5000;
    ev.FillersRecurse = false;
    const QString picked = Dir.path();
    const bool opened = AnswerModal<TFillersFrm>([&] { EXPECT_TRUE(ShowFillersDialog(nullptr, ev)); },
                                                 [&](TFillersFrm& d) {
                                                     EXPECT_EQ(d.uFillerAmt->value(), 1800);
                                                     QString from;
                                                     d.PickFolder = [&](QString& f) {
                                                         from = f;
                                                         f = picked;
                                                         return true;
                                                     };
                                                     d.Button3->click();
                                                     EXPECT_EQ(from, "/sweepers");
                                                     d.chSubfolders->setChecked(true);
                                                     d.uFillerAmt->setValue(45);
                                                     d.Button1->click();
                                                 });
    ASSERT_TRUE(opened);
    EXPECT_EQ(ev.FillersSource, picked);
    EXPECT_EQ(ev.FillerMaxAmount, 45);
    EXPECT_TRUE(ev.FillersRecurse);
    // "Repeat protection..." opens the sweeper repeat dialog.
    TFillersFrm f;
    f.show();
    EXPECT_TRUE(AnswerModal<TSweeperRptFrm>([&] { f.btRepeat->click(); },
                                            [](TSweeperRptFrm& d) { d.Button2->click(); }));
}

TEST_F(EventDialogs, DurationLabels) {
    struct Case {
        int minutes;
        QString label;
    };
    const Case cases[] = {{90, "(1 h 30 m)"}, {1440, "(1 d)"}, {45, ""}, {60, "(1 h)"},
                          {1501, "(1 d 1 h 1 m)"}, {1441, "(1 d 1 m)"}, {20160, "(14 d)"}};
    TSweeperRptFrm f;
    f.show();
    for (const Case& c : cases) {
        f.ApplyPreset(true, c.minutes);
        EXPECT_EQ(f.Label8->text(), c.label) << c.minutes;
        EXPECT_EQ(f.Label8->isVisible(), !c.label.isEmpty()) << c.minutes;
    }
    f.ApplyPreset(false, 30000);
    EXPECT_EQ(f.uNoRptTrack->value(), TSweeperRepeat::kMaxMinutes);
    // The presets carry their minutes.
    const QList<QAction*> items = f.pmInterval->actions();
    ASSERT_EQ(items.size(), 10);
    const int minutes[] = {60, 180, 360, 720, 1440, 2160, 2880, 4320, 7200, 10080};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(items[i]->data().toInt(), minutes[i]);
}

TEST_F(EventDialogs, SweeperRepeatOkWritesCancelKeeps) {
    // A menu opened below an edit is not opened again within 100 ms of its
    // closing: the clock moves on between the two dialogs.
    TVirtualClock clock;
    TScopedClock useClock(clock);
    TPlayerIni& ini = PlayerIni();
    ini.SwDoNotRepeatArtist = false;
    ini.SwDoNotRepeatArtistTime = 0;
    ini.SwDoNotRepeatTrack = true;
    ini.SwDoNotRepeatTrackTime = 360;
    AnswerModal<TSweeperRptFrm>([] { ShowSweeperRepeatDialog(); },
                                [](TSweeperRptFrm& d) {
                                    EXPECT_EQ(d.uNoRptTrack->value(), 360);
                                    EXPECT_TRUE(d.Label13->isVisible());
                                    d.cbNoRptArtist->setChecked(true);
                                    d.cbNoRptTrack->setChecked(false);
                                    // A preset chosen from the track edit's menu.
                                    EXPECT_TRUE(AnswerPopup([&] { d.Edit4Button->click(); },
                                                            [](QMenu& m) { m.actions()[9]->trigger(); }));
                                    EXPECT_EQ(d.uNoRptTrack->value(), 10080);
                                    d.Button2->click();
                                });
    EXPECT_FALSE(ini.SwDoNotRepeatArtist());
    EXPECT_TRUE(ini.SwDoNotRepeatTrack());
    EXPECT_EQ(ini.SwDoNotRepeatTrackTime(), 360);
    clock.Advance(200);
    AnswerModal<TSweeperRptFrm>([] { ShowSweeperRepeatDialog(); },
                                [](TSweeperRptFrm& d) {
                                    d.cbNoRptArtist->setChecked(true);
                                    EXPECT_TRUE(AnswerPopup([&] { d.Edit7Button->click(); },
                                                            [](QMenu& m) { m.actions()[4]->trigger(); }));
                                    EXPECT_EQ(d.Label8->text(), "(1 d)");
                                    d.uNoRptTrack->setValue(90);
                                    d.Button1->click();
                                });
    EXPECT_TRUE(ini.SwDoNotRepeatArtist());
    EXPECT_EQ(ini.SwDoNotRepeatArtistTime(), 1440);
    EXPECT_EQ(ini.SwDoNotRepeatTrackTime(), 90);
}

// ---------------------------------------------------------------- columns

class SchedulerColumns : public EventDialogs {
public:
    std::unique_ptr<TKxListView> List;
    void SetUp() override {
        EventDialogs::SetUp();
        List = std::make_unique<TKxListView>();
        for (const QString& c : SchedulerColumnCaptions()) {
            TColumnRec r;
            r.Caption = c;
            r.Width = 80;
            List->AddColumn(r);
        }
        List->resize(900, 200);
        List->show();
    }
    std::vector<int> Widths() const {
        std::vector<int> w;
        for (const TColumnRec& c : List->Columns()) w.push_back(c.Width);
        return w;
    }
    void Tick(const std::vector<int>& on) {
        TSchedulerColumnsFrm d(nullptr, List.get());
        for (int i = 0; i < d.ListView1->count(); ++i)
            d.ListView1->item(i)->setCheckState(std::find(on.begin(), on.end(), i) != on.end() ? Qt::Checked
                                                                                               : Qt::Unchecked);
        d.Button1->click();
    }
};

TEST_F(SchedulerColumns, TicksShowAndHideColumnsOnTheLiveList) {
    TColumnRec renamed = List->Columns()[7];
    renamed.Caption = "Titel";
    std::vector<TColumnRec> cols = List->Columns();
    cols[7] = renamed;
    List->SetColumns(cols);
    {
        TSchedulerColumnsFrm d(nullptr, List.get());
        ASSERT_EQ(d.ListView1->count(), 10);
        EXPECT_EQ(d.ListView1->item(7)->text(), "Titel") << "the list's own header";
        EXPECT_EQ(d.ListView1->item(0)->checkState(), Qt::Checked);
    }
    // Hide "Date": width 0 at the front; tick it again: 70 at the end.
    std::vector<int> all{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<int> noDate = all;
    noDate.erase(noDate.begin() + 1);
    Tick(noDate);
    EXPECT_EQ(Widths()[1], 0);
    EXPECT_EQ(List->ColumnOrder().front(), 1);
    Tick(all);
    EXPECT_EQ(Widths()[1], 70);
    EXPECT_EQ(List->ColumnOrder().back(), 1);
    EXPECT_EQ(Widths()[0], 80) << "visible columns keep their width";

    // All off, then all on: each comes back at 70, appended in index order.
    Tick({});
    for (int w : Widths()) EXPECT_EQ(w, 0);
    Tick(all);
    for (int w : Widths()) EXPECT_EQ(w, 70);
    EXPECT_EQ(List->ColumnOrder(), all);

    // A column 1 pixel wide (a stored layout; the view itself keeps a
    // shown column wider) shows unticked; OK without changes makes it 0 at
    // the front.
    std::vector<TColumnRec> cols1 = List->Columns();
    cols1[4].Width = 1;
    EXPECT_FALSE(SearchColumnLines(cols1)[4].Checked);
    std::vector<int> order1 = List->ColumnOrder();
    std::vector<bool> unchanged;
    for (const TSearchColumnLine& l : SearchColumnLines(cols1)) unchanged.push_back(l.Checked);
    ApplySearchColumnLines(unchanged, cols1, order1);
    EXPECT_EQ(cols1[4].Width, 0);
    EXPECT_EQ(order1.front(), 4);
    EXPECT_EQ(cols1[3].Width, 70);
    // Cancel changes nothing.
    const auto before = List->Columns();
    EXPECT_TRUE(AnswerModal<TSchedulerColumnsFrm>([&] { EXPECT_FALSE(TSchedulerColumnsFrm::ShowForm(List.get())); },
                                                  [](TSchedulerColumnsFrm& d) {
                                                      d.ListView1->item(0)->setCheckState(Qt::Unchecked);
                                                      d.Button2->click();
                                                  }));
    EXPECT_EQ(List->Columns(), before);
}

// ---------------------------------------------------------------- pictures

TEST_F(EventDialogs, screenshot_frm_eventactions) {
    TEventActionsFrm f;
    f.SetRows({"/music/morning/intro.mp3", "setvol 80", "/music/playlists/breakfast.m3u8", "TTS=+0;Good morning"});
    f.show();
    f.lActions2->setCurrentRow(1);
    SaveScreenshot(f.grab().toImage(), QStringLiteral("frm_eventactions"));
}

TEST_F(EventDialogs, screenshot_frm_addcommand) {
    TInsCommandFrm f;
    f.show();
    f.ComboBox1->setCurrentText("scheduler off");
    SaveScreenshot(f.grab().toImage(), QStringLiteral("frm_addcommand"));
}

TEST_F(EventDialogs, screenshot_frm_tthours) {
    THoursFrm f;
    f.SetControlsFromString("000000111111111111000000");
    f.edMinutes->setText("0, 30");
    f.show();
    SaveScreenshot(f.grab().toImage(), QStringLiteral("frm_tthours"));
}

TEST_F(EventDialogs, screenshot_frm_sweepers) {
    TFillersFrm f;
    TSchedule ev;
    ev.FillersSource = "/music/sweepers";
    ev.FillerMaxAmount = 120;
    ev.FillersRecurse = true;
    f.LoadFrom(ev);
    f.show();
    SaveScreenshot(f.grab().toImage(), QStringLiteral("frm_sweepers"));
}

TEST_F(EventDialogs, screenshot_frm_sweeperrpt) {
    TSweeperRptFrm f;
    f.Load({true, 90, true, 2880});
    f.show();
    SaveScreenshot(f.grab().toImage(), QStringLiteral("frm_sweeperrpt"));
}

TEST_F(SchedulerColumns, screenshot_frm_schedulercolumns) {
    List->SetColumnWidth(3, 0);
    TSchedulerColumnsFrm f(nullptr, List.get());
    f.show();
    SaveScreenshot(f.grab().toImage(), QStringLiteral("frm_schedulercolumns"));
}

// ---------------------------------------------------------------- in the player

// The player's window reaches the command dialog ("Add command...") and the
// sweeper repeat dialog (Playlist > Extra) through its own menus.
class EventDialogsInPlayer : public ComposedWindowTest {
public:
    void SetUp() override {
        ComposedWindowTest::SetUp();
        StartComposed(QuietStart(), {1100, 760});
        Fill(Shell->LV(), {Tone(440, 2), Tone(550, 2)});
        Shell->LV()->SelectOnly(0);
    }
    QAction* Action(const char* name) {
        QAction* a = Form->findChild<QAction*>(QLatin1String(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    QString Row(int i) { return std::as_const(*Shell->LV()->_items.Get(i)).SubItems[5]; }
};

TEST_F(EventDialogsInPlayer, AddCommandInsertsTheCommandRow) {
    QAction* add = Action("Addcommandbeta1");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->shortcut(), QKeySequence(Qt::ALT | Qt::Key_C));
    const QString folder = Root.path();
    const struct {
        QString Typed, Inserted;
    } cases[] = {{"scheduler off", "scheduler off.command"}, {"STOP", "STOP.command"}, {folder, folder}};
    for (const auto& c : cases) {
        Shell->LV()->SelectOnly(0);
        ASSERT_TRUE(AnswerModal<TInsCommandFrm>([&] { add->trigger(); },
                                                [&](TInsCommandFrm& d) {
                                                    d.ComboBox1->setCurrentText(c.Typed);
                                                    d.Button1->click();
                                                }));
        EXPECT_EQ(Row(1), c.Inserted) << "after the selected row";
        Shell->LV()->_delete(1);
    }
    const int before = Shell->LV()->Count();
    ASSERT_TRUE(AnswerModal<TInsCommandFrm>([&] { add->trigger(); },
                                            [](TInsCommandFrm& d) { d.Button2->click(); }));
    EXPECT_EQ(Shell->LV()->Count(), before);
}

TEST_F(EventDialogsInPlayer, SweeperRepeatFromTheMenuNeedsTheSettingsRight) {
    QAction* item = Action("Sweeperrepeatprotection1");
    ASSERT_NE(item, nullptr);
    auto* extra = Form->findChild<QMenu*>(QStringLiteral("Extra1"));
    ASSERT_NE(extra, nullptr);
    EXPECT_TRUE(extra->actions().contains(item));
    PlayerIni().SwDoNotRepeatArtistTime = 0;
    ASSERT_TRUE(AnswerModal<TSweeperRptFrm>([&] { item->trigger(); },
                                            [](TSweeperRptFrm& d) {
                                                d.uNoRptArt->setValue(120);
                                                d.Button1->click();
                                            }));
    EXPECT_EQ(PlayerIni().SwDoNotRepeatArtistTime(), 120);

    TUACUser& u = UAC().AddUser();
    u.Username = "presenter";
    u.Permissions = kUACNewUserPerms & ~UACPermBit(ucSettings);
    ASSERT_TRUE(UAC().Login("presenter", ""));
    const size_t asked = Dlg.Asked().size();
    EXPECT_FALSE(AnswerModal<TSweeperRptFrm>([&] { item->trigger(); },
                                             [](TSweeperRptFrm& d) { d.Button2->click(); }));
    EXPECT_GT(Dlg.Asked().size(), asked) << "the refusal is shown";
    UAC().ReadUsers();
}

} // namespace
} // namespace kx::test
