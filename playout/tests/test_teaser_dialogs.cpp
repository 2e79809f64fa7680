// The teaser editor and the global teaser settings: the item text the
// fields make and read, the fields' limits and enabled states, the arrow
// keys between the two track sources, the "..." menus, presets on disk
// (saved, loaded, deleted, refused names), and the settings' seconds and
// milliseconds.
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "playout/frm_teaser.h"
#include "playout/frm_teasersettings.h"
#include "playout/tests/playout_fixture.h"
#include "tests/support/kx_answerwindow.h"
#include "tests/support/kx_harness.h"
#include "tests/support/kx_screenshot.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/qtestsupport_widgets.h>

#include <functional>

using namespace kx;
using namespace kx::test;

namespace {

// Nine fields follow TEASER=, split by bars: start, transition, end, source type (P coming up
// next, F folder), tracks ahead, track folder, track count, S or R (R is shuffle ticked) and the
// hook length in milliseconds. Tests compare whole strings with this one, so a changed default or
// field order shows up here.
const QString kDefaults = QStringLiteral("TEASER=|||P|10||4|S|5000");

class TeaserEditor_ : public ::testing::Test {
protected:
    // ShowTeaserEditor falls back to Profile().TeaserLast when it gets no item, so it is emptied
    // before each test. The preset folder is only named, not created; the first preset test relies
    // on it being missing.
    void SetUp() override {
        ScratchDataFolder();
        ASSERT_TRUE(Dir.isValid());
        Profile().TeaserLast = "";
        F = std::make_unique<TTeaserFrm>();
        F->Presets = TTeaserPresets(Dir.path() + "/Presets/Teasers");
        // Error messages land in Errors, where the tests count them and read their text.
        F->ShowError = [this](const QString& text) { Errors << text; };
        F->AudioFilter = "Audio|*.wav;*.mp3";
    }
    // The window has to go before the members do: Errors is declared after F and would be
    // destroyed first, while F's ShowError still refers to it.
    void TearDown() override { F.reset(); }
    // Delivers a key press straight to the widget and returns once it is handled. No release
    // follows, so only behaviour tied to the press can be tested this way.
    static void Key(QWidget* w, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }
    // The captions of a submenu.
    static QStringList Captions(QMenu* m) {
        QStringList out;
        // Captions stay raw, so a doubled ampersand is still doubled here, and a disabled entry
        // gets a suffix: the placeholder of an empty preset menu reads "(no presets) [off]".
        for (QAction* a : m->actions())
            out << a->text() + (a->isEnabled() ? "" : " [off]");
        return out;
    }

