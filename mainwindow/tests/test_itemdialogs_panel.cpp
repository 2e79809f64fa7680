// The playlist panel with the player's own item dialogs (no fakes): each
// special-item command inserts the row its dialog returned, the special-item
// editor changes an existing row, and the repeat protection item opens its
// dialog.
#include "dialogs/items/frm_addtracklist.h"
#include "dialogs/items/frm_itemdialogs.h"
#include "dialogs/items/frm_repeat.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_systemini.h"
#include "mainwindow/plmain.h"
#include "mainwindow/tests/form_fixture.h"
#include "shell/tests/shell_fixture.h"
#include "tests/support/kx_answerwindow.h"
#include "toolkit/kx_listview.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>

namespace kx::test {
namespace {

// Shows the main window with a recording scheduler in place of a working one. In the tests
// AnswerModal takes two functions: the first runs the command that opens the dialog, the second
// fills in that dialog and closes it.
class RealItemDialogs : public ShellTest {
public:
    std::unique_ptr<TForm1> Form;
    void BeforeSettings() override { (*SystemIni().OutputDevice)[0].Method = -1; }
    void SetUp() override {
        ShellTest::SetUp();
        SchedulerInUse = &Sched; // records what "Create event..." hands over
        StartShownForm(*this, Form, nullptr, QSize(1200, 800));
    }
    // The order matters: the form lets go of the shell before the shell is destroyed, and both are
    // gone before the base class takes down what they were built on.
    void TearDown() override {
        Form->SetShell(nullptr);
        Shell.reset();
        Form.reset();
        ShellTest::TearDown();
    }
    TKxListView* List() const { return dynamic_cast<TKxListView*>(Form->PageList(0)); }
    // Column 5 holds the file or command of the row as the playlist stores it. There is no range
    // check, so i must be below Count().
    QString Row(int i) const { return std::as_const(*List()->_items.Get(i)).SubItems[5]; }
};

// Each accepted dialog adds one row after the last, so the row index checked goes up by one from
// step to step.
TEST_F(RealItemDialogs, RowMenuCommandsInsertWhatTheDialogsReturn) {
    ASSERT_TRUE(AnswerModal<TAddTTSFrm>([&] { Form->AddTexttoSpeech1Click(); },
                                        [](TAddTTSFrm& d) {
                                            // The line break is taken out and no space put in its
                                            // place, hence Goodmorning in the row. Index 12 of the
                                            // speed list is the entry +3.
                                            d.mmText->setPlainText("Good\nmorning");
                                            d.cbSpeed->setCurrentIndex(12);
                                            d.btOK->click();
                                        }));
    ASSERT_EQ(List()->Count(), 1);
    EXPECT_EQ(Row(0), "TTS=+3;Goodmorning");
    ASSERT_TRUE(AnswerModal<TAddSayTimeFrm>([&] { Form->AddTimeannouncement1Click(); },
                                            [](TAddSayTimeFrm& d) {
                                                d.edFolder->setText("/srv/time");
                                                d.btOK->click();
                                            }));
    EXPECT_EQ(Row(1), "saytime=/srv/time");
    ASSERT_TRUE(AnswerModal<TFrmAddLineIn>([&] { Form->N65Click(); },
                                           [](TFrmAddLineIn& d) {
                                               // The dialog asks for minutes and the row stores
                                               // seconds after the #, so 2 becomes 120. The title
                                               // is not part of this text.
                                               d.seMin->setValue(2);
                                               d.edTitle->setText("Studio");
                                               d.btOK->click();
                                           }));
    EXPECT_EQ(Row(2), DataFolder() + "line.in #120");
    ASSERT_TRUE(AnswerModal<TfrmAddTrackList>([&] { Form->N77Click(); },
                                              [](TfrmAddTrackList& d) {
                                                  d.edSource->setText("/srv/music");
                                                  // The choices are packed into the number after the
                                                  // asterisk; in order together with subfolders gives
                                                  // 4.
                                                  d.rbInOrder->setChecked(true);
                                                  d.cbRecurse->setChecked(true);
                                                  d.btOK->click();
                                              }));
    EXPECT_EQ(Row(3), "/srv/music*4");
    ASSERT_TRUE(AnswerModal<TStringQryFrm>([&] { Form->AddURL1Click(); },
                                           [](TStringQryFrm& d) {
                                               d.cbURL->setEditText("http://radio.example/live");
                                               // Minutes again, stored as 10 * 60 = 600 seconds.
                                               d.seMin->setValue(10);
                                               d.btOK->click();
                                           }));
    EXPECT_EQ(Row(4), "http://radio.example/live #600");
    // A cancelled dialog inserts nothing.
    AnswerModal<TAddTTSFrm>([&] { Form->AddTexttoSpeech1Click(); }, [](TAddTTSFrm& d) { d.btCancel->click(); });
    // Still the five rows from the accepted dialogs.
    EXPECT_EQ(List()->Count(), 5);
}

// Covers the way back: EditSpecialItem reads a stored command into the matching dialog, and on OK
// writes the new command to text. The playlist itself is not touched by these calls.
TEST_F(RealItemDialogs, SpecialItemEditorAndRepeatProtection) {
    QString text, title;
    AnswerModal<TAddTTSFrm>([&] { Form->EditSpecialItem("TTS=-3;Hello", "", text, title, false, false); },
                            [](TAddTTSFrm& d) {
                                // Checked before anything is changed, to show that the speed and
                                // the words were both read from the command. The speed is then
                                // left alone and must come back as -3 in the result.
                                EXPECT_EQ(d.cbSpeed->currentText(), "-3");
                                EXPECT_EQ(d.mmText->toPlainText(), "Hello");
                                d.mmText->setPlainText("Hello again");
                                d.btOK->click();
                            });
    EXPECT_EQ(text, "TTS=-3;Hello again");
    AnswerModal<TfrmAddTrackList>([&] { Form->EditSpecialItem("/srv/shows*18", "", text, title, false, false); },
                                  [](TfrmAddTrackList& d) {
                                      // The suffix 18 has to open as a series. Only the order is
                                      // changed here, so the folder stays the same and the suffix
                                      // alone turns from 18 into 9.
                                      EXPECT_TRUE(d.rbSeries->isChecked());
                                      d.rbRandom->setChecked(true);
                                      d.btOK->click();
                                  });
    EXPECT_EQ(text, "/srv/shows*9");
    // "Create event...": the scheduler's event editor opens with the series
    // command; the track-list dialog stays open.
    Sched.Calls.clear();
    AnswerModal<TfrmAddTrackList>([&] { Form->N77Click(); },
                                  [&](TfrmAddTrackList& d) {
                                      d.edSource->setText("/srv/shows/Episodes.m3u8");
                                      d.rbSeries->setChecked(true);
                                      d.btCreateEvent->click();
                                      EXPECT_TRUE(d.isVisible());
                                      // The dialog is still running its modal loop after Create
                                      // event, so it has to be closed here for AnswerModal to
                                      // return.
                                      d.btCancel->click();
                                  });
    // The order of the calls is part of the check: the scheduler needs the pending command before
    // AddEventClick opens the editor that shows it. The 18 is the same series suffix as above.
    EXPECT_EQ(Sched.Calls, (QStringList{"SetPendingEventFile series advance /srv/shows/Episodes.m3u8*18",
                                        "AddEventClick"}));
    // Set before the dialog opens, since its first row is filled from this value. OK writes the
    // 120 back in the same unit, without converting it.
    PlayerIni().DoNotRepeatArtistTime = 60;
    EXPECT_TRUE(AnswerModal<TfrmRepeat>([&] { Form->rackListRepeatProtection1Click(); },
                                        [](TfrmRepeat& d) {
                                            EXPECT_EQ(d.seRow[0]->value(), 60);
                                            d.seRow[0]->setValue(120);
                                            d.btOK->click();
                                        }));
    EXPECT_EQ(PlayerIni().DoNotRepeatArtistTime(), 120);
}

} // namespace
} // namespace kx::test
