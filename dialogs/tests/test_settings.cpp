// The settings dialog: every control bound to a key of fitting kind, a
// change through keys and clicks on every control survives OK, the files
// and a new dialog; Cancel changes nothing; the conversions, the tree, the
// start verbs, the autostart entry and the restart offer.
#include "dialogs/frm_settings_rows.h"
#include "dialogs/ov_settingsfiles.h"
#include "foundation/ov_settypes.h"
#include "settings_fixture.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/TBar.h"
#include "toolkit/kx_compstream.h"
#include "toolkit/kx_settings.h"

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTreeWidget>

#include <algorithm>
#include <cmath>

using namespace kx;
using namespace settingstest;

namespace {

// Finds the page by the row's name, going through every page's rows in table order; the first
// match wins. A row that no page lists yields an empty string, which Change() would then hand on
// to SettingsNodeOfPage().
QString PageOfRow(const TBindRow& row) {
    for (const TSettingsPageRows& p : SettingsPageRows())
        for (const TBindRow& r : p.Rows)
            if (r.Name == row.Name) return p.Page;
    return {};
}

// Turns whatever a row is bound to into one comparable string, so a control can be checked before
// a change, after it and in another dialog. A combo gives its index, which does not depend on the
// language; a double spin box gives its displayed text, so values are compared as rounded for
// display.
QString State(const TBoundRow& b) {
    QWidget* w = b.Widget;
    if (auto* c = qobject_cast<QCheckBox*>(w)) return c->isChecked() ? "1" : "0";
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return m->toPlainText();
    if (auto* s = qobject_cast<QSpinBox*>(w)) return QString::number(s->value());
    if (auto* s = qobject_cast<QDoubleSpinBox*>(w)) return s->text();
    if (auto* s = qobject_cast<QSlider*>(w)) return QString::number(s->value());
    if (auto* c = qobject_cast<QComboBox*>(w)) return QString::number(c->currentIndex());
    // What is left is a container of radio buttons: one digit per button in RadioNames order. With
    // three buttons, "100" means the first is chosen and "000" that none is.
    QString r;
    for (const QString& n : b.Row->RadioNames)
        r += w->findChild<QRadioButton*>(n)->isChecked() ? "1" : "0";
    return r;
}

// Changes a control as the operator would; false when it cannot change
// (a list of one entry).
bool Change(TfrmSettings& d, const TBoundRow& b) {
    // Selecting the row's tree node brings its page to the front. Without that the control would
    // stay hidden and the on-demand buttons below could not be told apart by visibility. The
    // dialog must already be shown by the caller.
    const int node = SettingsNodeOfPage(PageOfRow(*b.Row));
    QTreeWidgetItemIterator it(d.Tree());
    for (; *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == node) d.Tree()->setCurrentItem(*it);
    QWidget* w = b.Widget;
    // isVisible() is also false when a parent is hidden, so after the page switch this catches a
    // control whose panel is still closed.
    if (!w->isVisible()) {
        // On a panel shown on demand: its button shows it.
        for (const char* btn : {"Button7", "btBrAdvanced"})
            if (w->parentWidget() && !w->parentWidget()->isVisible()) {
                auto* b2 = d.findChild<QPushButton*>(QLatin1String(btn));
                // Only a button visible on the current page is clicked. The parent's visibility is
                // tested again for each button, so once the first click has opened the panel the
                // second button is left alone.
                if (b2 && b2->isVisible()) QTest::mouseClick(b2, Qt::LeftButton);
            }
    }
    if (auto* c = qobject_cast<QCheckBox*>(w)) {
        // The click goes near the left edge, onto the check mark. A box stretched wider than its
        // caption does not react in the empty space to the right, where a click at the centre
        // could land.
        QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(4, c->height() / 2));
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        QTest::keyClick(e, Qt::Key_End);
        QTest::keyClicks(e, "z");
    } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
        // Ctrl+End goes to the end of the whole document; plain End would stop at the end of the
        // current line.
        QTest::keyClick(m, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(m, "z");
    } else if (auto* s = qobject_cast<QSpinBox*>(w)) {
        // One step up, or one down when already at the maximum: 5 becomes 6, while 100 in a range
        // ending at 100 becomes 99. Either way the value differs from the old one and stays in
        // range.
        const int target = s->value() < s->maximum() ? s->value() + 1 : s->value() - 1;
        // With the old number selected the typed digits replace it; otherwise they would be
        // inserted beside it.
        s->selectAll();
        QTest::keyClicks(s, QString::number(target));
    } else if (auto* s = qobject_cast<QDoubleSpinBox*>(w)) {
        // Aims at a third of the range, or at the middle if a third lies within 0.5 of the present
        // value. In a range of 0 to 10 the target is 3.33; from a present value of 3 that is too
        // near, so 5 is typed instead.
        double target = s->minimum() + (s->maximum() - s->minimum()) / 3;
        if (std::abs(target - s->value()) < 0.5) target = s->minimum() + (s->maximum() - s->minimum()) / 2;
        s->selectAll();
        // The number is written in the spin box's own locale and decimals, because the box parses
        // typed text by that locale: a point where it expects a comma would not be read as the
        // fraction.
        QTest::keyClicks(s, s->locale().toString(target, 'f', s->decimals()));
    } else if (auto* s = qobject_cast<QSlider*>(w)) {
        // Right raises the slider by a step; at its maximum that would do nothing, so Left is used
        // there.
        QTest::keyClick(s, s->value() < s->maximum() ? Qt::Key_Right : Qt::Key_Left);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        if (c->count() < 2) return false;
        // Down moves to the next entry, and from the last entry Up moves back one. With at least
        // two entries one of the two keys changes the index.
        QTest::keyClick(c, c->currentIndex() + 1 < c->count() ? Qt::Key_Down : Qt::Key_Up);
    } else {
        for (const QString& n : b.Row->RadioNames) {
            auto* r = w->findChild<QRadioButton*>(n);
            // Clicks the first button that is not chosen and stops: "100" becomes "010", and "010"
            // becomes "100". Without the break the loop would go on clicking the remaining
            // buttons.
            if (!r->isChecked()) {
                QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(4, r->height() / 2));
                break;
            }
        }
    }
    return true;
}