    QTemporaryDir Dir;
    std::unique_ptr<TTeaserFrm> F;
    QStringList Errors;
};

// ---------------------------------------------------------------- the item text

TEST(TeaserItem, FieldsMakeAndReadTheItem) {
    TTeaserValues d;
    EXPECT_EQ(d.ItemText(), kDefaults);

    // A path with a format mark in it stays as typed.
    TTeaserValues v;
    // If the item were built with chained QString::arg calls, a later argument would be put in
    // place of this %1.
    v.Start = "/m/100%1 hits.wav";
    v.Transition = "/m/trans";
    v.End = "/m/end.m3u8";
    v.ComingUpNext = false;
    v.TracksAhead = 7;
    v.TrackFolder = "/m/hooks";
    v.TrackCnt = 3;
    v.Shuffle = true;
    // The sign of the last field carries the tick and its size the length: unticked with 7 seconds
    // becomes -7000, so the length survives while the hook is off.
    v.AutoHook = false;
    v.AutoHookLen = 7;
    const QString item = v.ItemText();
    EXPECT_EQ(item, "TEASER=/m/100%1 hits.wav|/m/trans|/m/end.m3u8|F|7|/m/hooks|3|R|-7000");
    TTeaserValues back;
    ASSERT_TRUE(back.Load(item));
    EXPECT_EQ(back.ItemText(), item);
    EXPECT_FALSE(back.AutoHook);
    EXPECT_EQ(back.AutoHookLen, 7);
}

TEST(TeaserItem, LoadingKeepsTheLimitsAndRefusesWhatDoesNotParse) {
    // Each row gives the item, whether it loads, and the values expected afterwards. Numbers
    // outside a limit move to the nearest one: 51 tracks ahead become 50, a count of 11 becomes
    // 10, and 21000 ms becomes 20 seconds. A hook of 0 or less counts as off, with at least 1
    // second kept. The size of -2147483648 does not fit a 32-bit int, yet it must still end at 20.
    // Refused rows expect the defaults: eight or ten fields instead of nine, or a letter where a
    // number belongs.
    const struct {
        const char* Item;
        bool Loads;
        bool Upcoming;
        int Ahead, Cnt, HookLen;
        bool Hook;
    } cases[] = {
        {"TEASER=s|t|e|P|10||4|S|5000", true, true, 10, 4, 5, true},
        {"TEASER=s|t|e|X|10||4|S|5000", true, true, 10, 4, 5, true}, // unknown type: coming up next
        {"TEASER=s|t|e||10||4|S|5000", true, true, 10, 4, 5, true},
        {"TEASER=s|t|e|F|10|/x|4|S|5000", true, false, 10, 4, 5, true},
        {"TEASER=s|t|e|P|0||0|S|0", true, true, 1, 1, 1, false},
        {"TEASER=s|t|e|P|51||11|S|21000", true, true, 50, 10, 20, true},
        {"TEASER=s|t|e|P|-5||-5|S|-999", true, true, 1, 1, 1, false},
        {"TEASER=s|t|e|P|3||2|S|20999", true, true, 3, 2, 20, true},
        {"TEASER=s|t|e|P|3||2|S|-2147483648", true, true, 3, 2, 20, false},
        {"teaser=s|t|e|P|3||2|S|1000", true, true, 3, 2, 1, true},
        {"", false, true, 10, 4, 5, true},
        {"TEASER=s|t|e|P|3||2|S", false, true, 10, 4, 5, true},
        {"TEASER=s|t|e|P|x||2|S|1000", false, true, 10, 4, 5, true},
        {"TEASER=s|t|e|P|3||2|S|1000|more", false, true, 10, 4, 5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Item);
        // Fresh values for each row, so that a refused item can be compared with the defaults and
        // nothing carries over from the row before.
        TTeaserValues v;
        EXPECT_EQ(v.Load(c.Item), c.Loads);
        EXPECT_EQ(v.ComingUpNext, c.Upcoming);
        EXPECT_EQ(v.TracksAhead, c.Ahead);
        EXPECT_EQ(v.TrackCnt, c.Cnt);
        EXPECT_EQ(v.AutoHookLen, c.HookLen);
        EXPECT_EQ(v.AutoHook, c.Hook);
        // The whole text is compared because the columns above do not cover the three paths, the
        // folder or the shuffle letter, which a half-finished load could already have changed.
        if (!c.Loads) EXPECT_EQ(v.ItemText(), kDefaults) << "a refused item changes nothing";
    }
}

// ---------------------------------------------------------------- the window

TEST_F(TeaserEditor_, DefaultsUntickedHookAndUnknownTypeInTheFields) {
    EXPECT_EQ(F->GetTeaserString(), kDefaults);
    // The spin boxes have the same ranges as the limits applied on loading: 1 to 50, 1 to 10 and 1
    // to 20. If the two drifted apart, a loaded value could be altered by its own field.
    EXPECT_EQ(F->uTracksAhead->minimum(), 1);
    EXPECT_EQ(F->uTracksAhead->maximum(), 50);
    EXPECT_EQ(F->uTrackCnt->minimum(), 1);
    EXPECT_EQ(F->uTrackCnt->maximum(), 10);
    EXPECT_EQ(F->uAutoHookLen->minimum(), 1);
    EXPECT_EQ(F->uAutoHookLen->maximum(), 20);

    F->chAutoHook->setChecked(false);
    F->uAutoHookLen->setValue(7);
    const QString unticked = F->GetTeaserString();
    EXPECT_EQ(unticked, "TEASER=|||P|10||4|S|-7000");

    // A second window knows nothing of the clicks made in F, so whatever it shows must have come
    // from the string alone, including the greyed length field.
    TTeaserFrm other;
    other.SetTeaserString(unticked);
    EXPECT_FALSE(other.chAutoHook->isChecked());
    EXPECT_EQ(other.uAutoHookLen->value(), 7);
    EXPECT_FALSE(other.uAutoHookLen->isEnabled());
    EXPECT_EQ(other.GetTeaserString(), unticked);

    // An unknown source type selects "Coming up next"; a folder source the other.
    other.SetTeaserString("TEASER=a|b|c|F|5|/hooks|3|R|4000");
    EXPECT_TRUE(other.rbFolder->isChecked());
    EXPECT_EQ(other.edTrackFolder->text(), "/hooks");
    // The folder source is selected at this point, so the unknown type Q has to switch the
    // selection back; leaving the radio buttons alone would fail the next check.
    other.SetTeaserString("TEASER=a|b|c|Q|5|/hooks|3|R|4000");
    EXPECT_TRUE(other.rbUpcoming->isChecked());
    EXPECT_TRUE(other.chShuffle->isChecked());
    // Limits: what lies outside shows at the nearest limit.
    other.SetTeaserString("TEASER=a|b|c|P|500||99|S|99000");
    // 500 tracks become 50, a count of 99 becomes 10, and 99000 ms, which is 99 seconds, becomes
    // 20.
    EXPECT_EQ(other.uTracksAhead->value(), 50);
    EXPECT_EQ(other.uTrackCnt->value(), 10);
    EXPECT_EQ(other.uAutoHookLen->value(), 20);
    // A broken item leaves the fields as they are.
    const QString before = other.GetTeaserString();
    other.SetTeaserString("TEASER=a|b");
    other.SetTeaserString("");
    EXPECT_EQ(other.GetTeaserString(), before);
}

TEST_F(TeaserEditor_, EnablingRules) {
    // isVisible() is false for a child of a window that is not shown, so without this the shuffle
    // digit below would be 0 in both states.
    F->show();
    // One digit per control, 1 for yes: the tracks-ahead label and number, the folder edit, its
    // button, and whether the shuffle box is visible. "11001" is therefore coming up next with the
    // folder controls off, and "00110" is the folder source with the shuffle box hidden.
    auto state = [&] {
        return QString("%1%2%3%4%5")
            .arg(F->lbTracksAhead->isEnabled())
            .arg(F->uTracksAhead->isEnabled())
            .arg(F->edTrackFolder->isEnabled())
            .arg(F->btFSrc->isEnabled())
            .arg(F->chShuffle->isVisible());
    };
    EXPECT_EQ(state(), "11001") << "coming up next at first";
    F->rbFolder->click();
    EXPECT_EQ(state(), "00110");
    F->rbUpcoming->click();
    EXPECT_EQ(state(), "11001");

    // The box starts ticked, so going through false first makes both steps real changes that have
    // to reach the three controls.
    for (bool on : {false, true}) {
        F->chAutoHook->setChecked(on);
        EXPECT_EQ(F->lbDuration->isEnabled(), on);
        EXPECT_EQ(F->uAutoHookLen->isEnabled(), on);
        EXPECT_EQ(F->lbSec->isEnabled(), on);
    }
}

TEST_F(TeaserEditor_, ArrowKeysMoveBetweenTheTwoSources) {
    F->show();
    F->activateWindow();
    // hasFocus() is true only in the active window, so the focus checks below cannot hold until
    // activation has come through.
    ASSERT_TRUE(QTest::qWaitForWindowActive(F.get()));
    const struct {
        QRadioButton* From;
        int Key;
        QRadioButton* To;
    } cases[] = {
        {F->rbUpcoming, Qt::Key_Right, F->rbFolder},
        {F->rbUpcoming, Qt::Key_Down, F->rbFolder},
        {F->rbFolder, Qt::Key_Left, F->rbUpcoming},
        {F->rbFolder, Qt::Key_Up, F->rbUpcoming},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1 key %2").arg(c.From->objectName()).arg(c.Key).toStdString());
        F->rbUpcoming->setChecked(true);
        // In the last two rows the focus sits on the folder button while the other one stays
        // selected, so the keys must work from the focused button, not the selected one.
        c.From->setFocus();
        ASSERT_TRUE(c.From->hasFocus());
        Key(c.From, c.Key);
        EXPECT_TRUE(c.To->hasFocus()) << QApplication::focusWidget()->objectName().toStdString();
    }
    // Only the focus moves: the selected source stays.
    EXPECT_TRUE(F->rbUpcoming->isChecked());
    // Other keys behave as usual: Tab leaves the radio button for the next control.
    F->rbUpcoming->setFocus();
    Key(F->rbUpcoming, Qt::Key_Tab);
    EXPECT_FALSE(F->rbUpcoming->hasFocus());
}

TEST_F(TeaserEditor_, TheDotsMenusFillTheirEdit) {
    TTimeHarness time;
    QStringList asked;
    QString answer;
    F->ChooseFile = [&](const QString& folder, const QString& file, const QString& filter) {
        asked << folder + "|" + file + "|" + filter;
        return answer;
    };
    F->ChooseFolder = [&](const QString& start) {
        asked << "folder " + start;
        return answer;
    };
    // Clicks the button, then works on the popup while it is open: it collects the visible
    // captions if asked to, and triggers the action with the given object name. Hidden actions are
    // still in actions(), hence the visibility test.
    auto pick = [&](QPushButton* b, const char* item, QStringList* visible = nullptr) {
        time.Advance(500); // a menu that just closed is not opened again at once
        return AnswerPopup([&] { b->click(); },
                           [&](QMenu& m) {
                               if (visible)
                                   for (QAction* a : m.actions())
                                       if (a->isVisible()) *visible << a->text();
                               for (QAction* a : m.actions())
                                   if (a->objectName() == item) a->trigger();
                           });
    };
    F->rbFolder->click(); // the hook source's button works for a folder source
    QStringList items;
    ASSERT_TRUE(pick(F->btFSrc, "", &items));
    EXPECT_EQ(items, (QStringList{"Select folder...", "Select playlist..."}))
        << "no single file as the hook source";
    items.clear();
    ASSERT_TRUE(pick(F->btFStart, "", &items));
    EXPECT_EQ(items, (QStringList{"Select folder...", "Select playlist...", "Select file..."}));

    F->edStart->setText("/m/jingles/start.wav");
    answer = "/m/jingles/other.wav";
    ASSERT_TRUE(pick(F->btFStart, "mSelectFile"));
    EXPECT_EQ(F->edStart->text(), "/m/jingles/other.wav");
    F->edEnd->setText("/m/lists/end.m3u");
    answer = "";
    ASSERT_TRUE(pick(F->btFEnd, "mSelectFile"));
    EXPECT_EQ(F->edEnd->text(), "/m/lists/end.m3u") << "cancelled: the text stays";
    answer = "/m/lists/new.m3u8";
    ASSERT_TRUE(pick(F->btFEnd, "mSelectPlaylist"));
    EXPECT_EQ(F->edEnd->text(), "/m/lists/new.m3u8");
    answer = "/m/hooks";
    ASSERT_TRUE(pick(F->btFTrans, "mSelectFolder"));
    EXPECT_EQ(F->edTransition->text(), "/m/hooks");
    answer = "/m/hooklist.m3u";
    ASSERT_TRUE(pick(F->btFSrc, "mSelectPlaylist"));
    EXPECT_EQ(F->edTrackFolder->text(), "/m/hooklist.m3u");
    // One entry for each of the five picks that chose something, in order; the two that only
    // listed the menus add none. The filter has a bar of its own, so an entry reads folder, file
    // name, then a filter in two parts. For "/m/jingles/start.wav" the folder is "/m/jingles" and
    // the name "start.wav".
    EXPECT_EQ(asked, (QStringList{
                         "/m/jingles|start.wav|Audio|*.wav;*.mp3", // a file: its name preselected
                         "/m/lists||Audio|*.wav;*.mp3",            // a playlist: only its folder
                         "/m/lists|end.m3u|Playlist|*.m3u;*.m3u8", // a playlist for a playlist
                         "folder ",                                // the empty transition
                         "||Playlist|*.m3u;*.m3u8",                // nothing typed yet
                     }));
}

// ---------------------------------------------------------------- presets

TEST_F(TeaserEditor_, PresetsSavedLoadedAndDeleted) {
    const QString folder = Dir.path() + "/Presets/Teasers/";
    EXPECT_EQ(Captions(F->mLoad), QStringList{"(no presets) [off]"}) << "a missing folder counts as empty";
    EXPECT_EQ(Captions(F->mDelete), QStringList{"(no presets) [off]"});

    QString name = "Morning & more";
    // The lambda reads name by reference, so assigning name later decides what the next SavePreset
    // writes.
    F->AskPresetName = [&](QString& n) {
        n = name;
        return true;
    };
    F->SetTeaserString("TEASER=/s.wav|/t.wav|/e.wav|F|5|/hooks|3|R|-4000");
    const QString saved = F->GetTeaserString();
    // Nothing in this test has created the folder, so saving must do that as well. It must also
    // rebuild both menus, because the checks below do not call BuildPresetMenus.
    F->SavePreset();
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    QFile file(folder + "Morning & more.prs");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "\xEF\xBB\xBF" + saved.toUtf8()) << "UTF-8 with a byte-order mark";
    file.close();
    EXPECT_EQ(Captions(F->mLoad), QStringList{"Morning && more"}) << "no accelerator";
    // With no icon text set, Qt derives it from the caption without its accelerator marks, which
    // turns "Morning && more" back into the real preset name.
    EXPECT_EQ(F->mLoad->actions().value(0)->iconText(), "Morning & more");

