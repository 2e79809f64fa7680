// The rules of the menus, outside programs, languages, printing and the
// event log without a window.
#include "foundation/BaseType.h"
#include "foundation/ov_macros.h"
#include "foundation/ov_services.h"
#include "mainwindow/fr_fileexplorer.h"
#include "mainwindow/ov_langmenu.h"
#include "mainwindow/ov_logpanel.h"
#include "mainwindow/ov_mainmenus.h"
#include "mainwindow/ov_outside.h"
#include "mainwindow/ov_print.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_listitems.h"
#include "toolkit/kx_safefile.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

namespace kx::test {
namespace {

// ---------------------------------------------------------------- crossfade editor

TEST(CrossfadeArguments, HeadAndGroupsAsTheEditorReadsThem) {
    // The value is padded with zeros to eight characters and a minus sign takes one of the eight,
    // so -2500 becomes "-0002500". The fixed width is what lets the checks below cut fields out by
    // position.
    EXPECT_EQ(FormatCrossfadeValue(0), "00000000");
    EXPECT_EQ(FormatCrossfadeValue(-1), "-0000001");
    EXPECT_EQ(FormatCrossfadeValue(12345678), "12345678");
    EXPECT_EQ(FormatCrossfadeValue(-2500), "-0002500");

    // Fade-in 0.5 s on, mix 3 s off, fade-out 1.2 s on, handle 1234.
    TCrossfadeDefaults general{0.5f, 3.0f, 1.2f, true, false, true};
    // The head is four fields of eight characters and a closing plus, 33 in all: 00000500 for the
    // fade-in, 00000000 for the mix, 00001200 for the fade-out and 00001234 for the handle. The
    // mix is switched off, so its 3 seconds are written as zero.
    EXPECT_EQ(CrossfadeHead(general, 1234), "00000500000000000000120000001234+");

    // Only some members are set here. The others come out as -0000001, the mark for an unset
    // value, which differs from a real zero.
    TCrossfadeRow row;
    row.CueIn = 1500;
    row.FadeOut = 250;
    row.Level = 0.8;
    row.Category = 0;
    // Six fields of eight make 48 characters: cue-in 1500 at offset 0, unset fade-in at 8,
    // fade-out 250 at 16, two unset fields at 24 and 32, and the level 0.8 as 80 at 40.
    EXPECT_EQ(CrossfadeGroup(row), "00001500-000000100000250-0000001-000000100000080");

    // A user category fills what the row leaves unset; single-precision
    // seconds are truncated (2.3 s is 2299 ms).
    TCrossfadeRow user = row;
    // With category 0 the fade-in and mix stayed unset; a category above it lets its own times
    // step in.
    user.Category = 2;
    user.CategoryFadeIn = 2.5f;
    // The nearest float to 2.3 is about 2.29999995, so the product with 1000 is just under 2300
    // and truncation gives 2299. Multiplying in single precision would round up to 2300 and break
    // the check below.
    user.CategoryMix = 2.3f;
    const QString g = CrossfadeGroup(user);
    EXPECT_EQ(g.mid(8, 8), "00002500");
    // The mix sits at offset 32, the fifth field of the group.
    EXPECT_EQ(g.mid(32, 8), "00002299");
    EXPECT_EQ(g.mid(16, 8), "00000250"); // a set value stays
}

// The command is a list: the program, one element per file, and last a single string holding the
// head and the groups. File names are elements of their own, so spaces, quotes and a dollar sign
// need no escaping.
TEST(CrossfadeArguments, TwoOrThreeFilesAndNothingWithoutASecondRow) {
    std::vector<TCrossfadeRow> rows(3);
    rows[0].FileName = "/m/a b.mp3";
    rows[1].FileName = "/m/\"q\".mp3";
    rows[2].FileName = "/m/$HOME.mp3";
    // The last argument allows a third file, but two rows still give only two: program, two names
    // and the argument string make four elements.
    const QStringList two = BlendloomCommand("/opt/", {}, 7, {rows[0], rows[1]}, true);
    ASSERT_EQ(two.size(), 4);
    EXPECT_EQ(two[0], "/opt/Blendloom");
    // The length is the 33-character head plus one 48-character group for each file, 129 for two
    // files and 177 for three.
    EXPECT_EQ(two[3].size(), 33 + 2 * 48);
    const QStringList three = BlendloomCommand("/opt/", {}, 7, rows, true);
    ASSERT_EQ(three.size(), 5);
    EXPECT_EQ(three[4], "/m/$HOME.mp3");
    EXPECT_EQ(three[3].size(), 33 + 3 * 48);
    // Three rows are offered, but without the flag the third is left out, so the size is again
    // four.
    EXPECT_EQ(BlendloomCommand("/opt/", {}, 7, rows, false).size(), 4);
    // A crossfade needs a following row; with one row the whole list is empty, without even the
    // program name.
    EXPECT_TRUE(BlendloomCommand("/opt/", {}, 7, {rows[0]}, false).isEmpty());
}

// ---------------------------------------------------------------- playlist pop-up menu

TEST(PlaylistMenu, EmptyListLastRowAndSpecialItems) {
    // A default input stands for a playlist with no row to act on.
    TPlaylistMenuInput none;
    TPlaylistMenuState s = PlaylistMenuState(none);
    EXPECT_FALSE(s.CuebenchEnabled || s.ConvertEnabled || s.PrelistenEnabled || s.BlendLoomEnabled ||
                 s.BlendLoom3Enabled || s.RowItemsEnabled || s.RatingTypeEnabled);
    EXPECT_FALSE(s.RemoveCustomCrossfadeVisible);
    EXPECT_TRUE(s.SetstarttimeVisible);

    // The numbers are the row's index, the row count and the number of selected rows. Index 4 of 5
    // is the last row, so nothing follows it to fade into.
    TPlaylistMenuInput last{true, "/m/a.mp3", 4, 5, 1, {}};
    s = PlaylistMenuState(last);
    EXPECT_FALSE(s.BlendLoomEnabled);
    EXPECT_FALSE(s.BlendLoom3Enabled);
    EXPECT_TRUE(s.CuebenchEnabled && s.PrelistenEnabled && s.RowItemsEnabled);
    TPlaylistMenuInput lastButOne = last;
    // Index 3 of 5 has one row after it: enough for the two-file editor, one short for the
    // three-file one.
    lastButOne.Index = 3;
    s = PlaylistMenuState(lastButOne);
    EXPECT_TRUE(s.BlendLoomEnabled);
    EXPECT_FALSE(s.BlendLoom3Enabled);

    // Index 0 of 5 has plenty of rows after it, so the position is not what disables the crossfade
    // item here. Prelisten stays available for a stream.
    TPlaylistMenuInput url{true, "http://radio.example/stream", 0, 5, 2, {}};
    s = PlaylistMenuState(url);
    EXPECT_FALSE(s.CuebenchEnabled);
    EXPECT_FALSE(s.ConvertEnabled);
    EXPECT_TRUE(s.PrelistenEnabled);
    EXPECT_FALSE(s.BlendLoomEnabled);
    EXPECT_TRUE(s.RemoveCustomCrossfadeVisible); // two rows selected

    TPlaylistMenuInput playing{true, "/m/list.m3u8", 0, 2, 1, {}};
    // Both flags are set together: the shown playlist is the one playing. That hides the start
    // time item, which the empty input above still shows.
    playing.ShownIsPlaying = playing.PlaylistPlaying = true;
    s = PlaylistMenuState(playing);
    EXPECT_TRUE(s.ExpandVisible);
    EXPECT_FALSE(s.SetstarttimeVisible);
}

// ---------------------------------------------------------------- update notice

TEST(UpdateNotice, LengthRuleAndNumericComparison) {
    const struct {
        const char *installed, *latest;
        bool due;
    } cases[] = {
        {"1.0.0.0", "2.10.0", false},   // six characters: never
        {"6.3.2.0", "6.3.2.1", true},   //
        {"9.0.0.0", "10.0.0.0", true},  // numbers, not text
        {"10.0.0.0", "9.0.0.0", false}, //
        {"6.3.2.1", "6.3.2.1", false},  //
        {"5.9.0.0", "5.10.0.0", true},  //
        {"10.9.0.0", "10.10.0.0", true}, // nine characters: usable too
        {"5.8.2.0", "2019-05-01", false}, // a date is no version
        {"5.8.2.0", "<html>5.9</html>", false},
        {"5.8.2.0", "5.9.0", false},     // three numbers
        {"5.8.2.0", "5.9.0.0.1", false}, // five numbers
    };
    // The pair is printed on failure because the loop would otherwise not show which case broke.
    for (const auto& c : cases)
        EXPECT_EQ(UpdateNoticeDue(c.installed, c.latest), c.due) << c.installed << " -> " << c.latest;
}

// ---------------------------------------------------------------- settings window

// Records every step of applying the settings.
class TRecordingPort : public ISettingsApplyPort {
public:
    // The steps are kept in call order, so tests can compare positions as well as presence.
    // Overrides with an empty body leave no entry and cannot disturb checks for neighbouring
    // steps.
    QStringList Steps;
    bool Right = true, Mic = false, Broadcast = false;
    // One entry per output; the size also serves as the output count. Output 0 starts with a
    // running encoder, the other two without.
    std::vector<bool> Running{true, false, false};
    QString Profile;
    // The style is read through the port, so a test can change it while the dialog is open and see
    // whether the change is noticed.
    int Style = 1;
    void Log(const QString& s) { Steps << s; }
    bool HasSettingsRight() override { return Right; }
    int PlaybackButtonStyle() override { return Style; }
    bool MicDown() override { return Mic; }
    // This is a toggle like the real button: it flips the state first and then logs the new one. A
    // caller that clicks without looking at MicDown would switch a silent microphone on.
    void ClickMic() override {
        Mic = !Mic;
        Log(Mic ? "mic on" : "mic off");
    }
    void InitInputs() override { Log("InitInputs"); }
    int DTMFSource() override { return 0; }
    void RestartDTMFChecker() override { Log("dtmf"); }
    void InitPrelistenOutput() override {}
    void ApplyResampleQuality() override {}
    void ApplyProxySettings() override {}
    void UpdateStatusDisplay() override {}
    void ApplyWindowColor() override {}
    void ApplyNowPlayingVis() override {}
    void ApplyVisThread() override {}
    void ApplyFilters() override {}
    void UpdateMicDisplay() override {}
    void SetBroadcastSource() override { Log("source"); }
    void EnterBroadcastLock() override { Log("lock"); }
    void LeaveBroadcastLock() override { Log("unlock"); }
    int OutputCount() override { return int(Running.size()); }
    void ReattachEncoderSource(int i) override { Log(QStringLiteral("reattach %1").arg(i)); }
    void StopReconnectTimers() override { Log("stop reconnect"); }
    bool BroadcastEnabled() override { return Broadcast; }
    // The index is not checked, so callers must stay below OutputCount.
    bool EncoderRunning(int i) override { return Running[size_t(i)]; }
    // Starting is only logged and Running is left as it was, so the state a test sets up holds for
    // the whole run.
    void StartEncoder(int i) override { Log(QStringLiteral("start %1").arg(i)); }
    void UpdateEncodersTitle() override {}
    void ApplyRemoteControl() override {}
    void SavePlayerIni() override { Log("save player"); }
    void SaveSystemIni() override { Log("save system"); }
    void UpdateInterfaceFromProfile() override {}
    QString CurrentProfileFile() override { return Profile; }
    void SaveProfile(const QString& f) override { Log("save profile " + f); }
    void UpdateTimeZoneOffset() override {}
    void UpdateDeviceButtons() override {}
    void ResetPlaylistTitles() override { Log("titles"); }
    void LoadButtonStyles() override { Log("button styles"); }
    void UpdateTabHeights() override {}
    void SetEncoderTitleUpdateTimer() override {}
};

// The stand-in of the settings dialog: gives the result it was told to.
class TStandInDialog : public ISettingsDialog {
public:
    TSettingsResult Result;
    // The value -1 means the dialog was never executed; Execute replaces it with the page it was
    // asked for.
    int OpenedOn = -1;
    std::function<void()> WhileOpen;
    TSettingsResult Execute(int itemSel) override {
        OpenedOn = itemSel;
        // The hook runs before the result is returned, so whatever it changes happens between the
        // opening and the applying of the settings.
        if (WhileOpen) WhileOpen();
        return Result;
    }
};

TEST(SettingsWindow, MicrophoneIsOffWhileTheInputsAreMadeAgain) {
    TRecordingPort port;
    TStandInDialog dlg;
    dlg.Result.Ok = true;
    dlg.Result.FInputChanged = true;
    port.Mic = true;
    OpenSettingsWindow(spRecording, dlg, port);
    EXPECT_EQ(dlg.OpenedOn, spRecording);
    // A missing step gives -1. The check that "mic off" is at 0 or later, followed by the two
    // strict comparisons, therefore proves that all three steps happened and in this order.
    const qsizetype off = port.Steps.indexOf("mic off"), init = port.Steps.indexOf("InitInputs"),
                    on = port.Steps.indexOf("mic on");
    ASSERT_GE(off, 0);
    EXPECT_LT(off, init);
    EXPECT_LT(init, on);
    EXPECT_TRUE(port.Mic);
    EXPECT_TRUE(port.Steps.contains("dtmf")); // the inputs changed and DTMF listens to one

    // A microphone that was off stays off.
    TRecordingPort off2;
    // The same dialog result is used, with the inputs still marked as changed, so the microphone's
    // state is the only difference from the first run.
    OpenSettingsWindow(spGeneral, dlg, off2);
    EXPECT_FALSE(off2.Steps.contains("mic on"));
    EXPECT_FALSE(off2.Mic);
}

TEST(SettingsWindow, BroadcastingStepsAndProfileSave) {
    TStandInDialog dlg;
    dlg.Result.Ok = true;
    TRecordingPort off;
    OpenSettingsWindow(spGeneral, dlg, off);
    EXPECT_TRUE(off.Steps.contains("stop reconnect"));
    // The trailing space keeps the search to encoder starts, which are logged as "start " and a
    // number.
    EXPECT_FALSE(off.Steps.join(',').contains("start "));
    EXPECT_FALSE(off.Steps.join(',').contains("save profile")); // no profile file: no save
    // Each entry into the lock must be matched by a leave; equal counts show that none is left
    // held.
    EXPECT_EQ(off.Steps.count("lock"), off.Steps.count("unlock"));

    TRecordingPort on;
    on.Broadcast = true;
    on.Profile = "/data/Profile/Evening.prf";
    OpenSettingsWindow(spGeneral, dlg, on);
    QStringList starts;
    for (const QString& s : on.Steps)
        if (s.startsWith("start ")) starts << s;
    // The port reports three outputs, and output 0 is already running, so only 1 and 2 are
    // started, in ascending order.
    EXPECT_EQ(starts, (QStringList{"start 1", "start 2"})); // only outputs without an encoder
    EXPECT_TRUE(on.Steps.contains("save profile /data/Profile/Evening.prf"));
    // The lock is held around the encoders and around the player settings.
    EXPECT_EQ(on.Steps.indexOf("lock") + 1, on.Steps.indexOf("stop reconnect"));
    // Saving the player settings comes directly after the last time the lock is taken, with no
    // logged step in between.
    EXPECT_EQ(on.Steps.indexOf("save player") - 1, on.Steps.lastIndexOf("lock"));
}

TEST(SettingsWindow, CancelRefusalAndButtonStyles) {
    TStandInDialog dlg;
    TRecordingPort cancelled;
    // The default result has Ok unset, as after Cancel, and then not a single step may be logged.
    EXPECT_FALSE(OpenSettingsWindow(spGeneral, dlg, cancelled).Ok);
    EXPECT_TRUE(cancelled.Steps.isEmpty());

    TRecordingPort refused;
    refused.Right = false;
    dlg.Result.Ok = true;
    // The cancelled run above has already stored a page here, so the mark must be put back to -1
    // for the next check to mean anything.
    dlg.OpenedOn = -1;
    OpenSettingsWindow(spGeneral, dlg, refused);
    EXPECT_EQ(dlg.OpenedOn, -1); // not opened
    EXPECT_TRUE(refused.Steps.isEmpty());

    TRecordingPort styled;
    dlg.Result.PlaylistTitleFormatChanged = true;
    // The style goes from 1 to 2 while the dialog is open. The button styles are reloaded because
    // the value after closing differs from the one before.
    dlg.WhileOpen = [&] { styled.Style = 2; };
    OpenSettingsWindow(spStyle, dlg, styled);
    EXPECT_TRUE(styled.Steps.contains("button styles"));
    EXPECT_TRUE(styled.Steps.contains("titles"));
}

// ---------------------------------------------------------------- jingles, devices, helpers

TEST(Jingles, MissingFileHidesTheButtonButNamesItInTheHint) {
    // Entry 0 belongs to no button: entry 1 feeds button 0, the empty entry 2 feeds button 1 and
    // entry 3 feeds button 2.
    QStringList jingles{"", "/j/one.mp3", "", "/j/gone.mp3"};
    TJinglePorts ports;
    ports.FileExists = [](const QString& f) { return f == "/j/one.mp3"; };
    ports.DisplayName = [](const QString& f) { return QFileInfo(f).completeBaseName(); };
    ports.DurationMs = [](const QString&) { return int64_t(65000); };
    const TJingleState s = CheckJingles(jingles, "Jingle: %s", ports);
    // There are nine buttons however short the list is; the four entries here do not limit them.
    ASSERT_EQ(s.Buttons.size(), 9u);
    EXPECT_TRUE(s.Buttons[0].ButtonVisible);
    // The 65000 ms show as 01:05, and only the button's hint carries the length; the menu item's
    // hint has the name alone.
    EXPECT_EQ(s.Buttons[0].ButtonHint, "Jingle: one (01:05)");
    EXPECT_EQ(s.Buttons[0].ItemHint, "Jingle: one");
    EXPECT_FALSE(s.Buttons[1].ButtonVisible);
    EXPECT_TRUE(s.Buttons[1].ButtonHint.isEmpty());
    EXPECT_FALSE(s.Buttons[2].ButtonVisible);
    EXPECT_FALSE(s.Buttons[2].ItemEnabled);
    EXPECT_EQ(s.Buttons[2].ItemHint, "Jingle: gone");
    // One playable jingle is enough for the separator; an empty list hides it.
    EXPECT_TRUE(s.SeparatorVisible);
    EXPECT_FALSE(CheckJingles({}, "%s", ports).SeparatorVisible);
}

TEST(MenuHelpers, DevicesArchiveZonesAndText) {
    // A negative first number hides the item whatever the second is. Otherwise one of the two must
    // be above zero, so {0, 0} is hidden while {0, 2} and {2, 0} are shown.
    EXPECT_FALSE(MonitorMuteVisible({-1, 3}));
    EXPECT_FALSE(MonitorMuteVisible({0, 0}));
    EXPECT_TRUE(MonitorMuteVisible({0, 2}));
    EXPECT_TRUE(MonitorMuteVisible({2, 0}));
    // Either of the two inputs is enough to show the item, and a first number of -1 does not
    // count.
    EXPECT_FALSE(LineInputItemVisible({-1, 0}, {-1, 0}));
    EXPECT_TRUE(LineInputItemVisible({-1, 0}, {1, 0}));
    EXPECT_EQ(StreamArchiveImage(true), 93);
    EXPECT_EQ(StreamArchiveImage(false), 92);
    // Zones 0 and 1 share item 1; from there on the item number equals the zone.
    EXPECT_EQ(WorkZoneItem(0), 1);
    EXPECT_EQ(WorkZoneItem(1), 1);
    EXPECT_EQ(WorkZoneItem(2), 2);
    EXPECT_EQ(WorkZoneItem(3), 3);
    // Doubled ampersands go too instead of becoming one, which leaves the two spaces that stood
    // around them.
    EXPECT_EQ(StripAmpersands("&File && more"), "File  more");
    // The given extensions keep their order and the four fixed ones are appended after them.
    EXPECT_EQ(ShellTreeExtensions({"mp3", "cmd"}),
              (QStringList{"mp3", "cmd", "m3u", "m3u8", "in", "desktop"}));
    const QStringList files{"a10.mp3", "a9.mp3"};
    // The arguments are indexes into the list. Digits compare as a number, so a10 comes after a9;
    // plain text order would give the opposite sign.
    EXPECT_GT(CompareListItemsNatural(files, 0, 1), 0);
}

// ---------------------------------------------------------------- languages

TEST(LanguageMenu, FoldersWithANameSortedByCaption) {
    QTemporaryDir dir;
    const QString lang = dir.path() + "/Lang/";
    auto make = [&](const QString& folder, const QByteArray& name) {
        QDir().mkpath(lang + folder);
        // A null array skips the file, while an empty string is not null and writes an empty one.
        // That separates the "xx" case from the "yy" case below.
        if (!name.isNull()) WriteAll(lang + folder + "/name", name);
    };
    // Only the first line becomes the caption, without its carriage return.
    make("en", "English\r\nsecond line");
    make("de", "Deutsch");
    make("pt-BR", "Português (Brasil)");
    make("xx", QByteArray());   // no name file
    make("yy", "");             // empty name
    make("z", "Single letter"); // too short a folder name
    // The current language is given in a different case from the folder "pt-BR" and must still be
    // found and checked.
    const std::vector<TLanguageItem> items = ListLanguages(lang, "PT-br");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].Caption, "Deutsch");
    EXPECT_EQ(items[1].Caption, "English");
    EXPECT_EQ(items[2].Caption, "Português (Brasil)");
    EXPECT_EQ(items[2].Folder, "pt-BR"); // the whole folder name
    EXPECT_TRUE(items[2].Checked);
    EXPECT_FALSE(items[0].Checked);
}