// The whole object in its text form, so a single comparison covers all the properties that are
// written out.
QByteArray Text(const TKxComponent& c) {
    return EncodeText(WriteComponent(c));
}

} // namespace

// ---------------------------------------------------------------- coverage

TEST_F(SettingsFixture, EveryInputIsBoundToAKeyOfFittingKindOrListed) {
    auto d = Open(); // resolving throws on a missing key, control or kind
    // Inputs outside the settings objects, with their reason.
    const QStringList outside = {
        "cbAutostart",  // the desktop's autostart entry
        "cbStartPlay",  // autoexec.ini
        "cbResumePlay", // autoexec.ini and the shell's resume switch
        "chJinMixer",   // the jingles output's record (the device groups)
        "chCartMixer",  // the cart wall output's record
    };
    QSet<QWidget*> bound;
    // A bound group of radio buttons appears in the binding as its container, so the buttons
    // inside are added too; otherwise each would be reported as unbound below.
    for (const TBoundRow& b : d->Binding().Rows()) {
        bound << b.Widget;
        for (auto* r : b.Widget->findChildren<QRadioButton*>())
            bound << r;
    }
    int inputs = 0;
    for (QWidget* w : d->findChildren<QWidget*>()) {
        const bool input = qobject_cast<QCheckBox*>(w) || qobject_cast<QLineEdit*>(w) ||
                           qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                           qobject_cast<QSlider*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QRadioButton*>(w);
        // Names starting with "qt_" belong to the inner widgets Qt builds for its own controls,
        // not to inputs of the dialog.
        if (!input || w->objectName().startsWith("qt_")) continue;
        // the edit inside a spin box or combo belongs to it
        if (qobject_cast<QLineEdit*>(w) && (qobject_cast<QAbstractSpinBox*>(w->parentWidget()) ||
                                            qobject_cast<QComboBox*>(w->parentWidget())))
            continue;
        // Pages with behaviour of their own (track categories, outputs and
        // requests, styles) bind their controls themselves.
        bool ownPage = false;
        // Climbs from the control through all its parents, so a control nested at any depth in
        // such a page is recognised.
        for (QWidget* p = w; p && !ownPage; p = p->parentWidget())
            ownPage = dynamic_cast<TSettingsPageFr*>(p) != nullptr;
        if (ownPage) continue;
        ++inputs;
        EXPECT_TRUE(bound.contains(w) || outside.contains(w->objectName())) << w->objectName().toStdString();
    }
    // Guards the loop above: if the search or the filters let nearly nothing through, its
    // expectations would pass without having checked much.
    EXPECT_GT(inputs, 150);
    // An exact count, so adding or removing a bound row has to be matched here.
    EXPECT_EQ(d->Binding().Rows().size(), size_t(154));
}

// ---------------------------------------------------------------- round trip

