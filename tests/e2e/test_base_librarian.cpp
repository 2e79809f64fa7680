// The music library program in a librarian's hands, on a desktop with a
// screen reader's bus: the track editor's OK clicked with the mouse writes
// the tag into the file; the list's own menu opens on a row with its items
// enabled for the selection; Alt+3, Alt+1 and Ctrl+Del work from the list;
// a list font chosen in Settings is there after a restart; a damaged track
// database at start is reported.
#include "tests/e2e/e2e_desktop.h"
#include "tests/e2e/e2e_recording.h"
#include "tests/e2e/e2e_support.h"

#include "foundation/ov_baseini.h"
#include "foundation/ov_trackbase.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_tonemeter.h"
#include "toolkit/kx_ini.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <csignal>

using namespace kx;
using namespace kx::e2e;

namespace {

class TLibrarianDesk : public ::testing::Test {
protected:
    void SetUp() override {
        KX_NEED_DESKTOP();
        KX_NEED_SCREEN_READER();
        KX_NEED_TOOL("ffmpeg");
        KX_NEED_TOOL("mutagen-inspect");
        KX_NEED(D.Start(), "a private PulseAudio server and openbox on the X server");
        ASSERT_TRUE(Bus.Start(St.Env));
        Bus.Join(St.Env);
        QDir().mkpath(St.Data() + "Profile");
        // Tall rows, so that a row is hit from the header's place.
        TBaseIni ini;
        ini.OpenLastBase = false;
        ini.ItemSpacing = kSpacing;
        SaveSettings(ini, St.Data() + "base.ini");
    }

    // An MP3 of a second with artist and title tags.
    QString Track(const QString& name, const QString& artist, int hz) {
        const QString file = St.Media + "/" + name;
        EXPECT_EQ(
            test::RunTool("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                     QStringLiteral("sine=frequency=%1:duration=1").arg(hz), "-metadata",
                                     "artist=" + artist, "-metadata", "title=" + name, file})
                .exitCode,
            0);
        return file;
    }
    // A library of the files; artists[i] (else "Band") for file i.
    QString Library(const QStringList& files, const QStringList& artists = {}) {
        TPlaylistEntryArr entries;
        for (const QString& f : files) {
            TPlaylistEntry e = EmptyPlaylistEntry();
            e.artist = artists.value(int(entries.size()), "Band");
            e.title = QFileInfo(f).fileName();
            e.filename = f;
            e.time = 1000;
            entries.push_back(e);
        }
        const QString lib = St.Media + "/library.xml";
        TTrackBase::SaveBase(lib, entries);
        return lib;
    }
    TPlaylistEntryArr Saved(const QString& lib) const {
        TPlaylistEntryArr back;
        QString error;
        TTrackBase::LoadBase(lib, back, error, true);
        return back;
    }

