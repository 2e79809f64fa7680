// The schedule wizard: what every choice of every page composes, as the
// command interpreter and the getfile command read it back; the preset list;
// the pages driven with keys and clicks; a picture of every page.
#include "foundation/ov_commands.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_hostsettings.h"
#include "foundation/ov_translate.h"
#include "playout/tests/playout_fixture.h"
#include "scheduler/frm_schedulewiz.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_files.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>

using namespace kx;
using namespace kx::test;

namespace {

// Answers every dialog with a fixed text (or as cancelled) and records what
// was asked.
class TWizFake final : public IScheduleWizServices {
public:
    // Makes the file, folder and question dialogs answer as cancelled; the help and program calls
    // ignore it.
    bool Cancel = false;
    // This path and the one in Saved contain blanks, so the tests can tell which commands quote
    // their values and which write them bare.
    QString File = "/music/Morning Show.mp3";
    QString Folder = "/music/Jingles";
    QString Saved = "/backup/station settings.zip";
    // Can be replaced by a test, for instance with a "series advance" text, to imitate the
    // dialog's other kind of answer.
    QString TrackList = "/music/Rock/*11";
    QStringList Asked; // one line per question
    QStringList History;
    bool HideTitle = false;
    QStringList Started;

    // Cancelling is an empty list, with no separate flag. The filter and the multiple choice go
    // into Asked, where tests look them up by substring.
    QStringList OpenFiles(const QString&, const QString&, const QString& filter, bool multiple) override {
        Asked << "open " + filter + (multiple ? " multiple" : "");
        return Cancel ? QStringList() : QStringList{File};
    }
    QString SaveFile(const QString&, const QString&, const QString& name, const QString& filter,
                     const QString&) override {
        Asked << "save " + name + " " + filter;
        return Cancel ? QString() : Saved;
    }
    // The folder is both input and output. What the wizard passed in is recorded before it is
    // overwritten, so a test can check where the picker started; a cancelled dialog leaves it
    // unchanged.
    bool ChooseFolder(QString& folder) override {
        Asked << "folder " + folder;
        if (!Cancel) folder = Folder;
        return !Cancel;
    }
    // Shared by the dialogs that return a text. On cancel it empties the text as well as returning
    // false, so a wizard that ignored the result would compose an empty action.
    bool Answer(const char* what, QString& text, const QString& answer) {
        Asked << what;
        text = Cancel ? QString() : answer;
        return !Cancel;
    }
    bool QueryStreamURLItem(const QStringList& history, const QString&, const QString&, bool hideTitle,
                            QString& text, QString& title) override {
        History = history;
        HideTitle = hideTitle;
        // Fills in a title the wizard should ignore: the composed stream action must hold the
        // address alone.
        title = "Not used";
        return Answer("stream", text, "http://radio.example/live #3600");
    }
    bool QueryLineInItem(QString& text, QString& title) override {
        title = "Line";
        return Answer("linein", text, "line2.in #120");
    }
    bool QuerySayTimeItem(QString& text) override { return Answer("saytime", text, "saytime=/sounds/time"); }
    bool QueryTTSItem(const QString&, QString& text) override { return Answer("tts", text, "TTS=0;Good morning"); }
    bool ShowTeaserEditor(const QString&, const QString&, QString& text, QString& title) override {
        title.clear();
        return Answer("teaser", text, "TEASER=/music/teasers|3");
    }
    bool ShowDTMFGenerator(const QString&, QString& text) override { return Answer("dtmf", text, "DTMF=12#"); }
    bool QueryTrackListEvent(QString& text) override { return Answer("tracklist", text, TrackList); }
    bool QueryRunCommand(QString& commandLine) override {
        return Answer("run", commandLine, "\"/opt/tools/backup now.sh\" --quiet");
    }
    void ShowHelpTopic(const QString& topic) override { Asked << "help " + topic; }
    // Keeps the arguments for the test and starts nothing.
    bool StartProgram(const QStringList& args) override {
        Started = args;
        return false; // a failure is ignored
    }
};

// The preset folders are removed before each test because the tests compare exact lists and
// counts, and afterwards so that no preset remains for whatever uses the data folder next.
class ScheduleWiz_ : public ::testing::Test {
protected:
    void SetUp() override {
        ScratchDataFolder();
        QDir(DataFolder() + "Presets/Generator").removeRecursively();
        QDir(DataFolder() + "Presets/ListsmithPro").removeRecursively();
    }
    void TearDown() override {
        QDir(DataFolder() + "Presets/Generator").removeRecursively();
        QDir(DataFolder() + "Presets/ListsmithPro").removeRecursively();
    }
    // Writes a nearly empty preset, creating its folders first. The wizard's list is checked by
    // file name only, so "Night Mix.genprs" stands for the preset "Night Mix".
    static void Preset(const QString& relative) {
        QDir().mkpath(QFileInfo(DataFolder() + relative).absolutePath());
        WriteAll(DataFolder() + relative, "[Preset]\r\n");
    }
    // One extension is given without a dot and one with it, since the media filter must turn both
    // into the same form, *.mp3 and *.ogg. The last two addresses are the stream history.
    TScheduleWizLogic Logic(TWizFake& fake) {
        return TScheduleWizLogic(fake, DataFolder(), "/opt/orvalis/", {"mp3", ".ogg"}, {"http://a", "http://b"});
    }
};

using C = TScheduleWizLogic;

// Runs each row on a new wizard and a new fake, so no choice carries over from one case to the
// next.
TEST_F(ScheduleWiz_, EveryChoiceOfEveryPageComposesItsActionText) {
    struct TCase {
        const char* Name;
        // Sets only what differs from the defaults, so the table checks those as well: choosing
        // just waCommand must give "stop", waAnnounce a teaser, waOneTrack the track list and
        // waRelay a relay start.
        std::function<void(C::TChoices&)> Choose;
        QString Res;
        // What the command interpreter makes of the composed text. It is cmdNone for items such as
        // files, streams and announcements, which are not commands.
        int Code;
        int Steps = 1; // "Next >" clicks: 2 through a sub-page
    };
    const TCase cases[] = {
        {"file", [](auto& c) { c.Action = C::waFile; }, "/music/Morning Show.mp3", cmdNone},
        {"stream", [](auto& c) { c.Action = C::waStream; }, "http://radio.example/live #3600", cmdNone},
        {"folder", [](auto& c) { c.Action = C::waFolder; }, "/music/Jingles", cmdNone},
        {"random playlist", [](auto& c) { c.Action = C::waRandomPlaylist; }, "getrandomplaylist /music/Jingles",
         cmdGetRandomPlaylist},
        {"line in", [](auto& c) { c.Action = C::waLineIn; }, "line2.in #120", cmdNone},
        {"program", [](auto& c) { c.Action = C::waProgram; }, "run \"/opt/tools/backup now.sh\" --quiet", cmdRun},
        {"stop", [](auto& c) { c.Action = C::waCommand; }, "stop", cmdStop, 2},
        {"next",
         [](auto& c) {
             c.Action = C::waCommand;
             c.Command = C::wcNext;
         },
         "next", cmdNext, 2},
        {"setvol",
         [](auto& c) {
             c.Action = C::waCommand;
             c.Command = C::wcSetVol;
             // Volume first, then fade: 35 and 2500 become "setvol 35 2500".
             c.Volume = 35;
             c.Fade = 2500;
         },
         "setvol 35 2500", cmdSetVol, 2},
        {"backup",
         [](auto& c) {
             c.Action = C::waCommand;
             c.Command = C::wcBackup;
             // The blank stays unquoted here, unlike in getfile: the path is the last thing on the
             // line and is written as it is.
             c.BackupFile = "/backup/b 1.zip";
         },
         "createbackup /backup/b 1.zip", cmdCreateBackup, 2},
        {"encoder source",
         [](auto& c) {
             c.Action = C::waCommand;
             c.Command = C::wcEncoderSource;
             // The number goes into the command unchanged, with no shift by one.
             c.EncoderSource = 2;
         },
         "setencodersource 2", cmdSetEncoderSource, 2},
        {"stop overlays",
         [](auto& c) {
             c.Action = C::waCommand;
             c.Command = C::wcStopOverlays;
         },
         "stopoverlays", cmdStopOverlays, 2},
        {"teaser", [](auto& c) { c.Action = C::waAnnounce; }, "TEASER=/music/teasers|3", cmdNone, 2},
        {"saytime",
         [](auto& c) {
             c.Action = C::waAnnounce;
             c.Announcement = C::wnSayTime;
         },
         "saytime=/sounds/time", cmdNone, 2},
        {"tts",
         [](auto& c) {
             c.Action = C::waAnnounce;
             c.Announcement = C::wnTTS;
         },
         "TTS=0;Good morning", cmdNone, 2},
        {"dtmf",
         [](auto& c) {
             c.Action = C::waAnnounce;
             c.Announcement = C::wnDTMF;
         },
         "DTMF=12#", cmdNone, 2},
        {"track list", [](auto& c) { c.Action = C::waOneTrack; }, "/music/Rock/*11", cmdNone, 2},
        {"getfile newest, delete",
         [](auto& c) {
             c.Action = C::waOneTrack;
             c.TrackList = false;
             c.GetFileFolder = "/srv/drop box";
             // 1 is written as /newest and 2 as /oldest; left alone, the method is /random, as the
             // next case shows. The folder is quoted because switches follow it.
             c.GetFileMethod = 1;
             c.GetFileDelete = true;
         },
         "getfile \"/srv/drop box\" /newest /delete", cmdGetFile, 2},
        {"getfile random",
         [](auto& c) {
             c.Action = C::waOneTrack;
             c.TrackList = false;
             c.GetFileFolder = "/srv/in";
         },
         "getfile \"/srv/in\" /random", cmdGetFile, 2},
        {"getfile oldest",
         [](auto& c) {
             c.Action = C::waOneTrack;
             c.TrackList = false;
             c.GetFileFolder = "/srv/in";
             c.GetFileMethod = 2;
         },
         "getfile \"/srv/in\" /oldest", cmdGetFile, 2},
        {"generate",
         [](auto& c) {
             c.Action = C::waGenerate;
             c.Preset = "Morning";
         },
         "generate Morning", cmdGenerate, 2},
        {"generate pro",
         [](auto& c) {
             c.Action = C::waGenerate;
             // The "[pro] " mark is part of the command and has to stay in the text.
             c.Preset = "[pro] Night Mix";
         },
         "generate [pro] Night Mix", cmdGenerate, 2},
        {"generate to file",
         [](auto& c) {
             c.Action = C::waGenerate;
             c.Preset = "[pro] Night Mix";
             // Saving to a file changes the command altogether: instead of generate it runs
             // Setcrafter. The "[pro] " mark is dropped, and each argument is quoted as a whole,
             // because the preset and the file may both contain blanks.
             c.SaveToFile = true;
             c.GenFile = "/lists/night out.m3u8";
         },
         "run Setcrafter \"-preset=Night Mix\" \"-out=/lists/night out.m3u8\"", cmdRun, 2},
        {"download podcast to file",
         [](auto& c) {
             c.Action = C::waDownload;
             c.Podcast = true;
             c.DownloadUrl = "http://pod.example/feed.xml";
             // The target follows the address after a blank. In the next case it is empty, and
             // then no blank is left at the end of the command.
             c.DownloadTarget = "/srv/pod.mp3";
         },
         "download podcast http://pod.example/feed.xml /srv/pod.mp3", cmdDownload, 2},
        {"download without target",
         [](auto& c) {
             c.Action = C::waDownload;
             c.DownloadUrl = "http://files.example/news.mp3";
         },
         "download http://files.example/news.mp3", cmdDownload, 2},
        {"relay start",
         [](auto& c) {
             c.Action = C::waRelay;
             c.RelayUrl = "http://other.example:8000/live";
         },
         "relaystart http://other.example:8000/live", cmdRelayStart, 2},
        {"relay stop",
         [](auto& c) {
             c.Action = C::waRelay;
             c.RelayStart = false;
         },
         "relaystop", cmdRelayStop, 2},
    };
    for (const TCase& t : cases) {
        SCOPED_TRACE(t.Name);
        TWizFake fake;
        C wiz = Logic(fake);
        t.Choose(wiz.C);
        // Runs once when Steps is 2. Each Next before the last only opens a sub-page, so it must
        // return false, leave the choice page and make going back possible.
        for (int i = 1; i < t.Steps; ++i) {
            EXPECT_FALSE(wiz.Next());
            EXPECT_NE(wiz.Page(), C::pgChoice);
            EXPECT_TRUE(wiz.PrevEnabled());
        }
        // The final Next asks whatever dialog is needed, composes Res and reports that the wizard
        // is done.
        ASSERT_TRUE(wiz.Next());
        EXPECT_TRUE(wiz.Finished());
        EXPECT_EQ(wiz.Res, t.Res);
        // Checks the text from the reader's side, so a command whose spelling the interpreter did
        // not know would fail even if the table agreed with it.
        EXPECT_EQ(ClassifyCommand(wiz.Res), t.Code) << wiz.Res.toStdString();
    }

    // The getfile command reads its folder and method back, blank and all.
    EXPECT_EQ(SplitCommandLine("getfile \"/srv/drop box\" /newest /delete"),
              (QStringList{"getfile", "/srv/drop box", "/newest", "/delete"}));

    // The stream dialog gets the history and is not asked for a title; the
    // track list's "Create event..." answer is taken as it is.
    TWizFake fake;
    C wiz = Logic(fake);
    wiz.C.Action = C::waStream;
    ASSERT_TRUE(wiz.Next());
    EXPECT_EQ(fake.History, (QStringList{"http://a", "http://b"}));
    EXPECT_TRUE(fake.HideTitle);
    fake.TrackList = "series advance /music/Rock/*11";
    C series = Logic(fake);
    series.C.Action = C::waOneTrack;
    // The first Next only opens the page; the dialog comes with the second, which takes the series
    // text as its answer.
    EXPECT_FALSE(series.Next());
    ASSERT_TRUE(series.Next());
    EXPECT_EQ(ClassifyCommand(series.Res), cmdSeries);
}

TEST_F(ScheduleWiz_, CancelledDialogsKeepThePageAndNothingIsValidated) {
    TWizFake fake;
    fake.Cancel = true;
    // These actions ask their dialog straight from the choice page. Next returns false both for a
    // cancelled dialog and for a page change, so the page has to be checked as well.
    for (int action : {C::waFile, C::waStream, C::waFolder, C::waRandomPlaylist, C::waLineIn, C::waProgram}) {
        SCOPED_TRACE(action);
        C wiz = Logic(fake);
        wiz.C.Action = action;
        EXPECT_FALSE(wiz.Next());
        EXPECT_EQ(wiz.Page(), C::pgChoice);
        EXPECT_FALSE(wiz.PrevEnabled());
        EXPECT_FALSE(wiz.Finished());
    }
    for (int a : {C::wnTeaser, C::wnSayTime, C::wnTTS, C::wnDTMF}) {
        C wiz = Logic(fake);
        wiz.C.Action = C::waAnnounce;
        wiz.C.Announcement = a;
        // False because the page changes to the announcements; the next call is false because its
        // dialog was cancelled, and the page stays.
        EXPECT_FALSE(wiz.Next());
        EXPECT_FALSE(wiz.Next());
        EXPECT_EQ(wiz.Page(), C::pgAnnounce);
    }
    C tracks = Logic(fake);
    tracks.C.Action = C::waOneTrack;
    EXPECT_FALSE(tracks.Next());
    EXPECT_FALSE(tracks.Next());
    EXPECT_EQ(tracks.Page(), C::pgOneTrack);
    tracks.Prev();
    EXPECT_EQ(tracks.Page(), C::pgChoice);

    // Empty values are written as they are.
    TWizFake answering;
    C empty = Logic(answering);
    empty.C.Action = C::waRelay;
    EXPECT_FALSE(empty.Next());
    ASSERT_TRUE(empty.Next());
    // Relay start is the default, and its address is still empty. The command is composed all the
    // same and keeps the blank after "relaystart".
    EXPECT_EQ(empty.Res, "relaystart ");

    // Without "Generate a playlist" the choice leads nowhere.
    C noGen = Logic(answering);
    // After this the generate choice is refused even when it is set directly, not just greyed out
    // in the window.
    noGen.DisableGenerate();
    noGen.C.Action = C::waGenerate;
    EXPECT_FALSE(noGen.Next());
    EXPECT_EQ(noGen.Page(), C::pgChoice);
}

TEST_F(ScheduleWiz_, PresetListFilterAndLinks) {
    TWizFake fake;
    C wiz = Logic(fake);
    // The line-in and playlist patterns come first, then the extensions handed to Logic(), each
    // brought to the form *.ext.
    EXPECT_EQ(wiz.MediaFilter(), "Media Files, Playlists|line.in;*.m3u;*.m3u8;*.mp3;*.ogg");

    // Only presets of the professional generator: no prefix, yet the
    // command still names it.
    Preset("Presets/ListsmithPro/Night Mix.genprs");
    Preset("Presets/ListsmithPro/Drive.genprs");
    Preset("Presets/ListsmithPro/notes.txt");
    // Names come without their extension and sorted, although Night Mix was written first, and
    // notes.txt is left out.
    EXPECT_EQ(wiz.ReadPresets(), (QStringList{"Drive", "Night Mix"}));
    // ReadPresets sets this from what it finds, and Next relies on it: the list shows plain names,
    // so the flag is what tells it to put "[pro] " back into the command.
    EXPECT_TRUE(wiz.OnlyProPresets);
    wiz.C.Action = C::waGenerate;
    wiz.C.Preset = "Night Mix";
    EXPECT_FALSE(wiz.Next());
    ASSERT_TRUE(wiz.Next());
    EXPECT_EQ(wiz.Res, "generate [pro] Night Mix");
    C toFile = Logic(fake);
    // This wizard is new and knows nothing of the presets until it has read them itself.
    toFile.ReadPresets();
    toFile.C.Action = C::waGenerate;
    toFile.C.Preset = "Night Mix";
    toFile.C.SaveToFile = true;
    toFile.C.GenFile = "/l.m3u8";
    toFile.Next();
    ASSERT_TRUE(toFile.Next());
    EXPECT_EQ(toFile.Res, "run Setcrafter \"-preset=Night Mix\" \"-out=/l.m3u8\"");

    // Built-in presets first, the professional ones marked.
    Preset("Presets/Generator/Morning.prs");
    // The list is read from disk again. With one built-in preset present the marks appear in the
    // names, and the flag must go back to false, or the mark would be added to names that do not
    // need it.
    EXPECT_EQ(wiz.ReadPresets(), (QStringList{"Morning", "[pro] Drive", "[pro] Night Mix"}));
    EXPECT_FALSE(wiz.OnlyProPresets);

    // The "..." buttons: the save dialogs' filters; the backup's selects
    // its choice even when cancelled; the folder picker starts at the text.
    wiz.C.Command = C::wcStop;
    // Given so that the picker has a start folder: "folder /srv/in" must turn up in Asked, while
    // the field itself ends up with the folder picked.
    wiz.C.GetFileFolder = "/srv/in";
    EXPECT_TRUE(wiz.PickBackupFile());
    EXPECT_TRUE(wiz.PickGenFile());
    EXPECT_TRUE(wiz.PickGetFileFolder());
    EXPECT_TRUE(wiz.PickDownloadTarget());
    // The command was set to stop above, so picking a backup file is what changed it.
    EXPECT_EQ(wiz.C.Command, C::wcBackup);
    EXPECT_EQ(wiz.C.BackupFile, fake.Saved);
    EXPECT_EQ(wiz.C.GetFileFolder, fake.Folder);
    // Exactly one of the three save dialogs may use this filter. The same goes for the playlist
    // filter below, so a filter given to the wrong button shows up as a wrong count.
    EXPECT_EQ(fake.Asked.filter("Orvalis Settings Backup Archive|*.zip").size(), 1);
    EXPECT_EQ(fake.Asked.filter("Playlist (*.m3u8)|*.m3u8").size(), 1);
    EXPECT_TRUE(fake.Asked.contains("folder /srv/in"));

    wiz.OpenHelp();
    EXPECT_TRUE(fake.Asked.contains("help ::/scheduling_playback.htm"));
    wiz.RunSetCrafter();
    // The program is looked for in the program folder passed to Logic(), and the fake's false
    // return has no visible effect.
    EXPECT_EQ(fake.Started, (QStringList{"/opt/orvalis/Setcrafter"}));
}

// ---------------------------------------------------------------- the window

class ScheduleWizWindow_ : public ScheduleWiz_ {
protected:
    // Points into the window made last, which owns the fake. Each Make() replaces it, so it
    // answers for that window only and must not be used once the window is gone.
    TWizFake* Fake = nullptr;
    // The pointer is taken before the fake is moved into the window, as the local owner is empty
    // afterwards. The window is shown because the headings are filled in on show and the clicks
    // need a visible widget.
    std::unique_ptr<TScheduleWizFrm> Make() {
        auto fake = std::make_unique<TWizFake>();
        Fake = fake.get();
        auto w = std::make_unique<TScheduleWizFrm>(nullptr, std::move(fake));
        w->show();
        return w;
    }
    // Clicks near the left edge and not in the centre. Radio buttons and check boxes react only on
    // their indicator and label, and in a wide widget the centre may lie beyond both.
    static void Click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2)); }
};