TEST_F(SettingsFixture, EveryControlChangedByKeysSurvivesOkTheFilesAndANewDialog) {
    auto d = Open();
    d->show();
    QHash<QString, QString> before, after;
    // All states are taken before the first change, because changing one control may affect
    // another.
    for (const TBoundRow& b : d->Binding().Rows())
        before[b.Row->Name] = State(b);
    QStringList unchanged;
    // The export switch last: unticking it disables the export controls.
    std::vector<TBoundRow> order = d->Binding().Rows();
    // The predicate is true for every row but the export switch, so that one moves to the end
    // while the others keep their table order.
    std::stable_partition(order.begin(), order.end(), [](const TBoundRow& b) { return b.Row->Name != "chExportTitle"; });
    for (const TBoundRow& b : order) {
        // A control that cannot change gets no entry in `after` and is therefore left out of the
        // comparison at the end.
        if (!Change(*d, b)) continue;
        // The state is noted right after the control's own change. If a later change altered this
        // control again, the comparison with the new dialog would fail on it.
        after[b.Row->Name] = State(b);
        if (after[b.Row->Name] == before[b.Row->Name]) unchanged << b.Row->Name;
    }
    EXPECT_TRUE(unchanged.isEmpty()) << unchanged.join(' ').toStdString();
    ASSERT_TRUE(d->ApplyOk());
    // The profile is saved as the window's settings command saves it.
    const QString profile = Data("Profile/test.prf");
    // Saving needs the Profile folder to exist, so it is made first.
    QDir().mkpath(QFileInfo(profile).path());
    ASSERT_TRUE(SaveSettingsFile(Profile(), profile, QLatin1String("profile"), false));
    d.reset();

    // Fresh objects read the files.
    PlayerIni().Assign(TPlayerIni());
    SystemIni().Assign(TSystemIni());
    Profile().Assign(TProfileStd());
    // The result File also tells that the main file itself was readable and no backup had to stand
    // in for it.
    EXPECT_EQ(ReadSettingsFile(PlayerIni(), Data("player.ini")), TSettingsSource::File);
    EXPECT_EQ(ReadSettingsFile(SystemIni(), Data("system.ini")), TSettingsSource::File);
    EXPECT_EQ(ReadSettingsFile(Profile(), profile), TSettingsSource::File);
    auto again = Open();
    for (const TBoundRow& b : again->Binding().Rows())
        if (after.contains(b.Row->Name))
            EXPECT_EQ(State(b), after[b.Row->Name]) << b.Row->Name.toStdString();
}

TEST_F(SettingsFixture, CancelAfterChangingEveryControlWritesNothing) {
    PlayerIni().Threshold = 0; // the show-time clamp changes only the field
    // The texts are taken after Threshold is set and before the dialog opens, so anything that
    // loading, changing or cancelling writes into the objects shows up as a difference.
    const QByteArray p = Text(PlayerIni()), s = Text(SystemIni()), f = Text(Profile());
    auto d = Open();
    d->show();
    // The result of Change() does not matter here: a control that could not change has nothing to
    // be undone.
    for (const TBoundRow& b : d->Binding().Rows())
        Change(*d, b);
    // Button3 is the way out without saving, as the Rejected result below confirms.
    QTest::mouseClick(d->findChild<QPushButton*>("Button3"), Qt::LeftButton);
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_EQ(Text(PlayerIni()), p);
    EXPECT_EQ(Text(SystemIni()), s);
    EXPECT_EQ(Text(Profile()), f);
    EXPECT_FALSE(QFile::exists(Data("player.ini")));
}

// ---------------------------------------------------------------- conversions

TEST_F(SettingsFixture, ConversionsOfTheTables) {
    // Values picked to expose the conversions: 7999 ms shows as 7 whole seconds, cut off and not
    // rounded to 8; -31 shows as "-Inf"; the zone "+2:30" ends up as "0"; and an alignment of -1
    // selects the outro button.
    Profile().FlashFinishingTrackMs = 7999;
    Profile().MuteLevel = -31;
    Profile().CPDelayStart = 0;
    Profile().MainWindowInfo = 2;
    PlayerIni().TimeZoneS = "+2:30";
    PlayerIni().VTAlign = -1;
    auto d = Open();
    auto spin = [&](const char* n) { return d->findChild<QSpinBox*>(n); };
    auto dspin = [&](const char* n) { return d->findChild<QDoubleSpinBox*>(n); };
    EXPECT_EQ(spin("uFlashFinishingTrack")->value(), 7);
    EXPECT_EQ(spin("mutelev")->text(), "-Inf");
    // The box shows a level, the key holds a factor: 10^(-35/20) = 0.0177827941, the number
    // expected again after OK.
    EXPECT_EQ(dspin("uThreshold")->text(), dspin("uThreshold")->locale().toString(-35.0, 'f', 1));
    EXPECT_EQ(d->findChild<QComboBox*>("cbTimeZone")->currentText(), "0");
    EXPECT_FALSE(d->findChild<QCheckBox*>("chShowWeather")->isChecked()); // 2 is not 1
    EXPECT_TRUE(d->findChild<QRadioButton*>("rbVTAlignOutro")->isChecked());

    // Seconds in the dialog, milliseconds in the profile: 2.5 is stored as 2500, 1.5 as 1500 and
    // 0.3 as 300.
    dspin("edMuteFade")->setValue(2.5);
    dspin("uOverlayFadeIn")->setValue(1.5);
    // The box already shows 7, so this changes nothing on screen, yet OK stores 7 * 1000 = 7000 in
    // place of 7999: the part below a second is lost.
    spin("uFlashFinishingTrack")->setValue(7);
    d->findChild<QCheckBox*>("chCPDelayStart")->setChecked(true);
    dspin("uCPPlFO")->setValue(0.3);
    d->findChild<QCheckBox*>("chShowWeather")->setChecked(true);
    d->findChild<QRadioButton*>("rbVTAlignIntro")->setChecked(true);
    // Set to something other than full volume, so the 1000 found after OK must have been stored by
    // OK.
    Profile().Volume = 500;
    d->findChild<QCheckBox*>("cbcvolume")->setChecked(false); // no volume control: full volume
    ASSERT_TRUE(d->ApplyOk());
    EXPECT_EQ(Profile().Volume, 1000);
    EXPECT_EQ(Profile().MuteFadeTime, 2500);
    EXPECT_EQ(Profile().OverlayFadeIn, 1500);
    EXPECT_EQ(Profile().FlashFinishingTrackMs, 7000);
    EXPECT_EQ(Profile().CPPlaylistFadeOut, 300);
    // This depends on the storing order: the fade-out has to reach the profile before the delay is
    // taken from it, or the delay would receive the previous fade-out.
    EXPECT_EQ(Profile().CPDelayStart, 300); // the fade-out just stored
    EXPECT_EQ(Profile().MainWindowInfo, 1);
    EXPECT_EQ(PlayerIni().VTAlign, 1);
    EXPECT_EQ(PlayerIni().TimeZoneS(), "0");
    EXPECT_NEAR(PlayerIni().Threshold, 0.0177827941, 1e-9);
    // "-Inf" is stored back as the -31 it came from.
    EXPECT_EQ(Profile().MuteLevel, -31);
    EXPECT_EQ(PlayerIni().RelayMaxWaitSong, 180000); // the default survives an untouched OK
}