    // Base started alone on a library; its window once a screen reader
    // finds the list's header.
    void StartBase(const QStringList& args) {
        Base = St.Start(args, BuildDir() + "/programs/Base");
        Pid = pid_t(Base->processId());
        ASSERT_TRUE(WaitFor([&] { return !(Window = FindWindow(Pid, "^Music Library")).isEmpty(); },
                            int(test::RealTimeMs(30000))))
            << St.Errors(0).constData();
        Xdo({"windowsize", "--sync", Window, "1000", "600"});
        Xdo({"windowactivate", "--sync", Window});
    }
    // The centre of a shown row. The rows' area is the widest object
    // between the counters and the search boxes that starts lowest there
    // (the list's frame holds it and its header).
    QPoint Row(int row) {
        QRect rows;
        WaitFor(
            [&] {
                int top = -1, bottom = -1;
                const QList<TShownObject> shown = ShownObjects(Bus.Address, Pid, "filler,label");
                for (const TShownObject& o : shown) {
                    if (o.Role == "label" && o.Name.startsWith("Tracks: ")) top = o.Rect.bottom();
                    if (o.Role == "label" && o.Name == "Artist") bottom = o.Rect.top();
                }
                rows = {};
                for (const TShownObject& o : shown)
                    if (o.Role == "filler" && o.Rect.width() > 300 && o.Rect.height() > 100 &&
                        o.Rect.top() > top && o.Rect.bottom() < bottom &&
                        (rows.isNull() || o.Rect.top() > rows.top()))
                        rows = o.Rect;
                return top >= 0 && bottom >= 0 && !rows.isNull();
            },
            int(test::RealTimeMs(20000)));
        if (rows.isNull()) return {};
        // A row is the font's height plus the spacing.
        const int rowHeight = kSpacing + 15;
        return {rows.left() + 60, rows.top() + row * rowHeight + rowHeight / 2};
    }
    void Click(const QPoint& at, const QString& button = "1") {
        Xdo({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
        Xdo({"click", button});
    }
    // The right button at a point, then Down through the menu it opens: the
    // items a screen reader announces as they take the focus (disabled
    // ones are passed over), "name<TAB>states" each.
    QStringList MenuItemsReached(const QPoint& at, int downs) {
        test::TPipedChild follow({kSystemPython, QStringLiteral(KX_SOURCE_DIR) + "/tests/e2e/atspi_tree.py",
                                  QString::number(Pid), "focus"},
                                 {"DBUS_SESSION_BUS_ADDRESS=" + Bus.Address});
        if (!follow.ReadUntil([](const QByteArray& o) { return o.startsWith("ready\n"); }, 30000)) return {};
        Click(at, "3");
        test::RunTool("sleep", {"0.5"});
        for (int i = 0; i < downs; ++i) {
            const qsizetype before = follow.Output().count('\n');
            Type({"Down"});
            follow.ReadUntil([before](const QByteArray& o) { return o.count('\n') > before; },
                             test::RealTimeMs(5000));
        }
        Screenshot("BaseLibrarianX11_listmenu");
        QStringList out;
        for (const QString& line : QString::fromUtf8(follow.Output()).split('\n', Qt::SkipEmptyParts)) {
            const QStringList f = line.split('\t');
            if (f.size() >= 3 && f[0] == "menu item") out << f[1] + '\t' + f[2];
        }
        return out;
    }
    // Clicks every half second for a minute (120 BPM), as "name".
    QString ClickTrack(const QString& name) {
        const QString beat = St.Media + "/beat.wav", wav = St.Media + "/clicks.wav", out = St.Media + "/" + name;
        EXPECT_EQ(test::RunTool("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", beat, "synth", "0.03", "square",
                                        "900", "pad", "0", "0.47"})
                      .exitCode,
                  0);
        EXPECT_EQ(test::RunTool("sox", {beat, wav, "repeat", "119"}).exitCode, 0);
        if (out != wav)
            EXPECT_EQ(test::RunTool("ffmpeg", {"-y", "-loglevel", "error", "-i", wav, out}).exitCode, 0);
        return out;
    }
    // Tools > Scan BPM... on every row; Start is the dialog's default button.
    void ScanBpm() {
        Keys(Window, {"ctrl+a"});
        auto click = Menu("Tools > Scan BPM...");
        const QString scan = Await("^BPM Scan");
        ASSERT_FALSE(scan.isEmpty());
        test::RunTool("sleep", {"0.5"});
        Keys(scan, {"Return"});
        const QString finished = Await("^Finished");
        ASSERT_FALSE(finished.isEmpty());
        Screenshot("BaseLibrarianX11_bpm_finished");
        Keys(finished, {"Return"});
        ASSERT_TRUE(Gone("^Finished"));
        Keys(scan, {"Escape"});
        ASSERT_TRUE(Gone("^BPM Scan"));
    }
    // SIGTERM closes the window; a save question is answered No.
    void Close() {
        ::kill(Pid, SIGTERM);
        ASSERT_TRUE(WaitFor(
            [&] {
                if (Base->waitForFinished(500)) return true;
                Type({"n"});
                return false;
            },
            int(test::RealTimeMs(30000))));
        EXPECT_EQ(Base->exitCode(), 0) << St.Errors(0).constData();
    }
    // A screen reader's click on the menu item of that path ("Tools >
    // Stats..."). The click returns when what it opened closes: it runs
    // on while the object lives.
    std::unique_ptr<test::TPipedChild> Menu(const QString& path) const {
        return std::make_unique<test::TPipedChild>(
            QStringList{kSystemPython, QStringLiteral(KX_SOURCE_DIR) + "/tests/e2e/atspi_tree.py",
                        QString::number(Pid), "menupath", path},
            QStringList{"DBUS_SESSION_BUS_ADDRESS=" + Bus.Address});
    }
    // Waits for the program's window with that title.
    QString Await(const QString& title) const {
        QString w;
        WaitFor([&] { return !(w = FindWindow(Pid, title)).isEmpty(); }, int(test::RealTimeMs(20000)));
        return w;
    }
    bool Gone(const QString& title) const {
        return WaitFor([&] { return FindWindow(Pid, title).isEmpty(); }, int(test::RealTimeMs(20000)));
    }
    // The names a screen reader finds for objects of these roles.
    QStringList Names(const QString& roles) const {
        QStringList out;
        for (const TShownObject& o : ShownObjects(Bus.Address, Pid, roles))
            out << o.Name;
        return out;
    }
    QString Artist(const QString& file) const {
        for (const QString& l : QString::fromUtf8(test::RunTool("mutagen-inspect", {file}).out).split('\n'))
            if (l.startsWith("TPE1=")) return l.mid(5).trimmed();
        return {};
    }

    static constexpr int kSpacing = 16;
    TDesktopStation D;
    TStation& St = D.St;
    TScreenReaderBus Bus;
    std::unique_ptr<QProcess> Base;
    pid_t Pid = 0;
    QString Window;
};

class BaseLibrarianX11 : public TLibrarianDesk {};

} // namespace