// ---------------------------------------------------------------- printing

TEST(PrintTemplate, MarkersRowsAndEscaping) {
    TPrintTemplate t;
    QString error;
    ASSERT_TRUE(
        SplitPrintTemplate("<h>\r\n<!--PLAYLISTITEMSTART--><tr>%index|%starttime|%title|%playcount|%len|"
                           "%seconds|%artist</tr><!--PLAYLISTITEMEND-->\r\n<f>",
                           t, error));
    std::vector<TPrintRow> rows(3);
    // The false flag makes the length count as unknown, so the 185000 ms given here must not reach
    // the page.
    rows[0] = {"12:00:00", "<script>alert(1)</script> & Co", "7", true, 185000};
    rows[1] = {"12:03:05", "Unread", "", false, 185000};
    rows[2] = {"*12:06", "Third", "x", true, 0};
    const QString page = FillPrintTemplate(t, rows);
    const QStringList lines = page.split("\r\n");
    ASSERT_EQ(lines.size(), 8); // header and its line end, 3 rows, footer (2 lines), end
    EXPECT_EQ(lines[0], "<h>");
    // The 185000 ms are 185 seconds, or 3 minutes 5, shown as 03:05. Titles are escaped so that
    // markup in them appears as text, and %artist, which has no value here, becomes empty.
    EXPECT_EQ(lines[2], "<tr>1|12:00:00|&lt;script&gt;alert(1)&lt;/script&gt; &amp; Co|7|03:05|185|</tr>");
    EXPECT_EQ(lines[3], "<tr>2|12:03:05|Unread|0|––:––|0|</tr>");
    // A play count that is no number is printed as 0, and a length of zero gives dashes like an
    // unknown one.
    EXPECT_EQ(lines[4], "<tr>3|*12:06|Third|0|––:––|0|</tr>");
    EXPECT_EQ(lines[6], "<f>");

    // An empty playlist gives the header and the footer.
    EXPECT_EQ(FillPrintTemplate(t, {}), "<h>\r\n\r\n\r\n<f>\r\n");

    // Header and footer carry the print's date and time and the show's
    // name; a row's macros there stay as written.
    ASSERT_TRUE(SplitPrintTemplate("<h>Playlist, %yyyy-%mm-%dd %hh:%nn %title</h><!--PLAYLISTITEMSTART-->"
                                   "%title<!--PLAYLISTITEMEND--><f>%showname</f>",
                                   t, error));
    SetShowName("Rock & Roll");
    // The time is taken before and after filling, since the minute may change in between; either
    // stamp is accepted.
    const auto stamp = [] { return GetStationNow().toString("yyyy-MM-dd HH:mm"); };
    const QString before = stamp();
    const QStringList dated = FillPrintTemplate(t, {}).split("\r\n");
    const QString after = stamp();
    // The show name is shared state. It is cleared before the next assertion, which could leave
    // the test early and pass the name on to later tests.
    SetShowName(QString());
    ASSERT_EQ(dated.size(), 3); // header, footer, the last line end
    EXPECT_TRUE(dated[0] == "<h>Playlist, " + before + " %title</h>" ||
                dated[0] == "<h>Playlist, " + after + " %title</h>")
        << dated[0].toStdString();
    EXPECT_EQ(dated[1], "<f>Rock &amp; Roll</f>");

    for (const char* broken :
         {"no markers", "<!--PLAYLISTITEMSTART--> no end", "<!--PLAYLISTITEMEND--> only end"}) {
        EXPECT_FALSE(SplitPrintTemplate(broken, t, error));
        EXPECT_TRUE(error.contains("<!--PLAYLISTITEM")) << error.toStdString();
    }
    // With the start marker present, the message has to name the end marker as the one not found.
    EXPECT_FALSE(SplitPrintTemplate("<!--PLAYLISTITEMSTART-->x", t, error));
    EXPECT_TRUE(error.contains("<!--PLAYLISTITEMEND-->"));
}

