// File conversion: the encoder preset file kept byte for byte, the
// "Converter" dialog (frm_converter) and the "Encoding files..." run with the
// real helper program.
#include "foundation/ov_datafolder.h"
#include "foundation/ov_messages.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "library/frm_converter.h"
#include "platform/ipc/kx_ipc_mainthread.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/KxProgressBar.h"
#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <sys/stat.h>

using namespace kx;
using namespace kx::test;

namespace {

// Layout the tests rely on: a length byte at 0 with up to 100 name bytes after it, one at 101 with
// up to 255 command bytes, and one at 357 with up to 8 extension bytes.
constexpr int kRec = TEncoderPresets::kRecordSize;

// One record as another program wrote it: the bytes past each string hold
// whatever was in memory, which must survive a rewrite.
QByteArray Record(const QByteArray& name, const QByteArray& command, const QByteArray& ext, char junk) {
    // The record starts as nothing but junk and each replace swaps equal lengths, so the total
    // stays kRec. Nothing is cut here: the caller must pass strings that fit, or a long name would
    // run into the command's length byte at 101.
    QByteArray r(kRec, junk);
    r[0] = char(name.size());
    r.replace(1, name.size(), name);
    r[101] = char(command.size());
    r.replace(102, command.size(), command);
    r[357] = char(ext.size());
    r.replace(358, ext.size(), ext);
    return r;
}

// Record i depends only on i, not on the count, so Records(3) can supply the expected bytes for
// record 2 of a list of 100. The filler differs between neighbours, which shows whether a record
// moved together with its own junk.
QByteArray Records(int count) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += Record("Preset " + QByteArray::number(i), "lame.exe -b " + QByteArray::number(32 + i), "mp3",
                        char(0x40 + i % 50));
    return bytes;
}

class ConverterTest : public ::testing::Test {
protected:
    // A temporary folder per test holds the settings, the preset file and the output, so nothing
    // carries over from one test to the next.
    QTemporaryDir Dir;
    QString Prs;
    // Collects the message texts instead of showing them, so a test can check whether the user was
    // told.
    std::vector<QString> Told;
    TConverterLogic L;

    void SetUp() override {
        ipc::UseToolkitMainThread();
        QDir().mkpath(Dir.filePath("prog"));
        InitSettingsModule({Dir.filePath("prog"), "player", Dir.filePath("xdg"), Dir.filePath("all")});
        // A fatal failure in SetUp makes the test framework skip the test body. The preset path is
        // asked for only after this check.
        ASSERT_TRUE(SettingsModuleReady());
        Prs = EncoderPresetFile();
        QDir().mkpath(QFileInfo(Prs).absolutePath());
        L.ShowMessage = [this](const QString& text, const QString&) { Told.push_back(text); };
    }
    void Write(const QByteArray& bytes) { ASSERT_TRUE(WriteAll(Prs, bytes)); }
};

// ---------------------------------------------------------------- preset file