TEST_F(BaseLibrarianX11, TrackEditorListMenuAndKeys) {
    const QString a = Track("a.mp3", "First", 500), b = Track("b.mp3", "Second", 600),
                  c = Track("c.mp3", "Third", 700);
    const QString lib = Library({a, b, c});
    StartBase({lib});
    ASSERT_FALSE(HasFatalFailure());

    // The tool bar's add buttons ask for what to add.
    for (const auto& [button, asks] : {std::pair{"Add folder", "^Browse for Folder"}, std::pair{"Add file", "^Open"}}) {
        ASSERT_TRUE(ClickButton(Bus.Address, Pid, button));
        const QString dialog = Await(asks);
        ASSERT_FALSE(dialog.isEmpty()) << button;
        Keys(dialog, {"Escape"});
        ASSERT_TRUE(Gone(asks)) << button;
    }

    // The right button on row 0 selects it and opens the list's menu; Down
    // reaches every item that is on: the editor's, not the track editor's
    // (not installed).
    const QPoint row0 = Row(0);
    ASSERT_FALSE(row0.isNull()) << "the list is not found";
    const QStringList reached = MenuItemsReached(row0, 8);
    QStringList names;
    for (const QString& item : reached)
        names << item.section('\t', 0, 0);
    for (const char* item :
         {"Export to player", "Track Properties...", "Copy file(s) to folder...", "Move to folder...",
          "Open file location", "Delete from list", "Delete from list + file", "Select All"})
        EXPECT_TRUE(names.contains(item)) << item << " not reached in\n" << reached.join('\n').toStdString();
    for (const QString& n : names)
        EXPECT_FALSE(n.startsWith("Cue Bench")) << "the track editor's item is on though it is not installed";
    Type({"Escape"});
    test::RunTool("sleep", {"0.5"});

    // Alt+3 opens the editor for the selected row; a new artist typed and
    // OK clicked with the mouse is written into the file and the editor goes.
    Keys(Window, {"alt+3"});
    QString editor;
    ASSERT_TRUE(WaitFor([&] { return !(editor = FindWindow(Pid, "^Track Properties")).isEmpty(); },
                        int(test::RealTimeMs(10000))));
    test::RunTool("sleep", {"0.5"});
    Xdo({"windowactivate", "--sync", editor});
    Type({"ctrl+a"});
    Xdo({"type", "--delay", "20", "Clicked Artist"});
    ASSERT_TRUE(ClickButton(Bus.Address, Pid, "OK"));
    EXPECT_TRUE(WaitFor([&] { return Artist(a) == "Clicked Artist"; }, int(test::RealTimeMs(20000))))
        << Artist(a).toStdString();
    EXPECT_TRUE(WaitFor([&] { return FindWindow(Pid, "^Track Properties").isEmpty(); },
                        int(test::RealTimeMs(10000))));
    EXPECT_EQ(Artist(b), "Second");

    // Alt+1, the list menu's key, opens the editor from the list too.
    Click(Row(1));
    Keys(Window, {"alt+1"});
    ASSERT_TRUE(WaitFor([&] { return !(editor = FindWindow(Pid, "^Track Properties")).isEmpty(); },
                        int(test::RealTimeMs(10000))));
    Keys(editor, {"Escape"});
    ASSERT_TRUE(WaitFor([&] { return FindWindow(Pid, "^Track Properties").isEmpty(); },
                        int(test::RealTimeMs(10000))));
    EXPECT_EQ(Artist(b), "Second");

    // Ctrl+Del on row 2 asks; Yes takes the file and the entry away.
    Click(Row(2));
    Keys(Window, {"ctrl+Delete"});
    test::RunTool("sleep", {"1"});
    Screenshot("BaseLibrarianX11_delete_question");
    EXPECT_TRUE(QFile::exists(c)) << "deleted before the question was answered";
    Type({"y"});
    EXPECT_TRUE(WaitFor([&] { return !QFile::exists(c); }, int(test::RealTimeMs(10000))));
    Keys(Window, {"ctrl+s"});
    EXPECT_TRUE(WaitFor(
        [&] {
            const TPlaylistEntryArr back = Saved(lib);
            return back.size() == 2 && back[0].filename == a && back[1].filename == b;
        },
        int(test::RealTimeMs(10000))));
    EXPECT_TRUE(QFile::exists(a) && QFile::exists(b));

    // Delete in the list removes the entry only, without a question.
    Click(Row(0));
    Keys(Window, {"Delete"});
    Keys(Window, {"ctrl+s"});
    EXPECT_TRUE(WaitFor(
        [&] {
            const TPlaylistEntryArr back = Saved(lib);
            return back.size() == 1 && back[0].filename == b;
        },
        int(test::RealTimeMs(10000))));
    EXPECT_TRUE(QFile::exists(a));
    Close();
}