TEST_F(SettingsFixture, StoredValuesOutsideTheirRangesShowTheDefaultOrTheNearestEnd) {
    // Shown is in the notation of State(): an index for a combo, the number for a spin box, one
    // digit per button for a radio group.
    struct Case {
        const char* Control;
        std::function<void()> Store;
        QString Shown;
    };
    // Numbers beyond a spin box's range go to the nearest end: 70000 shows as 65535 and a mute
    // level of 5 as -1. An index that a list does not have shows the default entry.
    const std::vector<Case> cases = {
        {"chResampleQuality", [] { PlayerIni().ResampleQuality = 9; }, "1"},   // the default entry
        {"cbClose", [] { Profile().CloseBtn = -1; }, "1"},
        {"gbQAction", [] { Profile().QAction = 99; }, "100"},                 // RadioButton1
        {"mutelev", [] { Profile().MuteLevel = 5; }, "-1"},
        {"uRemotePort", [] { PlayerIni().RemotePort = 70000; }, "65535"},
        {"gbDTMFSource", [] { PlayerIni().DTMFSource = 7; }, "000"},           // none; OK keeps 7
        {"cbAddInfoStorage", [] { SystemIni().AdditionalInfoStorage = TAddInfoStorageType::aiNotSet; }, "0"},
    };
    // All the values are stored before the dialog opens, since it takes them over while loading.
    for (const Case& c : cases)
        c.Store();
    auto d = Open();
    for (const Case& c : cases)
        EXPECT_EQ(State(*d->Binding().Find(c.Control)), c.Shown) << c.Control;
    ASSERT_TRUE(d->ApplyOk());
    // OK writes the corrected value over the bad one: quality 9 becomes 1 and port 70000 becomes
    // 65535. The radio group without a choice has nothing to write, so 7 stays.
    EXPECT_EQ(PlayerIni().ResampleQuality, 1);
    EXPECT_EQ(Profile().QAction, 1);
    EXPECT_EQ(PlayerIni().RemotePort, 65535);
    EXPECT_EQ(PlayerIni().DTMFSource, 7);
    EXPECT_EQ(SystemIni().AdditionalInfoStorage(), TAddInfoStorageType::aiAPE);
}