TEST_F(ScheduleWizWindow_, PagesDrivenWithKeysAndClicks) {
    auto w = Make();
    EXPECT_EQ(w->windowTitle(), "Scheduler Wizard");
    EXPECT_EQ(w->PageControl1->currentIndex(), 0);
    // Button1 goes back, so it is disabled on the first page.
    EXPECT_FALSE(w->Button1->isEnabled());
    EXPECT_TRUE(w->rbPlayFile->isChecked());
    EXPECT_EQ(w->cbGetFileMethod->currentIndex(), 0);
    // On show: the headings take the choices' captions, bold.
    EXPECT_EQ(w->Label6->text(), "Generate a playlist");
    EXPECT_EQ(w->Label103->text(), "Perform an action");
    EXPECT_TRUE(w->Label7->font().bold());
    EXPECT_TRUE(w->lbRelayTitle->font().bold());
    EXPECT_EQ(w->rbTrackList->text(), "Play one track from a playlist or folder (Track List)");

    // Cancel on the first file dialog: still open on page 0.
    Fake->Cancel = true;
    Click(w->Button2);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->PageControl1->currentIndex(), 0);
    EXPECT_FALSE(w->Button1->isEnabled());
    // value(0) gives an empty string when nothing was asked, so a missing question fails the check
    // without a crash. The extensions are the application's own here, so only the start of the
    // filter is compared.
    EXPECT_TRUE(Fake->Asked.value(0).startsWith("open Media Files, Playlists|line.in;*.m3u;*.m3u8;*."));
    Fake->Cancel = false;

    // To the commands and back.
    Click(w->rbAction);
    Click(w->Button2);
    EXPECT_EQ(w->PageControl1->currentIndex(), 1);
    EXPECT_TRUE(w->Button1->isEnabled());
    Click(w->Button1);
    EXPECT_EQ(w->PageControl1->currentIndex(), 0);
    EXPECT_FALSE(w->Button1->isEnabled());
    // Returns to the commands page for the steps below, which work on its controls.
    Click(w->Button2);
    // Changing a number selects "Set volume"; the encoder source its own.
    w->UpDown1->setFocus();
    // Selects the old number so that the typed digits replace it and are not added to it.
    w->UpDown1->selectAll();
    QTest::keyClicks(w->UpDown1, "40");
    EXPECT_TRUE(w->rbSetVol->isChecked());
    w->UpDown2->setFocus();
    w->UpDown2->selectAll();
    QTest::keyClicks(w->UpDown2, "1500");
    // Moves the choice away from the volume, so that the next check can only pass if changing the
    // encoder source selects its own button.
    Click(w->rbStop);
    w->cbEncSrc->setCurrentIndex(1);
    EXPECT_TRUE(w->rbEncSrc->isChecked());
    // Chooses the volume again. The 40 and 1500 typed earlier must have survived the changes of
    // choice in between.
    Click(w->rbSetVol);
    // "Next >" on the complete sub-page finishes.
    Click(w->Button2);
    EXPECT_EQ(w->result(), QDialog::Accepted);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->Res(), "setvol 40 1500");

    // Getfile: typed folder, "Newest" by key, delete on.
    auto g = Make();
    Click(g->rbOneTrack);
    // Presses the button with the space bar, to cover the keyboard as well as the mouse.
    QTest::keyClick(g->Button2, Qt::Key_Space);
    EXPECT_EQ(g->PageControl1->currentIndex(), 3);
    // The track list is preselected on this page, and the folder belongs to the other choice, so
    // it can be typed into only after that one is clicked.
    EXPECT_FALSE(g->edGetFileFolder->isEnabled());
    Click(g->rbGetFile);
    EXPECT_TRUE(g->edGetFileFolder->isEnabled());
    QTest::keyClicks(g->edGetFileFolder, "/srv/drop box");
    g->cbGetFileMethod->setFocus();
    // One step down from the preselected first entry, random, reaches newest.
    QTest::keyClick(g->cbGetFileMethod, Qt::Key_Down);
    Click(g->cbGetFileDelete);
    Click(g->Button2);
    EXPECT_EQ(g->Res(), "getfile \"/srv/drop box\" /newest /delete");

    // Download typed in; the preset box refilled on every drop-down, the
    // previous choice kept.
    auto d = Make();
    Click(d->rbDownload);
    Click(d->Button2);
    QTest::keyClicks(d->edDownloadUrl, "http://files.example/news.mp3");
    Click(d->Button2);
    EXPECT_EQ(d->Res(), "download http://files.example/news.mp3");

    Preset("Presets/Generator/Morning.prs");
    Preset("Presets/Generator/Evening.prs");
    auto p = Make();
    Click(p->RadioButton9);
    Click(p->Button2);
    EXPECT_EQ(p->PageControl1->currentIndex(), 4);
    // Opening the list is what reads the presets; closing it at once leaves the box filled with no
    // entry picked.
    p->ComboBox1->showPopup();
    p->ComboBox1->hidePopup();
    EXPECT_EQ(p->ComboBox1->count(), 2);
    p->ComboBox1->setCurrentIndex(p->ComboBox1->findText("Morning"));
    // Two more presets appear while the window is open, one of each kind, so the next drop-down
    // must show four.
    Preset("Presets/Generator/Afternoon.prs");
    Preset("Presets/ListsmithPro/Night.genprs");
    p->ComboBox1->showPopup();
    p->ComboBox1->hidePopup();
    EXPECT_EQ(p->ComboBox1->count(), 4);
    // Compared by text and not by index, because new entries can move the chosen one to another
    // position.
    EXPECT_EQ(p->ComboBox1->currentText(), "Morning");
    // A file name can be entered only when the result is to be saved, and this case leaves that
    // off, so the action is a plain generate command.
    EXPECT_FALSE(p->edGenFilename->isEnabled());
    Click(p->Button2);
    EXPECT_EQ(p->Res(), "generate Morning");

    // The two other callers: "Generate a playlist" cannot be chosen.
    auto n = Make();
    n->DisableGenerate();
    // The preset box and the page heading must be disabled together with the radio button.
    EXPECT_FALSE(n->RadioButton9->isEnabled());
    EXPECT_FALSE(n->ComboBox1->isEnabled());
    EXPECT_FALSE(n->Label6->isEnabled());

    // The help link.
    auto h = Make();
    Click(h->rbAction);
    Click(h->Button2);
    // Emits the label's signal directly, since the link's place on screen depends on the font. The
    // "#" plays no part: the topic opened is fixed.
    emit h->lbHelpLink->linkActivated("#");
    EXPECT_TRUE(Fake->Asked.contains("help ::/scheduling_playback.htm"));
    Click(h->Button3);
    EXPECT_EQ(h->result(), QDialog::Rejected);
}

TEST_F(ScheduleWizWindow_, TranslatedSelectionItems) {
    // The language file lives in a program folder of this test alone: other
    // test processes running beside it read theirs from the working folder.
    QTemporaryDir program;
    ASSERT_TRUE(program.isValid());
    const auto before = HostSettings();
    // Changes a copy, so the settings in before stay as they were and can be put back.
    THostSettings host = *before;
    host.ProgramFolder = program.path() + "/";
    SetHostSettings(host);
    const QString lang = GetLangFileName();
    // Makes sure the language file resolves into the temporary folder before anything is written
    // there.
    ASSERT_TRUE(lang.startsWith(program.path()));
    QDir().mkpath(QFileInfo(lang).absolutePath());
    // The @ key is the window title and the other keys name controls or list entries. GetFile1 is
    // left out on purpose, so that entry must keep its built-in text, "Newest", and the quotes
    // around Älteste must not appear on screen.
    WriteAll(lang, "\xEF\xBB\xBF[ScheduleWizard.Captions]\r\n@=Assistent\r\nButton3=Abbrechen\r\nGetFile0=Zufall\r\n"
                   "GetFile2='Älteste'\r\n");
    auto w = Make();
    // The window has its texts by now, so the usual settings can return before the checks.
    SetHostSettings(*before);
    EXPECT_EQ(w->windowTitle(), "Assistent");
    EXPECT_EQ(w->Button3->text(), "Abbrechen");
    EXPECT_EQ(w->cbGetFileMethod->itemText(0), "Zufall");
    EXPECT_EQ(w->cbGetFileMethod->itemText(1), "Newest");
    EXPECT_EQ(w->cbGetFileMethod->itemText(2), "Älteste");
    // Replacing the texts of the entries must not lose the preselected one.
    EXPECT_EQ(w->cbGetFileMethod->currentIndex(), 0);
}

TEST_F(ScheduleWizWindow_, ScreenshotOfEveryPage) {
    Preset("Presets/Generator/Morning.prs");
    auto w = Make();
    w->edBackupFN->setText("/backup/station.zip");
    w->edGetFileFolder->setText("/srv/drop box");
    // Adds the entry by hand, so the picture shows a preset without the drop-down having to be
    // opened.
    w->ComboBox1->addItem("Morning");
    w->edDownloadUrl->setText("http://pod.example/feed.xml");
    w->edRelayUrl->setText("http://other.example:8000/live");
    // In the order of the pages. The check in the loop compares each name with the page's object
    // name, so a page that was moved or inserted fails the test and does not end up under the
    // wrong picture name.
    const char* names[] = {"choice", "comms", "announce", "onetrack", "generate", "download", "relay"};
    for (int i = 0; i < 7; ++i) {
        // Sets the page directly, past the wizard's own steps, so no dialog is asked and each page
        // is shown whatever the choices are.
        w->PageControl1->setCurrentIndex(i);
        EXPECT_EQ(w->PageControl1->currentWidget()->objectName(), names[i]);
        SaveScreenshot(w->grab().toImage(), QStringLiteral("frm_schedulewiz_%1").arg(names[i]));
    }
}

} // namespace