TEST_F(BaseLibrarianX11, ListFontChosenInSettingsIsThereAfterARestart) {
    const QString lib = Library({Track("a.mp3", "First", 500)});
    StartBase({lib});
    ASSERT_FALSE(HasFatalFailure());
    // Tools > Preferences..., a click on the font sample, size 20 in the
    // font dialog.
    const auto click = Menu("Tools > Preferences...");
    const QString settings = Await("^Settings");
    ASSERT_FALSE(settings.isEmpty());
    // A check box of the window is stored at its click.
    QRect overwrite;
    ASSERT_TRUE(WaitFor(
        [&] {
            return !(overwrite = ButtonRect(Bus.Address, Pid, "Overwrite files when copying", "check box"))
                        .isNull();
        },
        int(test::RealTimeMs(10000))));
    Click(overwrite.center());
    QRect sample;
    ASSERT_TRUE(WaitFor([&] { return !(sample = ButtonRect(Bus.Address, Pid, "AaBb", "label")).isNull(); },
                        int(test::RealTimeMs(10000))));
    Click(sample.center());
    QString fontDialog;
    ASSERT_TRUE(WaitFor([&] { return !(fontDialog = FindWindow(Pid, "^Select Font")).isEmpty(); },
                        int(test::RealTimeMs(10000))));
    test::RunTool("sleep", {"0.5"});
    Keys(fontDialog, {"alt+s", "ctrl+a"});
    Xdo({"type", "--delay", "20", "20"});
    Screenshot("BaseLibrarianX11_font");
    Type({"Return"});
    ASSERT_TRUE(
        WaitFor([&] { return FindWindow(Pid, "^Select Font").isEmpty(); }, int(test::RealTimeMs(10000))));
    Keys(settings, {"Escape"});
    ASSERT_TRUE(
        WaitFor([&] { return FindWindow(Pid, "^Settings").isEmpty(); }, int(test::RealTimeMs(10000))));
    Close();
    const auto font = [&] {
        TBaseIni ini;
        LoadSettings(ini, St.Data() + "base.ini");
        return std::make_pair(ini.ListFont->Name(), int(ini.ListFont->Height()));
    };
    const auto chosen = font();
    // 20 points at 96 dots per inch.
    EXPECT_EQ(chosen.second, -27);
    {
        TBaseIni ini;
        LoadSettings(ini, St.Data() + "base.ini");
        EXPECT_TRUE(ini.OverwriteCopy());
    }

    // A second run that changes nothing keeps the font: it was read at start
    // and is the list's when the window closes again.
    StartBase({lib});
    ASSERT_FALSE(HasFatalFailure());
    test::RunTool("sleep", {"1"});
    Screenshot("BaseLibrarianX11_font_restarted");
    Close();
    EXPECT_EQ(font(), chosen);
}