// Hostile values in player.ini: each is dropped on reading with nothing
// else lost, the dialog shows the key's default and OK writes a sound
// value. A damaged file whose backup is sound: the dialog shows the
// backup's values and OK writes a sound file.
TEST_F(SettingsFixture, HostileStoredValuesShowTheDefaultAndOkWritesASoundValue) {
    const QString ini = Data("player.ini");
    // Reads one key's value out of the written text; a key that is not there gives an empty
    // string. Multiline matching lets ^ and $ work on each line, and carriage returns are removed
    // first so that none can end up in the value.
    auto line = [](const QByteArray& text, const char* key) {
        const QRegularExpression re(QStringLiteral("^  %1 = (.*)$").arg(QLatin1String(key)),
                                    QRegularExpression::MultilineOption);
        return re.match(QString::fromUtf8(text).remove(u'\r')).captured(1);
    };
    PlayerIni().RemoteEnable = true; // a neighbour that stays
    // A real file is saved first and then edited, so apart from the three replaced lines it is
    // exactly what the program writes.
    ASSERT_TRUE(SaveSettingsFile(PlayerIni(), ini, QLatin1String("player.ini"), false));
    QString text = QString::fromUtf8(test::ReadAll(ini));
    // Each case breaks a different kind of key: a string where a number belongs, a boolean where a
    // floating-point value belongs, and an enumeration name that does not exist. Check looks at
    // the object, Shown at the dialog.
    const struct {
        const char* Key;
        const char* Stored;
        const char* Control;
        QString Shown;
        std::function<void()> Check;
    } cases[] = {
        {"RemotePort", "'x'", "uRemotePort", "9000", [] { EXPECT_EQ(PlayerIni().RemotePort, 9000); }},
        {"Threshold", "True", "uThreshold", QLocale().toString(-35.0, 'f', 1),
         [] { EXPECT_NEAR(PlayerIni().Threshold, 0.0177827941, 1e-9); }},
        {"NowPlayingVis", "visBogus", "cbNPVis", "2",
         [] { EXPECT_EQ(PlayerIni().NowPlayingVis(), TNPVisMode::visSpectrum); }},
    };
    for (const auto& c : cases) {
        const QRegularExpression re(QStringLiteral("(?m)^  %1 = .*$").arg(QLatin1String(c.Key)));
        // Without a matching line the replacement would silently do nothing, and the case would
        // then pass on an undamaged key.
        ASSERT_TRUE(re.match(text).hasMatch()) << c.Key;
        text.replace(re, QStringLiteral("  %1 = %2").arg(QLatin1String(c.Key), QLatin1String(c.Stored)));
    }
    test::WriteAll(ini, text.toUtf8());
    // With the backup gone, nothing dropped on reading can be filled in from there.
    QFile::remove(ini + ".bak");
    PlayerIni().Assign(TPlayerIni());
    ASSERT_EQ(ReadSettingsFile(PlayerIni(), ini), TSettingsSource::File);
    EXPECT_TRUE(PlayerIni().RemoteEnable());
    {
        // The block ends the dialog's life before the objects are reset and read again.
        auto d = Open();
        for (const auto& c : cases)
            EXPECT_EQ(State(*d->Binding().Find(c.Control)), c.Shown) << c.Control;
        ASSERT_TRUE(d->ApplyOk());
    }
    const QByteArray written = test::ReadAll(ini);
    for (const auto& c : cases) {
        EXPECT_NE(line(written, c.Key), QLatin1String(c.Stored)) << c.Key;
        c.Check();
    }
    EXPECT_EQ(line(written, "RemotePort"), "9000");
    EXPECT_EQ(line(written, "NowPlayingVis"), "visSpectrum");
    EXPECT_EQ(line(written, "RemoteEnable"), "True");
    PlayerIni().Assign(TPlayerIni());
    ASSERT_EQ(ReadSettingsFile(PlayerIni(), ini), TSettingsSource::File);
    EXPECT_NEAR(PlayerIni().Threshold, 0.0177827941, 1e-9);

    // Damaged, with a sound backup.
    PlayerIni().RemotePort = 9123;
    ASSERT_TRUE(SaveSettingsFile(PlayerIni(), ini, QLatin1String("player.ini"), false));
    // The main file alone is overwritten with a broken object. The 9123 expected below shows that
    // the save just before left a backup with the new value.
    test::WriteAll(ini, QByteArray("object TPlayerIni\n  RemotePort = \x01\xff{{"));
    PlayerIni().Assign(TPlayerIni());
    ASSERT_EQ(ReadSettingsFile(PlayerIni(), ini), TSettingsSource::Backup);
    {
        auto d = Open();
        EXPECT_EQ(State(*d->Binding().Find("uRemotePort")), "9123");
        ASSERT_TRUE(d->ApplyOk());
    }
    PlayerIni().Assign(TPlayerIni());
    // File instead of Backup: the OK above has replaced the broken main file with a readable one.
    ASSERT_EQ(ReadSettingsFile(PlayerIni(), ini), TSettingsSource::File);
    EXPECT_EQ(PlayerIni().RemotePort, 9123);
    EXPECT_TRUE(PlayerIni().RemoteEnable());
}

// ---------------------------------------------------------------- tree

TEST_F(SettingsFixture, ItemSelOpensItsNodeAndHeading) {
    // ItemSel is not a position in the tree: 5 opens Recording, which is the fourth top-level
    // item. Numbers without a node of their own, here -1 and 18, fall back to General.
    struct Case {
        int ItemSel;
        const char* Page;
        const char* Heading;
    };
    const Case cases[] = {{7, "ts05", "View - Style"},       {-1, "t00_Gen", "General"},
                          {18, "t00_Gen", "General"},         {5, "ts04", "Recording"},
                          {10, "ts08", "Broadcast - Metadata"}, {3, "t02_Playback", "Playback - Misc"},
                          {16, "ts15", "Scheduler"}};
    for (const Case& c : cases) {
        // Each case needs a new dialog, because the selection is passed in when it opens.
        auto d = Open(c.ItemSel);
        auto* stack = d->findChild<QStackedWidget*>("pcSettings");
        EXPECT_EQ(stack->currentWidget()->objectName(), c.Page) << c.ItemSel;
        EXPECT_EQ(d->Heading(), c.Heading) << c.ItemSel;
    }
    auto d = Open(7);
    // The heading "View - Style" stands for two levels: the outer stack shows ts05, and inside it
    // the tab control has to be switched to TabSheet2 as well.
    EXPECT_EQ(d->findChild<QStackedWidget*>("KxPageControl1")->currentWidget()->objectName(), "TabSheet2");
    EXPECT_EQ(d->HelpTopic(), "view.htm");
    int nodes = 0;
    // The iterator visits child items too, so the 18 counts every node and not just the top level.
    for (QTreeWidgetItemIterator it(d->Tree()); *it; ++it)
        ++nodes;
    EXPECT_EQ(nodes, 18);
    // Combo entries come from the language file.
    EXPECT_EQ(d->findChild<QComboBox*>("cbClose")->itemText(1), "Closes the program");
}