TEST(PrintTemplate, PageWrittenAsUtf8WithMarkAndErrors) {
    QTemporaryDir dir;
    const QString data = dir.path() + "/";
    QStringList errors;
    QString shown;
    TPrintPlaylistPorts ports;
    ports.ShowError = [&](const QString& e) { errors << e; };
    ports.ShowWindow = [&](const QString& url, const QString&) { shown = url; };
    EXPECT_FALSE(PrintPlaylist(data, {}, ports));
    EXPECT_EQ(errors, QStringList{"Template file not found!"});

    // Only the template folder is made here, not the Temp folder from which the page is shown.
    QDir().mkpath(data + "Templates");
    // A template in the ANSI code page (no mark), LF line ends.
    WriteAll(PrintTemplateFile(data),
             "<p>caf\xE9</p>\n<!--PLAYLISTITEMSTART-->%title<!--PLAYLISTITEMEND-->\n");
    ASSERT_TRUE(PrintPlaylist(data, {TPrintRow{"", "Ünïcode", "", false, 0}}, ports));
    EXPECT_EQ(shown, "file://" + QDir::cleanPath(data + "Temp/Playlist.htm"));
    const QByteArray bytes = ReadWholeFile(PrintPageFile(data));
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    // The first three bytes are the mark and are skipped. The byte E9 has become é, and the
    // template's single line feeds are written as carriage return and line feed.
    EXPECT_EQ(QString::fromUtf8(bytes.mid(3)), QString::fromUtf8("<p>café</p>\r\n\r\nÜnïcode\r\n\r\n"));

    // A second print overwrites the page.
    ASSERT_TRUE(PrintPlaylist(data, {}, ports));
    // The new page is shorter than the first, so an exact comparison also shows that no tail of
    // the old one remains.
    EXPECT_EQ(QString::fromUtf8(ReadWholeFile(PrintPageFile(data)).mid(3)),
              QString::fromUtf8("<p>café</p>\r\n\r\n\r\n"));

    WriteAll(PrintTemplateFile(data), "<!--PLAYLISTITEMSTART-->");
    // The list still holds the message about the missing template, which would spoil the count
    // below.
    errors.clear();
    EXPECT_FALSE(PrintPlaylist(data, {}, ports));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Failed to create HTML file for playlist. Error: "));
    EXPECT_TRUE(errors[0].contains("<!--PLAYLISTITEMEND-->"));
}