TEST_F(BaseLibrarianX11, DamagedTrackDatabaseAtStartIsReported) {
    ASSERT_TRUE(test::WriteAll(St.Data() + "system.ini",
                               "object TSystemIni\n  AdditionalInfoStorage = aiSQLite\nend\n"));
    const QString db = QFileInfo(St.Data() + "../tracks.db").absoluteFilePath();
    ASSERT_TRUE(test::WriteAll(db, QByteArray("this is no database at all\n").repeated(200)));
    // The box comes while the window is being shown.
    Base = St.Start({Library({Track("a.mp3", "First", 500)})}, BuildDir() + "/programs/Base");
    Pid = pid_t(Base->processId());
    QString box;
    ASSERT_TRUE(WaitFor([&] { return !(box = FindWindow(Pid, "^Database$")).isEmpty(); },
                        int(test::RealTimeMs(30000))))
        << St.Errors(0).constData();
    Screenshot("BaseLibrarianX11_database_error");
    const QStringList labels = [&] {
        QStringList out;
        for (const TShownObject& o : ShownObjects(Bus.Address, Pid, "label"))
            out << o.Name;
        return out;
    }();
    EXPECT_TRUE(labels.join('\n').contains("Database error: ")) << labels.join('\n').toStdString();
    Keys(box, {"Return"});
    EXPECT_TRUE(
        WaitFor([&] { return FindWindow(Pid, "^Database$").isEmpty(); }, int(test::RealTimeMs(10000))));
    // The program goes on with its library.
    EXPECT_FALSE(Await("^Music Library").isEmpty());
    Close();
}