TEST_F(SettingsFixture, TranslatedCaptionsNodesAndComboEntries) {
    QFile lang(GetLangFileName());
    ASSERT_TRUE(lang.open(QIODevice::WriteOnly | QIODevice::Truncate));
    lang.write("[Settings.Captions]\nLabel3='Suche in'\nlb006='Bettpegel:'\nGroupName0='Allgemein'\n"
               "GroupName4='Aufnahme'\nGroupName5='Ansicht'\nTabSheet2='Stil'\n"
               "[Settings.Other]\ncl1='Schliesst'\n");
    // Closing writes the buffered text to disk; the dialog opened next has to find it there.
    lang.close();
    auto d = Open(7);
    EXPECT_EQ(d->Heading(), "Ansicht - Stil");
    EXPECT_EQ(d->Tree()->topLevelItem(0)->text(0), "Allgemein");
    EXPECT_EQ(d->Tree()->topLevelItem(3)->text(0), "Aufnahme"); // GroupName3 belongs to no node
    EXPECT_EQ(d->Tree()->topLevelItem(12)->text(0), "Scheduler"); // the window's item, "&" removed
    auto* close = d->findChild<QComboBox*>("cbClose");
    EXPECT_EQ(close->itemText(0), "-");
    EXPECT_EQ(close->itemText(1), "Schliesst");
    // The written file has no text for this entry, so the English one remains.
    EXPECT_EQ(d->findChild<QComboBox*>("cbAddInfoStorage")->itemText(1), "Database (SQLite)");
    // The colon is added to a translation that lacks it, while "Bettpegel:" already ends in one
    // and does not get a second.
    EXPECT_EQ(d->findChild<QLabel*>("Label3")->text(), "Suche in:");
    EXPECT_EQ(d->findChild<TLBar*>("tbFTBedLevel")->Caption(), "Bettpegel:");
}

// ---------------------------------------------------------------- outside the objects

TEST_F(SettingsFixture, StartVerbsKeepTheOtherLinesAndTheirEncoding) {
    const QString file = Data("autoexec.ini");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QString text = "loadplaylist x.m3u\r\nstartplaylist\r\nvolume 50\r\nresumeplaylist\r\n";
        // FF FE is the byte order mark of little-endian UTF-16. The text follows as raw 16-bit
        // units, hence two bytes for each unit of its length.
        f.write("\xFF\xFE");
        f.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    }
    auto d = Open();
    EXPECT_TRUE(d->findChild<QCheckBox*>("cbStartPlay")->isChecked());
    EXPECT_TRUE(d->findChild<QCheckBox*>("cbResumePlay")->isChecked());
    ASSERT_TRUE(d->ApplyOk());
    const TAutoexecFile back = TAutoexecFile::Read(file);
    EXPECT_EQ(back.Encoding, TAutoexecFile::TEncoding::Utf16LE);
    // Both verbs were there and both boxes ticked, yet only resumeplaylist is kept: resuming takes
    // the place of a plain start. The lines that are not start verbs stay in their order.
    EXPECT_EQ(back.Lines, QStringList({"loadplaylist x.m3u", "volume 50", "resumeplaylist"}));
    EXPECT_TRUE(Host.Calls.contains("resume 1"));

    // Unreadable: treated as empty. Unwritable: said, and the rest is saved.
    if (::geteuid() != 0) {
        // Runs for ordinary users only, because root can read a file whatever its permission bits
        // say.
        QFile::setPermissions(file, {});
        auto d2 = Open();
        EXPECT_FALSE(d2->findChild<QCheckBox*>("cbResumePlay")->isChecked());
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    }
    QFile::remove(file);
    QDir().mkpath(file); // a folder in its place cannot be written as a file
    auto d3 = Open();
    d3->findChild<QCheckBox*>("cbStartPlay")->setChecked(true);
    // Earlier messages are dropped, so the count of one below belongs to this OK alone.
    Messages.clear();
    ASSERT_TRUE(d3->ApplyOk());
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_TRUE(Messages[0].startsWith("Error|Unable to save autoexec.ini: ")) << Messages[0].toStdString();
    EXPECT_TRUE(QFile::exists(Data("player.ini")));
}