    // Overwritten without asking; another one; a preset written by hand
    // without a mark and with a line break.
    F->SavePreset();
    name = "Evening";
    F->SetTeaserString(kDefaults);
    F->SavePreset();
    {
        // The inner block closes the file before the menus are read, so its bytes are on disk by
        // then. \xC3\xA4 is a single non-ASCII letter in UTF-8, which shows that a file without
        // the mark is still read as UTF-8.
        QFile hand(folder + "Hand.prs");
        ASSERT_TRUE(hand.open(QIODevice::WriteOnly));
        hand.write("TEASER=/h\xC3\xA4.wav|||P|20||2|S|3000\r\n");
    }
    // Opening for writing creates the empty file, and the temporary closes it at the end of the
    // statement. Neither file may appear in the menus: one has another extension, the other has
    // nothing in front of it.
    QFile(folder + "notes.txt").open(QIODevice::WriteOnly);
    QFile(folder + ".prs").open(QIODevice::WriteOnly);
    // Files put there by hand do not pass through SavePreset, so the menus have to be rebuilt
    // explicitly. The entries come out sorted, and the indexes used below depend on that: 0 is
    // Evening, 1 is Hand, 2 is Morning.
    F->BuildPresetMenus();
    EXPECT_EQ(Captions(F->mLoad), (QStringList{"Evening", "Hand", "Morning && more"}));
    EXPECT_EQ(Captions(F->mDelete), Captions(F->mLoad));