TEST_F(BaseLibrarianX11, BpmScanStatisticsAndCsvExportThroughTheirWindows) {
    KX_NEED_TOOL("sox");
    const QString clicks = ClickTrack("clicks.wav");
    const QString tone = Track("tone.mp3", "Second", 600);
    // An artist the CSV must quote.
    const QString lib = Library({clicks, tone}, {"Band, \"The\" Ones", "Solo"});
    StartBase({lib});
    ASSERT_FALSE(HasFatalFailure());

    ScanBpm();
    ASSERT_FALSE(HasFatalFailure());

    // Tools > Stats...: the two tracks and their two artists.
    auto click = Menu("Tools > Stats...");
    ASSERT_FALSE(Await("^Statistics").isEmpty());
    QStringList shown;
    EXPECT_TRUE(WaitFor(
        [&] {
            shown = Names("label,table cell,tree item,list item");
            return shown.contains("Solo") && shown.contains("Band, \"The\" Ones") && shown.contains("2");
        },
        int(test::RealTimeMs(20000))))
        << shown.join(" | ").toStdString();
    Screenshot("BaseLibrarianX11_statistics");
    Keys(Await("^Statistics"), {"Escape"});
    ASSERT_TRUE(Gone("^Statistics"));

    // File > Save As... with a ".csv" name writes the table.
    const QString csv = St.Media + "/library.csv";
    click = Menu("File > Save As...");
    ASSERT_TRUE(ChooseFile(Pid, "^Save", csv));
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(csv); }, int(test::RealTimeMs(10000))));
    // Read back with Python's csv module.
    const auto read =
        test::RunTool(kSystemPython, {"-c",
                                      "import csv, json, sys\n"
                                      "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                                      "    print(json.dumps(list(csv.reader(f))))\n",
                                      csv});
    ASSERT_EQ(read.exitCode, 0) << read.err.constData();
    const QJsonArray rows = QJsonDocument::fromJson(read.out).array();
    ASSERT_EQ(rows.size(), 3) << read.out.constData();
    QStringList header;
    for (const QJsonValue& v : rows[0].toArray())
        header << v.toString();
    EXPECT_EQ(header, QStringList({"artist", "title", "album", "year", "comment", "genre", "filename",
                                   "duration", "bitrate", "BPM", "gender", "language", "playcount"}));
    const QJsonArray first = rows[1].toArray(), second = rows[2].toArray();
    ASSERT_EQ(first.size(), 13);
    ASSERT_EQ(second.size(), 13);
    EXPECT_EQ(first[0].toString(), "Band, \"The\" Ones");
    EXPECT_EQ(first[6].toString(), clicks);
    EXPECT_NEAR(first[9].toString().toDouble(), 120, 1) << first[9].toString().toStdString();
    EXPECT_EQ(second[0].toString(), "Solo");
    EXPECT_EQ(second[1].toString(), "tone.mp3");
    EXPECT_EQ(second[6].toString(), tone);
    EXPECT_EQ(first[7].toString(), "00:01");
    Close();
}

TEST_F(BaseLibrarianX11, PrelistenIsHeardOnTheSoundCard) {
    KX_NEED_TOOL("parecord");
    // The pre-listen output (role 2) on the sound card.
    ASSERT_TRUE(WriteOutputRoles(St, {{2, ":default"}}));
    const QString tone = St.Tone("tone.wav", 880, 20);
    StartBase({Library({tone})});
    ASSERT_FALSE(HasFatalFailure());
    TSinkRecording rec(St.Root.filePath("prelisten.wav"));
    ASSERT_TRUE(rec.Start(St.Env));
    // The first row selected, Enter in the list: the pre-listen window plays it.
    Click(Row(0));
    Keys(Window, {"Return"});
    const QString player = Await("^Player");
    ASSERT_FALSE(player.isEmpty());
    Screenshot("BaseLibrarianX11_prelisten");
    ASSERT_TRUE(WaitFor([&] { return rec.Seconds() > 4; }, int(test::RealTimeMs(20000))));
    test::RunTool("sleep", {"2"});
    rec.Stop();
    const std::vector<float> left = LeftChannel(test::ReadAll(rec.Wav));
    const test::TToneMeter meter(left, 1);
    EXPECT_GE(meter.Onset(880, 0, meter.Frames(), 0.05f), 0) << "the track is heard on the sound card";
    Keys(player, {"Escape"});
    Close();
}

TEST_F(BaseLibrarianX11, ConversionAndCleanupOfStoredParameters) {
    KX_NEED_TOOL("sox");
    KX_NEED_TOOL("sqlite3");
    ASSERT_TRUE(test::WriteAll(St.Data() + "system.ini",
                               "object TSystemIni\n  AdditionalInfoStorage = aiSQLite\nend\n"));
    const QString db = QFileInfo(St.Data() + "../tracks.db").absoluteFilePath();
    const auto sql = [&](const QString& q) { return QString::fromUtf8(test::RunTool("sqlite3", {db, q}).out).trimmed(); };
    const QString clicks = ClickTrack("clicks.mp3");
    StartBase({Library({clicks})});
    ASSERT_FALSE(HasFatalFailure());
    // The scan stores the tempo in the track database.
    ScanBpm();
    ASSERT_FALSE(HasFatalFailure());
    const QString bpm = sql("SELECT bpm FROM tracks");
    ASSERT_NEAR(bpm.toDouble(), 120, 1) << bpm.toStdString();

    // Tools > Convert additional info...: from the database into the file's
    // APEv2 tag, for the selected rows.
    Keys(Window, {"ctrl+a"});
    auto click = Menu("Tools > Convert additional info...");
    const QString convert = Await("^Convert Additional Info");
    ASSERT_FALSE(convert.isEmpty());
    test::RunTool("sleep", {"0.5"});
    // From: the second store (SQLite); To: the first (the file's tag); Start.
    Keys(convert, {"Down", "Down", "Tab", "Down", "Tab", "space"});
    const QString sure = Await("^Convert$");
    ASSERT_FALSE(sure.isEmpty());
    Keys(sure, {"y"});
    const QString finished = Await("^Finished");
    ASSERT_FALSE(finished.isEmpty());
    Screenshot("BaseLibrarianX11_converted");
    Keys(finished, {"Return"});
    Keys(convert, {"Escape"});
    ASSERT_TRUE(Gone("^Convert Additional Info"));
    const auto ape = test::RunTool(kSystemPython, {"-c",
                                                   "import sys, mutagen.apev2\n"
                                                   "for k, v in mutagen.apev2.APEv2(sys.argv[1]).items():\n"
                                                   "    print(k + '=' + str(v))\n",
                                                   clicks});
    EXPECT_EQ(ape.exitCode, 0) << ape.err.constData();
    EXPECT_TRUE(QString::fromUtf8(ape.out).contains("=" + bpm)) << ape.out.constData();

    // Tools > Cache cleanup: the entry of a file that is gone goes, the
    // track's stays.
    // (A file gone from a folder that is there: an absent folder may be a
    // share not mounted.)
    ASSERT_EQ(sql("INSERT INTO tracks (fn, bpm) VALUES ('" + St.Media + "/gone.mp3', '77'); SELECT count(*) FROM "
                  "tracks WHERE bpm = '77'"),
              "1");
    const QString kept = sql("SELECT count(*) FROM tracks WHERE bpm <> '77'");
    click = Menu("Tools > Cache cleanup");
    ASSERT_FALSE(Await("^Cleanup").isEmpty());
    ASSERT_TRUE(ClickButton(Bus.Address, Pid, "Start"));
    EXPECT_TRUE(WaitFor([&] { return sql("SELECT count(*) FROM tracks WHERE bpm = '77'") == "0"; },
                        int(test::RealTimeMs(20000))));
    EXPECT_EQ(sql("SELECT count(*) FROM tracks WHERE bpm <> '77'"), kept);
    Screenshot("BaseLibrarianX11_cleanup");
    Keys(Await("^Cleanup"), {"Escape"});
    ASSERT_TRUE(Gone("^Cleanup"));
    Close();
}