TEST_F(ConverterTest, ThreeRecordsAreWrittenBackUnchangedByOK) {
    KX_NEED_TOOL("cmp");
    // Three different fillers, including zero and 0xFF, so bytes lost or cleared past a string
    // would show. 0xE9 is a single-byte é and must come out as U+00E9 in the name.
    const QByteArray three = Record("MP3 128", "lame.exe -b 128", "mp3", '\xCC') +
                             Record("Ogg \xE9t\xE9", "oggenc2.exe -q 5 %1 -o %2", "ogg", '\x00') +
                             Record("FLAC", "flac.exe -8", "flac", '\xFF');
    Write(three);
    // Accept rewrites Prs, so a second copy is kept as the reference for cmp.
    ASSERT_TRUE(WriteAll(Dir.filePath("fixture.prs"), three));
    // The index must be in the profile before Open, which selects that preset and loads its three
    // texts into the edit fields.
    Profile().enc_prsindex = 1;
    L.Open(Profile(), Prs);
    ASSERT_EQ(L.Presets.epcount(), 3);
    EXPECT_FALSE(L.Presets.dontsaveenc);
    EXPECT_EQ(L.Name, QStringLiteral("Ogg ét\u00e9"));
    EXPECT_EQ(L.Command, "oggenc2.exe -q 5 %1 -o %2");
    EXPECT_EQ(L.Ext, "ogg");
    L.OutDir = Dir.filePath("out");
    ASSERT_TRUE(L.Accept(Profile()));
    // Exit code 0 from cmp means the files are identical, junk bytes included.
    EXPECT_EQ(RunTool("cmp", {Prs, Dir.filePath("fixture.prs")}).exitCode, 0);
    EXPECT_EQ(Profile().enc_prsindex(), 1);
    EXPECT_EQ(Profile().enc_prsname(), QStringLiteral("Ogg ét\u00e9"));
    EXPECT_EQ(Profile().enc_command(), "oggenc2.exe -q 5 %1 -o %2");
    EXPECT_EQ(Profile().enc_ext(), "ogg");
    EXPECT_EQ(Profile().enc_outdir(), Dir.filePath("out"));
    // The test did not create this folder, so Accept must have done so.
    EXPECT_TRUE(QFileInfo(Dir.filePath("out")).isDir());
    EXPECT_TRUE(Told.empty());
}

TEST_F(ConverterTest, FieldsAreCutToTheirSizes) {
    L.Open(Profile(), Prs); // no file yet: an empty list that may be saved
    EXPECT_FALSE(L.Presets.dontsaveenc);
    // Each text is longer than its field: 120 characters for 100, 300 for 255 and 12 for 8.
    L.Name = QString(120, u'n');
    L.Command = QString(300, u'c');
    L.Ext = "mp3mp3mp3mp3";
    L.Add();
    // Add leaves the selection alone, so the new preset has to be chosen before Accept can store
    // it in the profile.
    L.Choose(0);
    L.OutDir = Dir.filePath("out");
    ASSERT_TRUE(L.Accept(Profile()));
    const QByteArray bytes = ReadAll(Prs);
    ASSERT_EQ(bytes.size(), kRec);
    // The cast matters where char is signed: a length byte of 255 would otherwise compare as -1.
    EXPECT_EQ(uint8_t(bytes[0]), 100);
    EXPECT_EQ(bytes.mid(1, 100), QByteArray(100, 'n'));
    EXPECT_EQ(uint8_t(bytes[101]), 255);
    EXPECT_EQ(uint8_t(bytes[357]), 8);
    EXPECT_EQ(bytes.mid(358, 8), "mp3mp3mp");
    EXPECT_EQ(Profile().enc_prsname(), QString(100, u'n'));
}