TEST_F(SettingsFixture, AutostartEntryIsValidForAnOddProgramFolderAndGoesWhenUnticked) {
    // The space and the dollar sign are both characters that an Exec line accepts only inside
    // quotes, and the dollar sign needs escaping as well.
    const QString prog = Dir.filePath("my $station dir/player");
    const QString older = AutostartFolder() + "/old.desktop";
    // Opening a file for writing does not create its folder, so the folder comes first.
    QDir().mkpath(AutostartFolder());
    {
        QFile f(older);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("[Desktop Entry]\nType=Application\nName=old\nExec=" + DesktopExecQuote(prog) + "\n").toUtf8());
    }
    PlayerIni().StartupDelay = 15;
    auto d = Open();
    // Has to be set before OK, since the entry's Exec line is built from it.
    d->ProgramPath = prog;
    d->findChild<QCheckBox*>("cbAutostart")->setChecked(true);
    ASSERT_TRUE(d->ApplyOk());
    const QString entry = AutostartFile(UserIdentifier());
    ASSERT_TRUE(QFile::exists(entry));
    EXPECT_FALSE(QFile::exists(older)); // the older entry started the program directly
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Two layers of escaping meet here: quoting the argument turns $ into \$, and the entry's
    // string rules double the backslash, so the file holds \\$. The C++ literal needs four
    // backslashes for these two. The delay of 15 becomes an option after the closing quote.
    EXPECT_TRUE(f.readAll().contains("Exec=\"" + Dir.filePath("my \\\\$station dir/player").toUtf8() +
                                      "\" --delay=15"));
    const QString validate = QStandardPaths::findExecutable("desktop-file-validate");
    // On the build server a missing validator is an error; on a developer's machine this part is
    // simply left out.
    if (validate.isEmpty() && qEnvironmentVariableIsSet("CI")) FAIL() << "desktop-file-validate is missing";
    if (!validate.isEmpty()) {
        QProcess p;
        p.start(validate, {entry});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
    }
    // The new dialog has to find the box ticked from the entry on disk, and unticking it removes
    // that entry on OK.
    auto d2 = Open();
    EXPECT_TRUE(d2->findChild<QCheckBox*>("cbAutostart")->isChecked());
    d2->findChild<QCheckBox*>("cbAutostart")->setChecked(false);
    ASSERT_TRUE(d2->ApplyOk());
    EXPECT_FALSE(QFile::exists(entry));
}

TEST_F(SettingsFixture, RestartIsOfferedForAChangeThatNeedsItAndNeverForLoading) {
    auto d = Open();
    EXPECT_FALSE(d->NeedRestart); // loading alone
    d->show();
    auto* wd = d->findChild<QCheckBox*>("chWatchdog");
    QTest::mouseClick(wd, Qt::LeftButton, {}, QPoint(4, wd->height() / 2));
    QTest::mouseClick(wd, Qt::LeftButton, {}, QPoint(4, wd->height() / 2)); // back again: still asks
    // The prepared reply to the restart question. Declining stops the restart, but not the saving:
    // both files exist afterwards.
    Answer = QMessageBox::No;
    ASSERT_TRUE(d->ApplyOk());
    EXPECT_EQ(Messages.size(), 1);
    EXPECT_FALSE(Host.Calls.contains("restart"));
    EXPECT_TRUE(QFile::exists(Data("player.ini")));
    EXPECT_TRUE(QFile::exists(Data("system.ini")));

    auto d2 = Open();
    d2->show();
    // The pointer has to be looked up again, because the earlier one belongs to the first dialog.
    wd = d2->findChild<QCheckBox*>("chWatchdog");
    QTest::mouseClick(wd, Qt::LeftButton, {}, QPoint(4, wd->height() / 2));
    Answer = QMessageBox::Yes;
    Host.RestartFails = true;
    Messages.clear();
    Host.Calls.clear();
    ASSERT_TRUE(d2->ApplyOk());
    // The profile is saved directly before the restart, so the new process can start from the
    // current settings.
    EXPECT_EQ(Host.Calls.indexOf("saveprofile") + 1, Host.Calls.indexOf("restart"));
    // First the restart question, then the error about its failure. ApplyOk() still returns true,
    // as the settings themselves were saved.
    ASSERT_EQ(Messages.size(), 2);
    EXPECT_TRUE(Messages[1].startsWith("Error|Unable to restart Orvalis: "));
}

TEST_F(SettingsFixture, FlagsFollowTheOperatorsChanges) {
    auto d = Open();
    d->show();
    // The encoder source sits on this page, which must be in front for the combo to take the focus
    // and the key.
    d->Tree()->setCurrentItem(d->Tree()->topLevelItem(6)); // Broadcast
    auto* src = d->findChild<QComboBox*>("cbEncSrc");
    src->setFocus();
    QTest::keyClick(src, Qt::Key_Down);
    EXPECT_TRUE(d->EncoderSrcChanged);
    d->findChild<QLineEdit*>("edDTMFUrl")->setText("http://x/");
    EXPECT_TRUE(d->NeedReinitDtmf);
    d->findChild<QPlainTextEdit*>("edTitleFormat")->setPlainText("%title");
    // Three seconds reach the host as "dtmfdelay 3000", in milliseconds.
    d->findChild<QDoubleSpinBox*>("flDTMFDelay")->setValue(3);
    ASSERT_TRUE(d->ApplyOk());
    const TSettingsResult r = d->Result();
    // The two title formats have separate flags: editing the encoder's format must not report the
    // playlist's as changed.
    EXPECT_TRUE(r.EncoderTitleFormatChanged);
    EXPECT_FALSE(r.PlaylistTitleFormatChanged);
    EXPECT_TRUE(Host.Calls.contains("dtmfdelay 3000"));
    EXPECT_TRUE(Host.Calls.contains("taskbar 1"));
}

TEST_F(SettingsFixture, GeneratedPasswordIsShownOnceAndTheStoredOneNever) {
    PlayerIni().RemotePassword = "secret-one";
    auto d = Open(15);
    auto* edit = d->findChild<QLineEdit*>("edRemotePassword");
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    // The stored password must not turn up in any label, on whichever page; the masked edit is the
    // one place that holds it.
    for (QLabel* l : d->findChildren<QLabel*>())
        EXPECT_FALSE(l->text().contains("secret-one"));
    QTest::mouseClick(d->findChild<QPushButton*>("btRemoteGenerate"), Qt::LeftButton);
    const QString pass = d->findChild<QLabel*>("lbNewPassword")->text();
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{10}$").match(pass).hasMatch()) << pass.toStdString();
    ASSERT_TRUE(d->ApplyOk());
    // What the label showed is what gets stored, so the operator can rely on the password noted
    // down from it.
    EXPECT_EQ(PlayerIni().RemotePassword(), pass);
}

TEST_F(SettingsFixture, BlankCategoryIdentifierKeepsTheDialogOpenAndWritesNothing) {
    auto& types = *Profile().FileTypes;
    // Guarantees that index 4, which is blanked below, exists.
    while (types.Count() < 5)
        types.Add();
    // All the others get distinct identifiers, so the blank one is the sole reason for OK to
    // refuse.
    for (int i = 0; i < types.Count(); ++i)
        types.GetItem(i).Id = QStringLiteral("T%1").arg(i);
    types.GetItem(4).Id = "   "; // list row 2 (the list starts at the third category)
    auto d = Open(0);
    d->show();
    Messages.clear();
    QTest::mouseClick(d->findChild<QPushButton*>("Button1"), Qt::LeftButton);
    EXPECT_TRUE(d->isVisible());
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_EQ(Messages[0], "Error|File type identifier can not be empty.");
    // The refusal also leads the operator to the culprit: the dialog turns to the category page
    // and selects the row, which is index 4 less the two categories not listed.
    EXPECT_EQ(d->findChild<QStackedWidget*>("pcSettings")->currentWidget()->objectName(), "t01_FileType");
    auto* list = d->findChild<QListWidget*>("ListView1");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->row(list->selectedItems().first()), 2);
    // The check has to come before any writing, so neither file may exist after the refusal.
    EXPECT_FALSE(QFile::exists(Data("player.ini")));
    EXPECT_FALSE(QFile::exists(Data("system.ini")));
}

// The folders and files kept relative to the data folder show as this
// machine's full paths; OK keeps the stored form of an unchanged one and
// stores a path the operator typed as typed.
TEST_F(SettingsFixture, DataFolderPathsShowInFullAndKeepTheirStoredForm) {
    PlayerIni().sReportFolder = QStringLiteral("\\Report\\");
    PlayerIni().XMLExportFileName = QStringLiteral("\\nowplaying.txt");
    auto d = Open(0);
    d->show();
    QString data = kx::DataFolder();
    // Removes a trailing slash, so appending "/Report/" does not double it.
    if (data.endsWith(u'/')) data.chop(1);
    auto* report = d->findChild<QLineEdit*>("edSaveLogTo");
    auto* exportFile = d->findChild<QLineEdit*>("edExportFile");
    ASSERT_TRUE(report && exportFile);
    EXPECT_EQ(report->text(), data + "/Report/");
    EXPECT_EQ(exportFile->text(), data + "/nowplaying.txt");
    exportFile->setText(Dir.filePath("web/np.txt"));
    QTest::mouseClick(d->findChild<QPushButton*>("Button1"), Qt::LeftButton);
    // Although the edit showed the full path, the untouched folder keeps its short form, so it
    // still follows the data folder when that is moved.
    EXPECT_EQ(PlayerIni().sReportFolder(), "\\Report\\");
    EXPECT_EQ(PlayerIni().XMLExportFileName(), Dir.filePath("web/np.txt"));
}

// ---------------------------------------------------------------- pictures

// The screenshot of every page shows each control that frm_settings_rows binds.
TEST_F(SettingsFixture, ScreenshotOfEveryPage) {
    auto d = Open();
    d->show();
    int i = 0;
    // Walks the nodes in tree order, children included; the counter gives each picture its number,
    // padded to two digits from frm_settings_00 to frm_settings_17.
    for (QTreeWidgetItemIterator it(d->Tree()); *it; ++it, ++i) {
        d->Tree()->setCurrentItem(*it);
        test::SaveScreenshot(d->grab().toImage(), QStringLiteral("frm_settings_%1").arg(i, 2, 10, QLatin1Char('0')));
    }
    // Fails when a node is added or lost, in step with the count in the tree test.
    EXPECT_EQ(i, 18);
}
