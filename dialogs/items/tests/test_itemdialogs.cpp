// The playlist item dialogs driven as the operator drives them; every text
// they return is read back with the routines playout and the scheduler read
// it with, and saved into an M3U playlist and loaded again unchanged.
#include "dialogs/items/frm_addtracklist.h"
#include "dialogs/items/frm_itemdialogs.h"
#include "dialogs/items/frm_repeat.h"
#include "dialogs/items/frm_run.h"
#include "dialogs/items/ov_itemtexts.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_playlistsave.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "library/m3u_playlist.h"
#include "tests/support/kx_answerwindow.h"
#include "tests/support/kx_screenshot.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace kx::test {
namespace {

// Gives each test a settings module to work on, since the dialogs read and store values through
// PlayerIni, Profile and DataFolder. The tests open a dialog through its query function, act on
// the widgets inside the callback, and check the returned text afterwards.
class ItemDialogs : public ::testing::Test {
public:
    QTemporaryDir Dir;
    bool OwnSettings = false;
    void SetUp() override {
        // The module is started only when it is not ready yet. OwnSettings records that, so
        // TearDown ends only what this fixture began.
        if (!SettingsModuleReady()) {
            // All the folders lie below the temporary one, so the settings of the user running the
            // tests stay untouched.
            InitSettingsModule({Dir.filePath("prog"), "player", Dir.filePath("xdg"), Dir.filePath("all")});
            OwnSettings = true;
        }
        QDir().mkpath(DataFolder());
        // The unit words are set from the built-in strings, because the repeat test compares whole
        // labels such as "(14 d)".
        SetDurationUnitWords(BuiltInLangStr(51), BuiltInLangStr(52), BuiltInLangStr(53));
    }
    void TearDown() override {
        if (OwnSettings) FinalizeSettingsModule();
    }
};

// The item saved as one playlist row and read back: its text unchanged.
QString ThroughM3U(const QString& item) {
    // The model gets a single row, with a title beside the item as in a real playlist. The list is
    // saved to a string, not to a file, and parsed from there.
    TKxListModel lv;
    TVirtualItem it;
    it.SubItems[1] = QStringLiteral("title");
    it.SubItems[5] = item;
    lv._insert(0, it);
    QString text;
    SavePlaylistToM3U({}, lv, TPlaylistEncoding::UTF8, false, false, &text);
    TPlaylistEntryArr entries;
    LoadM3U(text, entries, true, true);
    // Any count but one returns a text such as "<2 entries>", so the caller's comparison fails and
    // shows what happened. A line break left in an item could cause this.
    return entries.size() == 1 ? entries[0].filename : QStringLiteral("<%1 entries>").arg(entries.size());
}

// Opens the dialog with the item current, lets fill check and change it, then presses OK. The
// checks inside fill run only if the dialog appears, which is why shown reports it to the caller.
QString RunTts(const QString& current, const std::function<void(TAddTTSFrm&)>& fill, bool* shown = nullptr) {
    QString text;
    const bool seen = AnswerModal<TAddTTSFrm>([&] { QueryTTSItem(text, current); },
                                              [&](TAddTTSFrm& d) {
                                                  fill(d);
                                                  d.btOK->click();
                                              });
    if (shown) *shown = seen;
    return text;
}

TEST_F(ItemDialogs, TextToSpeechItemsReadBackAsTyped) {
    // Long enough to show that neither the text box nor the playlist round trip cuts the text.
    const QString longText(100000, u'w');
    struct Case {
        QString current;
        int speed; // list index change: -100 keeps what the form opened with
        QString paste;
        QString openSpeed, openText, item;
    };
    // The speed list starts at -9, so an index is the rate plus 9: 14 gives +5 and 0 gives -9. The
    // third case has an unreadable rate and opens at 0. The last four check that pasted breaks
    // vanish with nothing put in their place, and that length does not matter.
    const Case cases[] = {
        {"TTS=-3;Hello", -100, {}, "-3", "Hello", "TTS=-3;Hello"},
        {"", 14, "Hi", "0", "", "TTS=+5;Hi"},
        {"TTS=xy;Hi", -100, {}, "0", "Hi", "TTS=+0;Hi"},
        {"TTS=+9;z", 0, {}, "9", "z", "TTS=-9;z"},
        {"", -100, "a\nb", "0", "", "TTS=+0;ab"},
        {"", -100, "a\r\nb", "0", "", "TTS=+0;ab"},
        {"", -100, QStringLiteral("a\u2028b\u2029c\rd"), "0", "", "TTS=+0;abcd"},
        {"", -100, longText, "0", "", "TTS=+0;" + longText},
    };
    for (const Case& c : cases) {
        bool shown = false;
        const QString item = RunTts(c.current,
                                    [&](TAddTTSFrm& d) {
                                        // The list shows the rate without a plus sign, while the
                                        // item carries one: "9" against "+9".
                                        EXPECT_EQ(d.cbSpeed->currentText(), c.openSpeed) << c.current.toStdString();
                                        EXPECT_EQ(d.mmText->toPlainText(), c.openText);
                                        // 0 is a real list index, so -100 serves as the mark for
                                        // no change.
                                        if (c.speed != -100) d.cbSpeed->setCurrentIndex(c.speed);
                                        if (!c.paste.isEmpty()) d.mmText->setPlainText(c.paste);
                                    },
                                    &shown);
        ASSERT_TRUE(shown);
        EXPECT_EQ(item, c.item) << c.current.toStdString();
        EXPECT_TRUE(IsTtsEntry(item));
        // The rate is the two characters after "TTS=", and toInt accepts the plus sign. The text
        // starts at 7, after the semicolon: "TTS=+5;Hi" gives 5 and "Hi".
        EXPECT_EQ(GetTtsRate(item), c.item.mid(4, 2).toInt());
        EXPECT_EQ(ExpandTtsText(item), c.item.mid(7));
        EXPECT_EQ(ThroughM3U(item), item);
    }
    // Cancel: nothing.
    QString text = QStringLiteral("x");
    AnswerModal<TAddTTSFrm>([&] { EXPECT_FALSE(QueryTTSItem(text, QString())); },
                            [](TAddTTSFrm& d) { d.btCancel->click(); });
    EXPECT_TRUE(text.isEmpty());
    // Enter in the text box confirms instead of breaking the line.
    TAddTTSFrm f;
    f.show();
    f.mmText->setPlainText(QStringLiteral("one"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the result can be checked on the next line
    // without an event loop.
    QApplication::sendEvent(f.mmText, &enter);
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(f.mmText->toPlainText(), "one");
}

TEST_F(ItemDialogs, StreamItemsKeepDurationPodcastAndTitle) {
    struct Case {
        QString current, currentTitle;
        std::function<void(TStringQryFrm&)> fill;
        QString item, title;
    };
    // Each case types into the form as fill says and names the item and title expected after OK.
    // Where fill leaves the time boxes alone in a new form, the item ends in "#0".
    const Case cases[] = {
        {{}, {}, [](TStringQryFrm& d) {
             d.cbURL->setEditText("http://feeds.example/rss");
             // 1 x 3600 + 2 x 60 + 3 = 3723, the number at the end of the expected item.
             d.seHour->setValue(1);
             d.seMin->setValue(2);
             d.seSec->setValue(3);
             d.cbPodcast->setChecked(true);
             d.edTitle->setText("Feed\nnews");
         },
         "http://feeds.example/rss podcast #3723", "Feednews"},
        {{}, {}, [](TStringQryFrm& d) { d.cbURL->setEditText("http://radio.example/live"); },
         "http://radio.example/live #0", ""},
        // The podcast word is the last word of the address box; the tick
        // box adds it back.
        {"http://feeds.example/rss podcast #90", "Old", [](TStringQryFrm& d) {
             // An existing item is split up on opening: 90 seconds show as 0 h, 1 min, 30 s, and
             // the podcast word ticks the box.
             EXPECT_TRUE(d.cbPodcast->isChecked());
             EXPECT_EQ(d.seHour->value(), 0);
             EXPECT_EQ(d.seMin->value(), 1);
             EXPECT_EQ(d.seSec->value(), 30);
             EXPECT_EQ(d.cbURL->currentText(), "http://feeds.example/rss podcast");
             EXPECT_EQ(d.edTitle->text(), "Old");
         },
         "http://feeds.example/rss podcast #90", "Old"},
        {{}, {}, [](TStringQryFrm& d) { d.cbURL->setEditText("http://radio.example/a b"); },
         "http://radio.example/a #0", ""},
        // Pasted with its duration: the minutes show it, the word goes.
        {{}, {}, [](TStringQryFrm& d) {
             d.cbURL->setEditText("http://radio.example/x #300");
             // Checked right after the text is set, so the time boxes must follow the address as
             // it changes and not wait for OK.
             EXPECT_EQ(d.seMin->value(), 5);
         },
         "http://radio.example/x #300", ""},
        {{}, {}, [](TStringQryFrm& d) { d.cbURL->setEditText(QStringLiteral("http://radio.example/\r\nx\u2028y z")); },
         "http://radio.example/xy #0", ""},
    };
    // Four lines make two entries: the second repeats the first in other letter case, the third is
    // empty, and the last has no duration to strip and stays whole.
    const QStringList history = {"http://a.example/1 #0", "HTTP://A.EXAMPLE/1 #60", "", "http://b.example/2"};
    for (const Case& c : cases) {
        QString item, title;
        ASSERT_TRUE(AnswerModal<TStringQryFrm>(
            [&] { QueryStreamURLItem(item, title, history, false, c.current, c.currentTitle); },
            [&](TStringQryFrm& d) {
                QStringList entries;
                for (int i = 0; i < d.cbURL->count(); ++i) entries << d.cbURL->itemText(i);
                // Checked before fill runs, while the list is as the dialog built it.
                EXPECT_EQ(entries, QStringList({"http://a.example/1", "http://b.example/2"}));
                c.fill(d);
                d.btOK->click();
            }));
        EXPECT_EQ(item, c.item);
        EXPECT_EQ(title, c.title);
        // Both blanks matter: the word must stand alone between the address and the duration, not
        // merely occur in the address.
        EXPECT_EQ(IsPodcastEntry(item), item.contains(" podcast "));
        // The item holds seconds and the parser returns milliseconds, so 3723 must come back as
        // 3723000.
        EXPECT_EQ(ParseDurationParam(item), item.section(u'#', -1).toLongLong() * 1000);
        EXPECT_TRUE(IsURL(item));
        EXPECT_EQ(ThroughM3U(item), item);
    }
    // An empty address is refused and the dialog stays open; the title is
    // hidden but kept when asked.
    QString item, title, error;
    AnswerModal<TStringQryFrm>([&] { QueryStreamURLItem(item, title, {}, true, QString(), "Kept"); },
                               [&](TStringQryFrm& d) {
                                   EXPECT_FALSE(d.edTitle->isVisibleTo(&d));
                                   // Catches the message in a string in place of the dialog's own
                                   // error display, so the test can go on and compare it.
                                   d.Choosers.ShowError = [&](const QString& t) { error = t; };
                                   // Blanks alone count as an empty address.
                                   d.cbURL->setEditText("   ");
                                   d.btOK->click();
                                   // The same dialog is then given a valid address, which shows
                                   // that a refusal does not block a later OK.
                                   EXPECT_TRUE(d.isVisible());
                                   d.cbURL->setEditText("http://x.example/s");
                                   d.btOK->click();
                               });
    EXPECT_EQ(error, "URL required.");
    EXPECT_EQ(item, "http://x.example/s #0");
    EXPECT_EQ(title, "Kept");
}

TEST_F(ItemDialogs, EveryTrackListChoiceReadsBack) {
    using C = TTrackListChoice;
    // Three orders, two recurse states and two ignore states: all 12 combinations are run.
    for (const C::TOrder order : {C::Random, C::InOrder, C::Series})
        for (const bool recurse : {false, true})
            for (const bool ignore : {false, true}) {
                // A series expects 0x18 whether or not the ignore box was ticked. Random with both
                // ticks expects 1 + 4 + 8 = 13, written as "D".
                const int want = (order == C::Series ? 0x18 : order == C::Random ? 1 : 0) | (recurse ? 4 : 0) |
                                 (ignore ? 8 : 0);
                QString item;
                ASSERT_TRUE(AnswerModal<TfrmAddTrackList>([&] { QueryTrackListItem(item, QString()); },
                                                          [&](TfrmAddTrackList& d) {
                                                              d.edSource->setText("/srv/music/Rock");
                                                              // Ticked before the order is chosen, so that a
                                                              // series is picked once with the box set and once
                                                              // with it clear.
                                                              d.cbIgnoreRepeat->setChecked(ignore);
                                                              (order == C::Series    ? d.rbSeries
                                                               : order == C::Random ? d.rbRandom
                                                                                    : d.rbInOrder)
                                                                  ->setChecked(true);
                                                              d.cbRecurse->setChecked(recurse);
                                                              EXPECT_EQ(d.cbIgnoreRepeat->isEnabled(),
                                                                        order != C::Series);
                                                              // isVisibleTo asks whether the button would show
                                                              // with its dialog, which tests the button's own
                                                              // state.
                                                              EXPECT_EQ(d.btCreateEvent->isVisibleTo(&d),
                                                                        order == C::Series);
                                                              d.btOK->click();
                                                          }));
                EXPECT_EQ(item, "/srv/music/Rock*" + QString::number(want, 16).toUpper());
                EXPECT_TRUE(HasTrackListOptions(item));
                EXPECT_EQ(GetTrackListOptions(item), want);
                EXPECT_EQ(StripTrackListOptions(item), "/srv/music/Rock");
                EXPECT_EQ(ThroughM3U(item), item);
                // Opened again, the dialog shows the same choices and returns the same text.
                QString again;
                // OK is pressed with nothing changed, so any choice lost on loading would alter
                // the text.
                AnswerModal<TfrmAddTrackList>([&] { QueryTrackListItem(again, item); },
                                              [](TfrmAddTrackList& d) { d.btOK->click(); });
                EXPECT_EQ(again, item);
            }
    // No suffix, or 0: in order, nothing ticked.
    for (const QString& item : {QStringLiteral("/m/x"), QStringLiteral("/m/x*0")}) {
        // Loaded directly without being shown, since only the state of the widgets matters here.
        TfrmAddTrackList d;
        d.Load(item);
        EXPECT_TRUE(d.rbInOrder->isChecked());
        EXPECT_FALSE(d.cbRecurse->isChecked() || d.cbIgnoreRepeat->isChecked());
        EXPECT_EQ(d.edSource->text(), "/m/x");
    }
    // A fresh dialog yields 1.
    TfrmAddTrackList fresh;
    // A new dialog starts at random order, unlike an item without a suffix, which opens in order
    // and reads as 0.
    EXPECT_EQ(fresh.Choice().Flags(), 1);
}

TEST_F(ItemDialogs, TrackListRefusesEmptySourceAndCreatesSeriesEvents) {
    QString error, item;
    AnswerModal<TfrmAddTrackList>([&] { QueryTrackListItem(item, QString()); },
                                  [&](TfrmAddTrackList& d) {
                                      d.Choosers.ShowError = [&](const QString& t) { error = t; };
                                      // The source is still empty here, so OK must be refused. The
                                      // dialog stays open and has to be cancelled below.
                                      d.btOK->click();
                                      EXPECT_TRUE(d.isVisible());
                                      d.btCancel->click();
                                  });
    EXPECT_EQ(error, "Please select playlist/folder.");
    EXPECT_TRUE(item.isEmpty());
    // In the playlist: the command goes to the event editor, the dialog stays.
    QStringList events;
    // With a callback as the fourth argument, the event button passes its command there. The
    // dialog is then cancelled, which shows that the command does not depend on OK.
    AnswerModal<TfrmAddTrackList>(
        [&] { QueryTrackListItem(item, QString(), nullptr, [&](const QString& c) { events << c; }); },
        [&](TfrmAddTrackList& d) {
            d.edSource->setText("/srv/shows/Episodes.m3u8");
            d.rbSeries->setChecked(true);
            ASSERT_TRUE(d.btCreateEvent->isVisibleTo(&d));
            d.btCreateEvent->click();
            EXPECT_TRUE(d.isVisible());
            d.btCancel->click();
        });
    // The suffix 18 is hexadecimal: the series bit 0x10 plus the ignore bit 0x08 that comes with
    // it.
    EXPECT_EQ(events, QStringList{"series advance /srv/shows/Episodes.m3u8*18"});
    // In event mode it is the dialog's result.
    AnswerModal<TfrmAddTrackList>([&] { EXPECT_TRUE(QueryTrackListEvent(item)); },
                                  [&](TfrmAddTrackList& d) {
                                      d.edSource->setText("/srv/shows/a.m3u");
                                      d.rbSeries->setChecked(true);
                                      d.cbRecurse->setChecked(true);
                                      // No OK follows: in this mode the button itself accepts the
                                      // dialog and its command becomes the result.
                                      d.btCreateEvent->click();
                                  });
    // 0x10 + 0x08 + 0x04 = 0x1C, the last bit coming from the recurse tick.
    EXPECT_EQ(item, "series advance /srv/shows/a.m3u*1C");
    EXPECT_EQ(GetTrackListOptions(item), 0x1C);
    // "series advance " is 15 characters long, so mid(15) leaves the source with its suffix. The
    // options can be read with the prefix still in front.
    EXPECT_EQ(StripTrackListOptions(item.mid(15)), "/srv/shows/a.m3u");
}

TEST_F(ItemDialogs, LineInSayTimeAndRunTexts) {
    QString item, title;
    AnswerModal<TFrmAddLineIn>([&] { EXPECT_TRUE(QueryLineInItem(item, title, false)); },
                               [](TFrmAddLineIn& d) {
                                   // The list counts from 0, so index 1 is input 2 and selects
                                   // "line2.in". The time gives 1 x 60 + 5 = 65 seconds, or 65000
                                   // in the parser's milliseconds.
                                   d.cbInput->setCurrentIndex(1);
                                   d.seMin->setValue(1);
                                   d.seSec->setValue(5);
                                   d.edTitle->setText("Studio B");
                                   d.btOK->click();
                               });
    EXPECT_EQ(item, DataFolder() + "line2.in #65");
    EXPECT_EQ(title, "Studio B");
    EXPECT_TRUE(IsLineInEntry(item));
    EXPECT_EQ(LineInIndex(item), 2);
    EXPECT_EQ(ParseDurationParam(item), 65000);
    EXPECT_EQ(ThroughM3U(item), item);
    // The last argument hides the title box. Untouched, the form yields the first input with a
    // duration of 0.
    AnswerModal<TFrmAddLineIn>([&] { QueryLineInItem(item, title, true); },
                               [](TFrmAddLineIn& d) {
                                   EXPECT_FALSE(d.edTitle->isVisibleTo(&d));
                                   d.btOK->click();
                               });
    EXPECT_EQ(item, DataFolder() + "line.in #0");
    EXPECT_EQ(LineInIndex(item), 1);

    // Stored beforehand to show that the dialog opens with the folder used last.
    Profile().LastTimeFolder = "/srv/time";
    AnswerModal<TAddSayTimeFrm>([&] { EXPECT_TRUE(QuerySayTimeItem(item)); },
                                [](TAddSayTimeFrm& d) {
                                    EXPECT_EQ(d.edFolder->text(), "/srv/time");
                                    // Replaces the folder chooser: the path goes out through the
                                    // reference, and true means that a folder was chosen.
                                    d.Choosers.ChooseFolder = [](QString& f) {
                                        f = "/srv/voices";
                                        return true;
                                    };
                                    d.btBrowse->click();
                                    d.btOK->click();
                                });
    EXPECT_EQ(item, "saytime=/srv/voices");
    EXPECT_TRUE(IsSayTimeEntry(item));
    // OK also stores the new folder in the profile, where the next dialog finds it.
    EXPECT_EQ(Profile().LastTimeFolder(), "/srv/voices");
    EXPECT_EQ(ThroughM3U(item), item);
    // An empty folder is kept too.
    AnswerModal<TAddSayTimeFrm>([&] { QuerySayTimeItem(item); },
                                [](TAddSayTimeFrm& d) {
                                    d.edFolder->clear();
                                    d.btOK->click();
                                });
    EXPECT_EQ(item, "saytime=");
    EXPECT_EQ(Profile().LastTimeFolder(), "");

    QString command;
    AnswerModal<TFrmRun>([&] { EXPECT_TRUE(QueryRunCommand(command)); },
                         [](TFrmRun& d) {
                             // The button calls OpenFile through the member, so a function set
                             // after construction still takes effect.
                             d.OpenFile = [] { return QStringLiteral("/usr/local/bin/rotate-logs"); };
                             d.btBrowse->click();
                             d.btOK->click();
                         });
    EXPECT_EQ(command, "/usr/local/bin/rotate-logs");
}

TEST_F(ItemDialogs, RepeatProtectionClampsWritesOnOkOnly) {
    TVirtualClock clock;
    TScopedClock useClock(clock);
    // The cast is needed: shifting a plain 32-bit int by 41 would be undefined.
    clock.AdvanceTo(int64_t(1) << 41);
    TPlayerIni& ini = PlayerIni();
    // Two of the stored times are outside the allowed range, one on each side, and the third is
    // valid and must survive unchanged.
    ini.DoNotRepeatArtist = true;
    ini.DoNotRepeatArtistTime = 50000;
    ini.DoNotRepeatTrack = false;
    ini.DoNotRepeatTrackTime = 90;
    ini.DoNotRepeatAlbum = false;
    ini.DoNotRepeatAlbumTime = -5;
    AnswerModal<TfrmRepeat>([] { ShowTrackListRepeatDialog(); },
                            [](TfrmRepeat& d) {
                                // The box shows the clamped value, and 20160 minutes are 14 x 24 x
                                // 60, hence the label "(14 d)".
                                EXPECT_EQ(d.seRow[0]->value(), 20160);
                                EXPECT_EQ(d.lbRow[0]->text(), "(14 d)");
                                EXPECT_EQ(d.seRow[2]->value(), 0);
                                d.cbRow[1]->setChecked(true);
                                d.btCancel->click();
                            });
    // Cancel writes nothing: neither the clamped time nor the tick set in the dialog reaches the
    // settings.
    EXPECT_EQ(ini.DoNotRepeatArtistTime(), 50000);
    EXPECT_FALSE(ini.DoNotRepeatTrack());
    AnswerModal<TfrmRepeat>([] { ShowTrackListRepeatDialog(); },
                            [](TfrmRepeat& d) {
                                d.cbRow[2]->setChecked(true);
                                // The click happens inside AnswerPopup, which hands the opened
                                // menu to the second callback. The menu is shared, so the result
                                // also proves that the preset went to the album row.
                                EXPECT_TRUE(AnswerPopup([&] { d.btRow[2]->click(); },
                                                        [](QMenu& m) { m.actions()[6]->trigger(); }));
                                EXPECT_EQ(d.lbRow[2]->text(), "(2 d)");
                                d.btOK->click();
                            });
    // This row was not touched, yet OK writes every row and so replaces 50000 with the clamped
    // value.
    EXPECT_EQ(ini.DoNotRepeatArtistTime(), 20160);
    EXPECT_TRUE(ini.DoNotRepeatAlbum());
    // The preset stored 2880 minutes, which is 2 x 24 x 60 and matches the label "(2 d)".
    EXPECT_EQ(ini.DoNotRepeatAlbumTime(), 2880);
    EXPECT_EQ(ini.DoNotRepeatTrackTime(), 90);
}

// Renders four item dialogs to images and makes no checks of its own. The first two are filled
// with sample items; the other two are shown as constructed.
TEST_F(ItemDialogs, screenshot_frm_itemdialogs) {
    TAddTTSFrm tts;
    tts.Load("TTS=+2;Good morning, it is %h:%m");
    tts.show();
    SaveScreenshot(tts.grab().toImage(), "frm_itemdialogs_tts");
    TStringQryFrm url;
    // The duration 3723 fills all three time boxes with 1, 2 and 3, and the podcast word ticks its
    // box.
    url.Load({"http://radio.example/live #0"}, false, "http://feeds.example/rss podcast #3723", "News");
    url.show();
    SaveScreenshot(url.grab().toImage(), "frm_itemdialogs_url");
    TAddSayTimeFrm say;
    say.show();
    SaveScreenshot(say.grab().toImage(), "frm_itemdialogs_saytime");
    TFrmAddLineIn line;
    line.show();
    SaveScreenshot(line.grab().toImage(), "frm_itemdialogs_linein");
}

TEST_F(ItemDialogs, screenshot_frm_addtracklist) {
    TfrmAddTrackList d;
    // The suffix 18 opens the dialog as a series, so the picture includes the event button.
    d.Load("/srv/shows/Episodes.m3u8*18");
    d.show();
    SaveScreenshot(d.grab().toImage(), "frm_addtracklist");
}

TEST_F(ItemDialogs, screenshot_frm_repeat) {
    TfrmRepeat d;
    // The three ticks come first, then the minutes, both in the order artist, track, album: one
    // day, one hour and seven days.
    d.Load({true, false, true, 1440, 60, 10080});
    d.show();
    SaveScreenshot(d.grab().toImage(), "frm_repeat");
}

// Shows the form as constructed, with an empty program box.
TEST_F(ItemDialogs, screenshot_frm_run) {
    TFrmRun d;
    d.show();
    SaveScreenshot(d.grab().toImage(), "frm_run");
}

} // namespace
} // namespace kx::test