// Files that are not sound are read as far as they are, and never written.
TEST_F(ConverterTest, UnsoundFilesAreReadAsFarAsTheyGoAndNeverOverwritten) {
    QByteArray badLength = Records(3);
    // 9 is one more than the 8 bytes the extension can hold. Reading stops before this record, so
    // only the first preset is kept although the third is sound.
    badLength[kRec + 357] = 9; // the second record's extension is longer than its field
    const struct {
        const char* what;
        QByteArray bytes;
        int presets;
        bool told;
    } cases[] = {
        {"102 records", Records(102), 101, true},
        {"a length past its field", badLength, 1, true},
        {"a partial last record", Records(2) + QByteArray(100, 'x'), 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // L is shared by the cases, so old messages must go before Open, which may add one of its
        // own.
        Told.clear();
        Write(c.bytes);
        L.Open(Profile(), Prs);
        EXPECT_EQ(L.Presets.epcount(), c.presets);
        EXPECT_TRUE(L.Presets.dontsaveenc);
        EXPECT_EQ(!Told.empty(), c.told);
        // Edits are still possible in memory and Accept still succeeds. Only the write to the file
        // is held back, so its bytes must be the same afterwards.
        L.Choose(0);
        L.Name = "changed";
        L.SaveSelected();
        L.DeleteSelected();
        L.OutDir = Dir.filePath("out");
        EXPECT_TRUE(L.Accept(Profile()));
        EXPECT_EQ(ReadAll(Prs), c.bytes);
    }
}

TEST_F(ConverterTest, AddSaveDeleteAndTheFullList) {
    Write(Records(100));
    L.Open(Profile(), Prs);
    // Choosing 99 loads its command, "lame.exe -b 131" (32 + 99), and its extension. Only the name
    // is changed before Add, so the new preset carries that command.
    L.Choose(99);
    L.Name = "101st";
    L.Add();
    EXPECT_EQ(L.Presets.epcount(), 101);
    EXPECT_EQ(L.Selected, 99); // the selection stays where it was
    L.Name = "102nd";
    L.Add();
    EXPECT_EQ(L.Presets.epcount(), 101);
    // The first Add filled the last place without a message; the second is refused with one and
    // leaves the count at 101.
    ASSERT_EQ(Told.size(), 1u);
    EXPECT_TRUE(Told[0].contains("full"));
    L.Choose(1);
    L.Name = "renamed";
    L.SaveSelected();
    // Deleting preset 0 moves the rest down by one: the renamed preset goes from 1 to 0, old
    // record 2 to 1, and "101st" from 100 to 99. The byte checks below use these new places.
    L.Choose(0);
    L.DeleteSelected();
    EXPECT_EQ(L.Presets.encprs[0].Name, "renamed");
    EXPECT_EQ(L.Name, "renamed"); // the next preset moves up under the selection
    L.OutDir = Dir.filePath("out");
    ASSERT_TRUE(L.Accept(Profile()));
    const QByteArray bytes = ReadAll(Prs);
    ASSERT_EQ(bytes.size(), 100 * kRec);
    // Untouched records keep their bytes; the new and changed ones are clean.
    EXPECT_EQ(bytes.mid(kRec, kRec), Records(3).mid(2 * kRec, kRec));
    EXPECT_EQ(bytes.mid(99 * kRec, kRec),
              TEncoderPresets::EncodeRecord({"101st", "lame.exe -b 131", "mp3", {}}));
    // Nothing selected: Save and Delete do nothing.
    L.Selected = -1;
    // With -1 there is no preset to act on, so the count must stay at 100 and no index may be
    // used.
    L.SaveSelected();
    L.DeleteSelected();
    EXPECT_EQ(L.Presets.epcount(), 100);
}

TEST_F(ConverterTest, OKWithoutACommandOrAFolderStoresNothing) {
    L.Open(Profile(), Prs);
    Profile().enc_command = "keep";
    L.OutDir = Dir.filePath("out");
    EXPECT_FALSE(L.Accept(Profile())); // no preset, empty edit boxes
    // The command is filled in first, so the second refusal can come only from the folder.
    L.Command = "lame -b 96";
    L.Ext = "mp3";
    // A folder cannot be created below a regular file, which makes "file/sub" fail for any user.
    ASSERT_TRUE(WriteAll(Dir.filePath("file"), "x"));
    L.OutDir = Dir.filePath("file/sub");
    EXPECT_FALSE(L.Accept(Profile()));
    // One message for each refusal. Neither attempt may touch the stored command or create the
    // preset file.
    EXPECT_EQ(Told.size(), 2u);
    EXPECT_EQ(Profile().enc_command(), "keep");
    EXPECT_FALSE(QFile::exists(Prs));
}

// ---------------------------------------------------------------- the dialog

TEST_F(ConverterTest, DialogShowsAndStoresTheChosenPreset) {
    Write(Records(3));
    // The last of three presets; its command ends in 34 because the bit rate is 32 plus the index.
    Profile().enc_prsindex = 2;
    TConverterFrm d;
    d.Open(Profile(), Prs);
    EXPECT_EQ(d.lbPresets->count(), 3);
    EXPECT_EQ(d.lbPresets->currentRow(), 2);
    EXPECT_EQ(d.edCommand->text(), "lame.exe -b 34");
    d.lbPresets->setCurrentRow(0);
    EXPECT_EQ(d.edName->text(), "Preset 0");
    d.edName->setText("Mine");
    // Add appends the edited text as a fourth preset while row 0 stays current, so the index
    // stored by OK is 0.
    d.btAdd->click();
    EXPECT_EQ(d.lbPresets->count(), 4);
    EXPECT_EQ(d.lbPresets->currentRow(), 0);
    // Stands in for the folder chooser, so the click returns at once with a path and no dialog
    // waits for input.
    d.ChooseFolder = [&](const QString&) { return Dir.filePath("chosen"); };
    d.btSelDir->click();
    EXPECT_EQ(d.edOutDir->text(), Dir.filePath("chosen"));
    d.btOK->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(Profile().enc_prsindex(), 0);
    EXPECT_EQ(Profile().enc_outdir(), Dir.filePath("chosen"));
    EXPECT_EQ(ReadAll(Prs).size(), 4 * kRec);
}

// The converter dialog (frm_converter) and its progress window.
// Screenshots of frm_converter: the converter and its progress window.
TEST_F(ConverterTest, Screenshot) {
    Write(Record("MP3 192 kbps", "lame.exe -b 192 %1 %2", "mp3", 0) +
          Record("Ogg Vorbis q5", "oggenc2.exe -q 5 %1 -o %2", "ogg", 0) +
          Record("FLAC", "flac.exe -8 %1 -o %2", "flac", 0));
    Profile().enc_prsindex = 0;
    Profile().enc_outdir = "/srv/station/converted";
    TConverterFrm d;
    d.Open(Profile(), Prs);
    d.show();
    SaveScreenshot(d.grab().toImage(), QStringLiteral("ConverterFrm"));

    auto* p = new TProgFrm;
    TProgLogic& g = p->Logic();
    // Reports a successful start without running a process; the test plays the helper's part by
    // calling Progress itself.
    g.StartProgram = [](const QStringList&, QString&) { return true; };
    g.FilesList = QStringList{"/music/a.wav", "/music/b.wav", "/music/c.wav"};
    g.maxfile = 3;
    Profile().enc_prsname = "MP3 192 kbps";
    p->show();
    // The first argument selects the report: 2 moves on to the next file, 0 sets the bar's range
    // and 1 its position. Two calls with 2 reach file 2. The range has to follow them, because
    // starting a file resets it.
    g.Progress(2, 0);
    g.Progress(2, 0);
    g.Progress(0, 1000);
    g.Progress(1, 420);
    EXPECT_EQ(p->windowTitle(), "Encoding file 2 of 3...");
    EXPECT_EQ(p->ProgressBar1->Pos(), 420);
    SaveScreenshot(p->grab().toImage(), QStringLiteral("ProgFrm"));
    // Once the run counts as interrupted the window may close; otherwise it would stay open
    // waiting for a helper report.
    g.Interrupted = true;
    p->close();
    delete p;
}

// ---------------------------------------------------------------- the run

TEST_F(ConverterTest, RunStartsTheHelperPerFileAndStopsAfterTheNextReport) {
    Profile().enc_command = "lame.exe -b 128";
    Profile().enc_outdir = "/out";
    Profile().enc_ext = "mp3";
    Profile().enc_prsname = "MP3";
    TProgLogic g;
    std::vector<QStringList> started;
    int closed = 0;
    g.WndHandle = 77;
    g.HelperProgram = "/opt/orvalis_helper";
    g.StartProgram = [&](const QStringList& args, QString&) {
        started.push_back(args);
        return true;
    };
    g.Close = [&] { ++closed; };
    // Names with spaces, quotes and a dollar sign: arguments go out as a list, so they must arrive
    // unchanged and without added quoting.
    g.FilesList = QStringList{"/m/a b.wav", "/m/\"q\" $x.wav", "/m/c.wav"};
    g.maxfile = 3;
    g.Progress(2, 0);
    g.Progress(0, 1000);
    // A return of 0 lets the helper carry on; 1 tells it to stop.
    EXPECT_EQ(g.Progress(1, 500), 0);
    g.Progress(2, 0);
    ASSERT_EQ(started.size(), 2u);
    // The second start gets the second file. The order is program, window handle, source, output
    // folder, extension and command, with "plugins\" put before the command.
    EXPECT_EQ(started[1], (QStringList{"/opt/orvalis_helper", "77", "/m/\"q\" $x.wav", "/out", "mp3",
                                       "plugins\\lame.exe -b 128"}));
    EXPECT_EQ(g.CaptionText(), "Encoding file 2 of 3...");
    // The range was 1000 for the first file; starting the second put it back to 10 until the
    // helper reports a new one.
    EXPECT_EQ(g.BarMax, 10);
    // The operator closes the window: it stays until the helper reports.
    EXPECT_FALSE(g.CloseRequested());
    EXPECT_EQ(g.CaptionText(), "Encoding file 2 of 3... [terminating]");
    EXPECT_EQ(closed, 0);
    // The close request takes effect here: this report is answered with 1 and the run is marked as
    // interrupted. The following 2 then closes the window instead of starting the third file.
    EXPECT_EQ(g.Progress(1, 600), 1);
    EXPECT_TRUE(g.Interrupted);
    g.Progress(2, 0);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(started.size(), 2u);

    // Three files run to their end; then the window closes.
    TProgLogic h;
    h.WndHandle = 1;
    // The copied callbacks still refer to the same started and closed, so the counts go on from 2
    // and 1.
    h.StartProgram = g.StartProgram;
    h.Close = g.Close;
    h.FilesList = QStringList{"a", "b", "c"};
    h.maxfile = 3;
    for (int i = 0; i < 4; ++i)
        h.Progress(2, 0);
    // Three calls start the three files, giving 2 + 3 = 5, and the fourth finds none left and
    // closes, giving 2.
    EXPECT_EQ(started.size(), 5u);
    EXPECT_EQ(closed, 2);

    // A helper that does not start ends the run with a report, not in silence.
    TProgLogic f;
    QString reported;
    f.WndHandle = 1;
    f.StartProgram = [](const QStringList&, QString& error) {
        // The text set here must reach ReportError, so the user sees why the program did not
        // start.
        error = "No such file";
        return false;
    };
    f.ReportError = [&](const QString& text) { reported = text; };
    f.FilesList = QStringList{"a"};
    f.maxfile = 1;
    f.Progress(2, 0);
    EXPECT_TRUE(f.Interrupted);
    EXPECT_TRUE(reported.contains("No such file"));
    EXPECT_TRUE(f.CloseRequested()); // the window may go now
}

class ConverterHelperTest : public ConverterTest {
protected:
    void SetUp() override {
        ConverterTest::SetUp();
        // Set before any helper starts, since a child process inherits the environment. The
        // runtime folder must be open to its owner alone, hence mode 0700.
        qputenv("XDG_RUNTIME_DIR", Dir.filePath("run").toUtf8());
        QDir().mkpath(Dir.filePath("run"));
        ::chmod(QFile::encodeName(Dir.filePath("run")).constData(), 0700);
        ASSERT_TRUE(QFile::exists(Helper())) << Helper().toStdString();
    }
    static QString Helper() { return QStringLiteral(KX_BUILD_DIR) + "/programs/orvalis_helper"; }
    static double Seconds(const QString& f) {
        // These options make ffprobe print the bare duration, without section or key names, so the
        // trimmed output converts directly to a number.
        return RunTool("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", f})
            .out.trimmed()
            .toDouble();
    }
    QString Wav(const QString& name, int seconds) {
        const QString wav = Dir.filePath(name);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(RunTool("sox", {"-n", "-r", "44100", "-c", "2", wav, "synth", QString::number(seconds),
                                  "sine", "440"})
                      .exitCode,
                  0);
        return wav;
    }
    // The window closed itself and was freed.
    static bool Gone(QPointer<TProgFrm>& p, int64_t ms) {
        // The window may be deleted during the wait, so the pointer is tested before it is used.
        const bool closed = MainThreadWaitFor([&] { return !p || !p->isVisible(); }, ms);
        // A deferred delete may still be queued when the window has just been hidden. Delivering
        // it here lets the null check tell a freed window from one merely hidden.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closed && p.isNull();
    }
    // A progress window over these files, started as the main window starts it.
    QPointer<TProgFrm> Start(const QStringList& files) {
        // The profile has to be filled before the first Progress call, which builds the helper's
        // arguments from it.
        Profile().enc_command = "lame.exe -b 128";
        Profile().enc_outdir = Dir.filePath("out");
        Profile().enc_ext = "mp3";
        Profile().enc_prsname = "MP3 128";
        QDir().mkpath(Dir.filePath("out"));
        auto* p = new TProgFrm;
        p->Logic().HelperProgram = Helper();
        p->Logic().FilesList = files;
        p->Logic().maxfile = int(files.size());
        p->show();
        // Acts as the first "next file" report and starts file 1; later ones come from the helper.
        p->Logic().Progress(2, 0);
        return p;
    }
};