    // Loading through the menu items.
    F->mLoad->actions()[2]->trigger();
    EXPECT_EQ(F->GetTeaserString(), saved);
    F->mLoad->actions()[1]->trigger();
    EXPECT_EQ(F->GetTeaserString(), QString::fromUtf8("TEASER=/h\xC3\xA4.wav|||P|20||2|S|3000"));

    // A preset that can no longer be read (gone since the menu was built):
    // the error box, and the fields stay.
    ASSERT_TRUE(QFile::copy(folder + "Evening.prs", Dir.path() + "/Evening.keep"));
    // The menus are deliberately not rebuilt after this, so entry 0 still names a file that is
    // gone. The copy set aside goes back afterwards, since the deletion step needs Evening again.
    ASSERT_TRUE(QFile::remove(folder + "Evening.prs"));
    const QString before = F->GetTeaserString();
    F->mLoad->actions()[0]->trigger();
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains("Evening.prs")) << Errors[0].toStdString();
    EXPECT_EQ(F->GetTeaserString(), before);
    Errors.clear();
    ASSERT_TRUE(QFile::rename(Dir.path() + "/Evening.keep", folder + "Evening.prs"));

    // Deleting without asking.
    F->mDelete->actions()[0]->trigger();
    EXPECT_FALSE(QFile::exists(folder + "Evening.prs"));
    EXPECT_EQ(Captions(F->mLoad), (QStringList{"Hand", "Morning && more"}));
    F->DeletePreset("Hand");
    F->DeletePreset("Morning & more");
    EXPECT_EQ(Captions(F->mLoad), QStringList{"(no presets) [off]"});
    EXPECT_TRUE(QFile::exists(folder + "notes.txt"));
    // A listing by QDir::Files leaves out dot files on Unix but not on Windows; with this one
    // removed, the last check finds only notes.txt on both.
    ASSERT_TRUE(QFile::remove(folder + ".prs"));
    // A preset gone meanwhile.
    F->DeletePreset("Hand");
    EXPECT_EQ(Errors, QStringList{"Unable to delete preset"});
    // Cancelling the name writes nothing.
    Errors.clear();
    F->AskPresetName = [](QString&) { return false; };
    F->SavePreset();
    EXPECT_TRUE(Errors.isEmpty());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"notes.txt"});
}