// ---------------------------------------------------------------- event log

TEST(EventLogPanel, ColourDoubleClickMenuAndHeaderGuard) {
    // Column 0 holds the kind of entry, column 1 the message and column 2 a file name or the
    // DB_LOG mark.
    TVirtualItemData err, errUpper, db, file, none;
    err.SubItems[0] = "error";
    errUpper.SubItems[0] = "Error";
    db.SubItems[0] = "error";
    db.SubItems[1] = "Database error: x";
    db.SubItems[2] = "DB_LOG";
    file.SubItems[1] = "Played";
    file.SubItems[2] = "/m/a.mp3";
    EXPECT_TRUE(IsErrorLogRow(err));
    // The kind is compared exactly, so a capital letter is enough for the row not to count as an
    // error.
    EXPECT_FALSE(IsErrorLogRow(errUpper));
    EXPECT_FALSE(IsErrorLogRow(none));
    // The DB_LOG mark is tested before column 2 is taken as a file; otherwise the mark itself
    // would go to prelisten.
    EXPECT_EQ(LogRowDblClick(&db), TLogDblClick::OpenDatabaseLog);
    EXPECT_EQ(LogRowDblClick(&file), TLogDblClick::Prelisten);
    EXPECT_EQ(LogRowDblClick(&none), TLogDblClick::Nothing);
    EXPECT_EQ(LogRowDblClick(nullptr), TLogDblClick::Nothing);
    EXPECT_TRUE(LogFileItemsVisible(&db));
    EXPECT_TRUE(LogFileItemsVisible(&file));
    EXPECT_FALSE(LogFileItemsVisible(&none));
    EXPECT_FALSE(LogFileItemsVisible(nullptr));
    EXPECT_EQ(LogRowCopyText(db), "Database error: x");

    TLogMenuGuard g;
    // Without an earlier header click the menu is allowed even at a time as small as 5, so the
    // initial state must not look like a click at time 0.
    EXPECT_TRUE(g.MenuAllowed(5));
    g.HeaderRightClick(1000);
    EXPECT_FALSE(g.MenuAllowed(1000));
    // The menu is held back for 300 ms after a right click on the header: 1299 is 299 ms later and
    // still blocked, 1300 is the first time allowed.
    EXPECT_FALSE(g.MenuAllowed(1299));
    EXPECT_TRUE(g.MenuAllowed(1300));
}

} // namespace
} // namespace kx::test
