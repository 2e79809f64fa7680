// The scheduler's commands on real folders and peers: getfile with its
// deletion after play, the notes command, run (a recording program gets its
// arguments intact), send (through a socat pseudo-terminal pair and a local
// socket), autointro and the group switches.
#include "audio/AudioEngine.h"
#include "foundation/ov_datafolder.h"
#include "scheduler/ov_scheduler_commands.h"
#include "scheduler/tests/scheduler_fixture.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <set>

namespace schedtest {
namespace {

// Feeds command text straight to the engine's command methods and checks what comes back: a
// returned string for getfile and notes, and effects in files, terminals, sockets or the log for
// the rest. Run and send finish in the background, so their tests poll with WaitReal, which also
// drains the main-thread queue that brings errors into the log. Errors() rereads the whole log, so
// its counts and positions depend on the order of the commands before it in the same test. Tests
// that use background work end by waiting for the command threads.
class CommandsTest : public SchedulerTest {
protected:
    // Real-time wait for something another process or thread does; a
    // program started on a machine with every core busy can take seconds.
    static bool WaitReal(const std::function<bool()>& done, int ms = 30000) {
        QElapsedTimer t;
        t.start();
        // The condition is tested before the time limit, so one that already holds returns without
        // sleeping. The clock here is real time, since other processes do not follow the fixture's
        // virtual clock.
        while (!done() && t.elapsed() < kx::test::RealTimeMs(ms)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            ProcessMainThreadQueue();
            usleep(5000);
        }
        ProcessMainThreadQueue();
        // The condition runs once more after it has succeeded, so a callback must stay true once
        // met. Callbacks that consume input therefore keep what they read in a variable outside
        // the lambda.
        return done();
    }
    // A file whose modification time is the given number of minutes ago;
    // files are made in age order, apart, so that their creation times
    // (where the file system keeps them) agree.
    QString Aged(const QString& folder, const QString& name, int minutesAgo) {
        usleep(20000);
        QDir().mkpath(folder);
        const QString path = folder + "/" + name;
        kx::test::WriteAll(path, "x");
        QFile f(path);
        // QFile sets a file time only on an open file, and ReadWrite keeps the content. The time
        // is set after the write because writing would move it to now.
        f.open(QIODevice::ReadWrite);
        // Minutes become negative seconds: 30 minutes ago is -1800 s.
        f.setFileTime(QDateTime::currentDateTime().addSecs(-60 * minutesAgo),
                      QFileDevice::FileModificationTime);
        return path;
    }
    // Returns the message column of the rows whose first column is "error", in log order.
    QStringList Errors() const {
        QStringList out;
        for (int i = 0; i < Log.Count(); ++i)
            if (std::as_const(*Log._items[i]).SubItems[0] == "error")
                out << std::as_const(*Log._items[i]).SubItems[1];
        return out;
    }
};

TEST_F(CommandsTest, GetfileChoosesByAgeAndDeletesOnlyAfterPlay) {
    const QString ads = Dir.filePath("Ads");
    const QString oldest = Aged(ads, "old.mp3", 30);
    Aged(ads, "list.m3u8", 20);
    const QString newest = Aged(ads, "new.wav", 10);
    // The text file and the directory below are both newer than new.wav, so /newest returns
    // new.wav only if other file types and folders are passed over. That leaves three candidates:
    // old.mp3, list.m3u8 and new.wav.
    Aged(ads, "notes.txt", 0);
    QDir().mkpath(ads + "/folder.mp3");
    const QString cmd = QStringLiteral("getfile ") + ads.toLower();
    EXPECT_EQ(E->ProcessGetfileCommand(cmd + " /newest"), newest)
        << "the folder is found without regard to case";
    EXPECT_EQ(E->ProcessGetfileCommand(cmd + " /oldest"), oldest);
    EXPECT_EQ(E->ProcessGetfileCommand(cmd), "") << "no method";
    EXPECT_EQ(E->ProcessGetfileCommand("getfile " + Dir.filePath("none") + " /random"), "");

    // /random /delete: a played file is never chosen again, and is deleted
    // when a player stops.
    PlayerIni().GetFileDeleteToRecycleBin = false;
    std::set<QString> seen;
    const QString first = E->ProcessGetfileCommand(cmd + " /random /delete");
    ASSERT_FALSE(first.isEmpty());
    // Choosing a file with /delete does not remove it; this call puts it in line for deletion. The
    // loop shows the difference, as files that are chosen but never marked keep coming back.
    E->MarkGetfileForDeletion(first); // the play-next engine started it
    // Two candidates remain, and both must turn up. With an even random pick, 30 draws miss one of
    // them about twice in a billion runs.
    for (int i = 0; i < 30; ++i) {
        const QString f = E->ProcessGetfileCommand(cmd + " /random /delete");
        EXPECT_NE(f, first);
        seen.insert(f);
    }
    EXPECT_FALSE(QFileInfo::exists(first)) << "deleted at the next getfile";
    EXPECT_EQ(seen.size(), 2u);
    const QString second = *seen.begin();
    E->MarkGetfileForDeletion(second);
    // The hook is called directly on the next line, so the test must stop here if the engine has
    // not installed one.
    ASSERT_TRUE(AudioEngineHooks().OnStop);
    AudioEngineHooks().OnStop(); // a player stopped
    EXPECT_FALSE(QFileInfo::exists(second));

    // To the recycle bin: the file lands in the user's trash.
    PlayerIni().GetFileDeleteToRecycleBin = true;
    // Two of the three candidates are gone, so /oldest can only return the last one.
    const QString third = E->ProcessGetfileCommand(cmd + " /oldest /delete");
    // On Linux, removing a file needs write permission on its folder, not on the file, so a
    // read-only file must still go.
    QFile::setPermissions(third, QFileDevice::ReadOwner); // read-only
    E->MarkGetfileForDeletion(third);
    E->DeletePendingGetfileFiles();
    EXPECT_FALSE(QFileInfo::exists(third));
    EXPECT_TRUE(E->PendingGetfileFiles().empty());
}

TEST_F(CommandsTest, RemoteGetfileDeletesOnlyInsideTheDataAndMediaFolders) {
    const QString outside = Aged(Dir.filePath("Out"), "a.mp3", 1);
    const QString inside = Aged(DataFolder() + "GetfileTest", "b.mp3", 1);
    EXPECT_EQ(E->ProcessGetfileCommand("getfile " + Dir.filePath("Out") + " /newest /delete",
                                       TCommandOrigin::Remote),
              outside);
    // The test marks the file just as for a local command, so it survives only if the remote
    // origin is still respected when marking and deleting.
    E->MarkGetfileForDeletion(outside);
    E->DeletePendingGetfileFiles();
    EXPECT_TRUE(QFileInfo::exists(outside)) << "plays, but is not deleted";
    EXPECT_EQ(Errors().size(), 1);
    PlayerIni().GetFileDeleteToRecycleBin = false;
    EXPECT_EQ(E->ProcessGetfileCommand("getfile " + DataFolder() + "GetfileTest /newest /delete",
                                       TCommandOrigin::Remote),
              inside);
    E->MarkGetfileForDeletion(inside);
    E->DeletePendingGetfileFiles();
    EXPECT_FALSE(QFileInfo::exists(inside));
}

TEST_F(CommandsTest, NotesCommand) {
    Profile().Zone2Tabs->Clear();
    Profile().Zone3Tabs->Clear();
    Profile().Zone2Tabs->Add().TabType = 0;
    // The tabs are laid out so that position, type and caption all matter: News is the second
    // notes tab of zone 3, and Info comes after a tab of another type in zone 2.
    auto& n2 = Profile().Zone2Tabs->Add();
    n2.TabType = 7;
    n2.Caption = QStringLiteral("Info");
    Profile().Zone3Tabs->Add().TabType = 7;
    auto& n3 = Profile().Zone3Tabs->Add();
    n3.TabType = 7;
    n3.Caption = QStringLiteral("News");
    // An empty result means success. The caption matches without regard to case, and the spaces
    // around the text are dropped.
    EXPECT_EQ(E->ProcessNotepadCommand(QStringLiteral("load text Z3 news; Hello there ")), "");
    ASSERT_EQ(Host.Notes.size(), 1u);
    EXPECT_EQ(Host.Notes[0].Zone, 3);
    EXPECT_EQ(Host.Notes[0].Tab, 1);
    EXPECT_EQ(Host.Notes[0].Content, "Hello there");
    // Without a zone prefix the caption alone finds the tab, here in zone 2.
    EXPECT_EQ(E->ProcessNotepadCommand(QStringLiteral("load text Info;x")), "");
    EXPECT_EQ(Host.Notes[1].Zone, 2);
    EXPECT_EQ(E->ProcessNotepadCommand(QStringLiteral("load text News no semicolon")),
              "Invalid command syntax");
    EXPECT_EQ(E->ProcessNotepadCommand(QStringLiteral("load text ")), "Invalid command syntax");
    EXPECT_EQ(E->ProcessNotepadCommand(QStringLiteral("load text Sport;x")),
              "Specified notepad tab does not exist.");
    // News exists, but in zone 3, so the prefix restricts the search instead of merely preferring
    // a zone.
    EXPECT_EQ(E->ProcessNotepadCommand(QStringLiteral("load text Z1 News;x")),
              "Specified notepad tab does not exist.");
    // From outside, a file outside the data and media folders shows as text.
    const QString secret = Dir.filePath("secret.txt");
    kx::test::WriteAll(secret, "secret");
    // The command still succeeds and reaches the host. Only the MayRead flag and one logged error
    // set it apart from the same text given locally below.
    EXPECT_EQ(E->ProcessNotepadCommand("load text News;" + secret, TCommandOrigin::Remote), "");
    EXPECT_FALSE(Host.Notes.back().MayRead);
    EXPECT_EQ(Errors().size(), 1);
    EXPECT_EQ(E->ProcessNotepadCommand("load text News;" + secret), "");
    EXPECT_TRUE(Host.Notes.back().MayRead);
}

TEST_F(CommandsTest, RunPassesArgumentsIntactWithoutAShell) {
    const QString record = Dir.filePath("args.json");
    const QString script = Dir.filePath("rec.py");
    // The script writes to a temporary name and renames it, so the wait below, which looks only
    // for the final name, cannot meet half-written JSON.
    kx::test::WriteAll(script, "#!/usr/bin/env python3\nimport json, sys\n"
                               "open(sys.argv[1] + '.tmp', 'w').write(json.dumps(sys.argv[2:]))\n"
                               "import os; os.rename(sys.argv[1] + '.tmp', sys.argv[1])\n");
    QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
    // Quotes group words, and three quotes in a row stand for one literal quote, so the third
    // argument arrives as say "hi". The script and record paths are unquoted, so the test folder's
    // path must contain no spaces.
    E->ProcessRunCommand(
        QStringLiteral("run %1 %2 \"a  b\" $HOME \"say \"\"\"hi\"\"\"\" ;ls").arg(script, record));
    ASSERT_TRUE(WaitReal([&] { return QFileInfo::exists(record); }));
    const QJsonArray args = QJsonDocument::fromJson(kx::test::ReadAll(record)).array();
    // The script leaves out its own name and the record path, so four arguments remain. $HOME and
    // ;ls arrive as plain text because no shell expands or splits them.
    ASSERT_EQ(args.size(), 4);
    EXPECT_EQ(args[0].toString(), "a  b");
    EXPECT_EQ(args[1].toString(), "$HOME");
    EXPECT_EQ(args[2].toString(), "say \"hi\"");
    EXPECT_EQ(args[3].toString(), ";ls");
    E->ProcessRunCommand(QStringLiteral("run /nonexistent/program x"));
    ASSERT_TRUE(WaitReal([&] { return !Errors().isEmpty(); }));
    // Position 0 also shows that the successful run before it logged no error.
    EXPECT_EQ(Errors()[0], "run command error: No such file or directory (/nonexistent/program x)");
    EXPECT_TRUE(E->WaitForCommandThreads(5000));
}

TEST_F(CommandsTest, SendWritesToADeviceAndALocalSocket) {
    if (!kx::test::HaveTool("socat")) GTEST_FAIL() << "socat is needed (scripts/install-deps)";
    const QString devices = Dir.filePath("dev");
    QDir().mkpath(devices);
    // What is written to one end of the pair comes out at the other. Raw mode without echo keeps
    // the line ending unchanged and sends nothing back.
    kx::test::TPipedChild socat({QStringLiteral("socat"), "pty,raw,echo=0,link=" + devices + "/ttyTEST1",
                                 "pty,raw,echo=0,link=" + devices + "/ttyTEST2"});
    ASSERT_TRUE(socat.Started());
    ASSERT_TRUE(WaitReal([&] {
        return QFileInfo::exists(devices + "/ttyTEST1") && QFileInfo::exists(devices + "/ttyTEST2");
    }));
    // Non-blocking reads let the polling callback return when no data is there yet, and O_NOCTTY
    // keeps the terminal from becoming the controlling one of the test process.
    const int peer =
        ::open(QFile::encodeName(devices + "/ttyTEST2").constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(peer, 0);
    // An existing name that is not a device, for the refusal checked further down.
    kx::test::WriteAll(devices + "/plainfile", "x");
    E->SetDeviceFolder(devices);

    // The interpreter hands the text over lower-cased.
    E->ProcessSendCommand(QStringLiteral("send TTYtest1 Hello World").toLower());
    QByteArray got;
    // The text may arrive in pieces, so reads are collected until the line ending appears.
    ASSERT_TRUE(WaitReal([&] {
        char buf[256];
        const ssize_t n = ::read(peer, buf, sizeof buf);
        if (n > 0) got.append(buf, n);
        return got.endsWith("\r\n");
    }));
    EXPECT_EQ(got, "hello world\r\n");
    ::close(peer);

    // Four refusals in turn: no text, a path instead of a name, a regular file, and a port missing
    // from the device folder. They are checked by position, so the errors must arrive in command
    // order.
    E->ProcessSendCommand(QStringLiteral("send ttytest1"));
    E->ProcessSendCommand(QStringLiteral("send ../dev/ttytest1 x"));
    E->ProcessSendCommand(QStringLiteral("send plainfile x"));
    E->ProcessSendCommand(QStringLiteral("send com1 x"));
    ASSERT_TRUE(WaitReal([&] { return Errors().size() == 4; }));
    EXPECT_EQ(Errors()[0], "send: Invalid command syntax");
    EXPECT_TRUE(Errors()[1].startsWith("send command error: invalid device name"))
        << Errors()[1].toStdString();
    EXPECT_TRUE(Errors()[2].startsWith("send command error: no such device")) << Errors()[2].toStdString();
    EXPECT_EQ(Errors()[3], "send command error: no such device \"com1\"");
    // COM ports count from 1 and ttyS devices from 0, so com3 becomes ttyS2.
    EXPECT_EQ(MapComPortName("com3"), "ttyS2");
    socat.Kill();

    // "pipe\x": the local socket x in the runtime folder.
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", Dir.path().toUtf8());
    QLocalServer server;
    ASSERT_TRUE(server.listen(Dir.filePath("studio")));
    E->ProcessSendCommand(QStringLiteral("send pipe\\studio on air"));
    QLocalSocket* client = nullptr;
    ASSERT_TRUE(WaitReal([&] {
        // The callback runs many times but must take the connection only once. The socket belongs
        // to the server, which deletes it.
        if (!client && server.hasPendingConnections()) client = server.nextPendingConnection();
        // "on air" plus carriage return and line feed is 6 + 2 = 8 bytes.
        return client && client->bytesAvailable() >= 8;
    }));
    EXPECT_EQ(client->readAll(), "on air\r\n");
    // The variable applies to the whole process, so it is put back only after the text has arrived
    // and the sender no longer needs it.
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    EXPECT_TRUE(E->WaitForCommandThreads(5000));
}

TEST_F(CommandsTest, AutointroAndGroups) {
    Profile().AutoJingles->Clear();
    for (const char* name : {"Morning", " Evening ", "Noon"})
        Profile().AutoJingles->Add().Name = QString::fromUtf8(name);
    // The stored name has spaces around it and a capital letter, yet "evening" after the comma
    // must match it. Noon is not listed and stays enabled.
    E->ProcessAutointroCommand(QStringLiteral("autointro disable morning, evening"));
    EXPECT_FALSE(Profile().AutoJingles->GetItem(0).Enabled);
    EXPECT_FALSE(Profile().AutoJingles->GetItem(1).Enabled);
    EXPECT_TRUE(Profile().AutoJingles->GetItem(2).Enabled);
    E->ProcessAutointroCommand(QStringLiteral("autointro enable evening"));
    EXPECT_TRUE(Profile().AutoJingles->GetItem(1).Enabled);
    E->ProcessAutointroCommand(QStringLiteral("autointro toggle noon"));
    ProcessMainThreadQueue();
    // Comparing the whole list shows that the unknown verb logged this one error and the valid
    // commands before it logged none.
    EXPECT_EQ(Errors(), QStringList({"autintro: invalid command cyntax"}));

    Add([](TSchedule& e) {
        e.GroupName = QStringLiteral("News");
        e.EnabledEvent = false;
    });
    Add([](TSchedule& e) {
        e.GroupName = QStringLiteral("Ads");
        e.EnabledEvent = false;
    });
    // The group name matches without regard to case, and the event in the other group must stay
    // disabled.
    E->EnableEventGroup(QStringLiteral("news"), true);
    EXPECT_TRUE(E->Event(0)->EnabledEvent);
    EXPECT_FALSE(E->Event(1)->EnabledEvent);
}

} // namespace
} // namespace schedtest