TEST_F(TeaserEditor_, PresetNamesThatLeaveTheFolderAreRefused) {
    const QString folder = Dir.path() + "/Presets/Teasers/";
    // The folder has to exist, or "../victim" could fail merely because the path leads through a
    // missing folder, and the name check would not be tested.
    ASSERT_TRUE(QDir().mkpath(folder));
    // Files outside the folder that a bad name would reach.
    const QString outside = Dir.path() + "/Presets/victim.prs";
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    QString name;
    F->AskPresetName = [&](QString& n) {
        n = name;
        return true;
    };
    // These cover going up with either slash, the bare dot names, a subfolder, an absolute path
    // and no name at all. "sub/x" would stay below the folder but is refused too, since a preset
    // is a single file directly in it.
    for (const char* bad : {"../victim", "..", ".", "sub/x", "..\\victim", "/tmp/x", ""}) {
        SCOPED_TRACE(bad);
        Errors.clear();
        name = bad;
        F->SavePreset();
        ASSERT_EQ(Errors.size(), 1);
        EXPECT_EQ(Errors[0], "Unable to save preset: Invalid preset name");
        Errors.clear();
        F->DeletePreset(bad);
        EXPECT_EQ(Errors, QStringList{"Unable to delete preset"});
        QString item, error;
        // Load is called directly because the menu offers only names found in the folder and could
        // never pass one of these.
        EXPECT_FALSE(F->Presets.Load(bad, item, error));
    }
    EXPECT_TRUE(QFile::exists(outside));
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "keep");
    // Hidden files are included so that a stray file whose name starts with a dot would be seen
    // too.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(QDir(Dir.path() + "/Presets").entryList(QDir::Files), QStringList{"victim.prs"});

    // A name the file system refuses fails with its own reason.
    Errors.clear();
    // It has no separator, so it passes the name check, but with ".prs" it is 304 characters long,
    // over the 255 that common file systems allow for one name. The reason comes from the system,
    // so only its presence after the prefix is checked.
    name = QString(300, u'x');
    F->SavePreset();
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].startsWith("Unable to save preset: ")) << Errors[0].toStdString();
    EXPECT_GT(Errors[0].size(), QString("Unable to save preset: ").size());
    // Names with dots that stay inside are fine.
    Errors.clear();
    // The file becomes "....prs", which counts as hidden on Unix, so the menu must list hidden
    // files too. For "a.b.prs" only the last extension may be cut off, leaving "a.b".
    name = "...";
    F->SavePreset();
    name = "a.b";
    F->SavePreset();
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    EXPECT_EQ(Captions(F->mLoad), (QStringList{"...", "a.b"}));
}

// ---------------------------------------------------------------- ShowTeaserEditor

TEST_F(TeaserEditor_, ShowTeaserEditorStartsAtTheLastItemAndStoresTheAnswer) {
    // Filled with a marker so that the empty title after OK, and later both empty strings after
    // Cancel, prove that the function writes them.
    QString text = "old", title = "old";
    // No item and no last one: the built-in defaults, confirmed.
    bool settingsShown = false;
    // The first lambda opens the dialog and returns only once it is closed; the second gets the
    // open dialog and must close it by a button. What is to be checked afterwards, such as
    // settingsShown, is copied out while the window is still visible.
    ASSERT_TRUE(
        AnswerModal<TTeaserFrm>([&] { EXPECT_TRUE(ShowTeaserEditor(text, title, "", 0, "x", nullptr)); },
                                [&](TTeaserFrm& d) {
                                    settingsShown = d.btSettings->isVisible();
                                    EXPECT_EQ(d.windowTitle(), "Teaser");
                                    d.btOK->click();
                                }));
    EXPECT_TRUE(settingsShown);
    EXPECT_EQ(text, kDefaults);
    EXPECT_EQ(title, "");
    EXPECT_EQ(Profile().TeaserLast(), kDefaults);

    // The last item opens the editor when none is given; bit 0 hides "Settings...".
    Profile().TeaserLast = "TEASER=a|b|c|F|5|/hooks|3|S|-7000";
    ASSERT_TRUE(
        AnswerModal<TTeaserFrm>([&] { EXPECT_TRUE(ShowTeaserEditor(text, title, "", 1, "", nullptr)); },
                                [&](TTeaserFrm& d) {
                                    settingsShown = d.btSettings->isVisible();
                                    EXPECT_EQ(d.uAutoHookLen->value(), 7);
                                    // Changing the count from 3 to 6 makes sure that the result is
                                    // read from the fields and is not the stored item handed back.
                                    d.uTrackCnt->setValue(6);
                                    d.btOK->click();
                                }));
    EXPECT_FALSE(settingsShown);
    EXPECT_EQ(text, "TEASER=a|b|c|F|5|/hooks|6|S|-7000");
    EXPECT_EQ(Profile().TeaserLast(), text);

    // A given item wins; Cancel empties the answers and keeps the last item.
    ASSERT_TRUE(AnswerModal<TTeaserFrm>(
        [&] { EXPECT_FALSE(ShowTeaserEditor(text, title, "TEASER=x|y|z|P|2||1|R|1000", 0, "", nullptr)); },
        [&](TTeaserFrm& d) {
            EXPECT_EQ(d.edStart->text(), "x");
            d.btCancel->click();
        }));
    EXPECT_EQ(text, "");
    EXPECT_EQ(title, "");
    // Still the item confirmed in the step before, not the "x|y|z" one that was opened and
    // cancelled.
    EXPECT_EQ(Profile().TeaserLast(), "TEASER=a|b|c|F|5|/hooks|6|S|-7000");
}

// ---------------------------------------------------------------- global settings

TEST(TeaserSettings, SecondsShownMillisecondsStoredRounded) {
    ScratchDataFolder();
    TPlayerIni& ini = PlayerIni();
    // A snapshot of the stored settings: the base of each row, the measure for the fields a row
    // leaves alone, and what is put back before the Cancel check.
    const TTeaserSettingsValues keep = [&] {
        TTeaserSettingsValues v;
        v.Load(ini);
        return v;
    }();
    // An untouched field must not write back its rounded display: 1234 ms shows as 1.2 but stays
    // 1234, not 1200. That holds only within the limits: 3000000 shows as 2000 seconds and is
    // stored as 2000000 even if untouched, and -50 becomes 0. A typed 5000 is cut to 2000 by the
    // field.
    const struct {
        const char* What;
        int Stored;   // ms before
        int Field;    // which field
        double Set;   // seconds set in the field; <0: untouched
        double Shown; // seconds shown at first
        int After;    // ms stored by OK
    } cases[] = {
        {"untouched stays", 1234, TTeaserSettingsValues::FadeIn, -1, 1.2, 1234},
        {"typed tenth", 400, TTeaserSettingsValues::FadeIn, 0.3, 0.4, 300},
        {"mix", 500, TTeaserSettingsValues::Mix, 2.5, 0.5, 2500},
        {"fade-out zero", 300, TTeaserSettingsValues::FadeOut, 0, 0.3, 0},
        {"shortest", 50000, TTeaserSettingsValues::Short, 45.7, 50, 45700},
        {"longest at its limit", 1200000, TTeaserSettingsValues::Long, 2000, 1200, 2000000},
        {"beyond the limit set", 1200000, TTeaserSettingsValues::Long, 5000, 1200, 2000000},
        {"stored beyond the limit", 3000000, TTeaserSettingsValues::Long, -1, 2000, 2000000},
        {"stored below zero", -50, TTeaserSettingsValues::FadeIn, -1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTeaserSettingsValues v = keep;
        // Only this one field differs from the snapshot, so the loop further down can demand that
        // the other fields come through OK unchanged.
        v.Ms[size_t(c.Field)] = c.Stored;
        v.Store(ini);
        bool shownRight = false;
        ASSERT_TRUE(AnswerModal<TTeaserSettingsFrm>(
            [&] { EXPECT_TRUE(ShowTeaserSettings(nullptr)); },
            [&](TTeaserSettingsFrm& d) {
                // c.Field indexes both this array and Ms, so the order here must follow the field
                // constants.
                QDoubleSpinBox* s[] = {d.uFadeIn, d.uMix, d.uFadeOut, d.uShort, d.uLong};
                // An exact comparison works because the spin box rounds its value to its one
                // decimal, giving the same double as the literal in the table.
                shownRight = s[c.Field]->value() == c.Shown;
                EXPECT_EQ(s[c.Field]->decimals(), 1);
                EXPECT_TRUE(s[c.Field]->text().endsWith("sec"));
                // Zero is a real entry, as in the fade-out row; only a negative number means that
                // the field is left alone.
                if (c.Set >= 0) s[c.Field]->setValue(c.Set);
                d.chExcludeFT->setChecked(true);
                d.btOK->click();
            }));
        EXPECT_TRUE(shownRight);
        TTeaserSettingsValues after;
        after.Load(ini);
        EXPECT_EQ(after.Ms[size_t(c.Field)], c.After);
        EXPECT_TRUE(after.ExcludeFileTypes);
        for (int i = 0; i < TTeaserSettingsValues::Count; ++i)
            if (i != c.Field) EXPECT_EQ(after.Ms[size_t(i)], keep.Ms[size_t(i)]) << i;
        ini.VOExFileTypes = false;
    }
    // Cancel changes nothing.
    keep.Store(ini);
    ASSERT_TRUE(AnswerModal<TTeaserSettingsFrm>([&] { EXPECT_FALSE(ShowTeaserSettings(nullptr)); },
                                                [&](TTeaserSettingsFrm& d) {
                                                    d.uMix->setValue(9);
                                                    d.chExcludeFT->setChecked(true);
                                                    d.btCancel->click();
                                                }));
    TTeaserSettingsValues after;
    after.Load(ini);
    // Neither the 9 seconds nor the tick may reach the settings, so both the milliseconds and the
    // flag are compared.
    EXPECT_EQ(after.Ms, keep.Ms);
    EXPECT_FALSE(after.ExcludeFileTypes);
    // The editor's "Settings..." opens this dialog.
    TTeaserFrm editor;
    EXPECT_TRUE(AnswerModal<TTeaserSettingsFrm>([&] { editor.btSettings->click(); },
                                                [](TTeaserSettingsFrm& d) { d.btCancel->click(); }));
}

// ---------------------------------------------------------------- screenshots

// The teaser editor (frm_teaser) with a folder source and its preset menu filled.
// Screenshot of frm_teaser.
TEST_F(TeaserEditor_, Screenshot) {
    // The two literals join into one item. Its -6000 shows an unticked hook with 6 seconds in a
    // greyed field, and type F enables the folder edit with its playlist path.
    F->SetTeaserString("TEASER=/station/jingles/teaser-start.wav|/station/jingles/whoosh|"
                       "/station/jingles/teaser-end.wav|F|10|/music/hot-rotation.m3u8|5|S|-6000");
    F->show();
    SaveScreenshot(F->grab().toImage(), QStringLiteral("TeaserFrm"));
}

// The global teaser settings (frm_teasersettings).
// Screenshot of frm_teasersettings.
TEST(TeaserSettings, Screenshot) {
    ScratchDataFolder();
    TTeaserSettingsFrm d;
    TTeaserSettingsValues v;
    v.Load(PlayerIni());
    // The dialog is built directly instead of through ShowTeaserSettings, so the stored values
    // have to be loaded and handed to it here before the picture is taken.
    d.SetValues(v);
    d.show();
    SaveScreenshot(d.grab().toImage(), QStringLiteral("TeaserSettingsFrm"));
}

} // namespace