TEST_F(ConverterHelperTest, ThreeWavsBecomeMp3FilesOfTheSameLength) {
    KX_NEED_TOOL("sox");
    KX_NEED_TOOL("lame");
    KX_NEED_TOOL("ffprobe");
    // Different lengths, so an output made from the wrong source would miss the 0.1 second
    // tolerance.
    const QStringList files{Wav("one.wav", 3), Wav("two \"2\" $x.wav", 5), Wav("three.wav", 7)};
    QPointer<TProgFrm> p = Start(files);
    QStringList captions;
    // Connected after Start, so the caption of file 1 may already have been set; the test checks
    // only for that of file 2.
    QObject::connect(p, &QWidget::windowTitleChanged, [&](const QString& t) { captions << t; });
    ASSERT_TRUE(Gone(p, RealTimeMs(60000)));
    EXPECT_TRUE(captions.contains("Encoding file 2 of 3..."));
    const QString out = Dir.filePath("out/");
    // Hidden files are listed too, so a leftover temporary file would fail the comparison.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"one.mp3", "three.mp3", "two \"2\" $x.mp3"}));
    for (const QString& f : files)
        EXPECT_NEAR(Seconds(out + QFileInfo(f).completeBaseName() + ".mp3"), Seconds(f), 0.1)
            << f.toStdString();
}

TEST_F(ConverterHelperTest, ClosingMidRunShowsTerminatingAndStopsAfterTheNextReport) {
    KX_NEED_TOOL("sox");
    KX_NEED_TOOL("lame");
    // 90 seconds of sound keep the encoder busy long enough for the close to fall in the middle of
    // the first file.
    const QStringList files{Wav("long.wav", 90), Wav("next.wav", 2)};
    QPointer<TProgFrm> p = Start(files);
    // Starting a file sets the range to 10, so 1000 shows that the helper is running and has
    // reported. The wait also ends if the window is gone, which the next line catches.
    ASSERT_TRUE(MainThreadWaitFor([&] { return !p || p->Logic().BarMax == 1000; }, RealTimeMs(20000)));
    ASSERT_TRUE(p);
    p->close();
    ASSERT_TRUE(p); // stays until the helper reports again
    EXPECT_EQ(p->windowTitle(), "Encoding file 1 of 2... [terminating]");
    ASSERT_TRUE(Gone(p, RealTimeMs(30000)));
    // The partial output is gone and the second file was never started.
    EXPECT_TRUE(QDir(Dir.filePath("out")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace
