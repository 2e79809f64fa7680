#include "platform/system/kx_process.h"
#include "platform/system/kx_shell.h"

#include "tests/support/kx_helperprocess.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_privatebus.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <unistd.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QUrl>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>

using namespace kx::sys;

class TFakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    explicit TFakeLogind(kx::test::TCallRecorder& r) : FRec(r) {}
public slots:
    void PowerOff(bool interactive) { FRec.Add(QStringLiteral("PowerOff %1").arg(interactive)); }
    void Reboot(bool interactive) { FRec.Add(QStringLiteral("Reboot %1").arg(interactive)); }

private:
    kx::test::TCallRecorder& FRec;
};

class Shell : public kx::test::TPrivateBusTest {};

TEST_F(Shell, PowerActionsGoToLogindNotInteractive) {
    const QDBusMessage msg = LogindPowerMessage(TPowerAction::PowerOff);
    EXPECT_EQ(msg.service(), "org.freedesktop.login1");
    EXPECT_EQ(msg.path(), "/org/freedesktop/login1");
    EXPECT_EQ(msg.interface(), "org.freedesktop.login1.Manager");
    EXPECT_EQ(msg.member(), "PowerOff");
    EXPECT_EQ(msg.arguments(), QVariantList{false});
    EXPECT_EQ(LogindPowerMessage(TPowerAction::Reboot).member(), "Reboot");

    const QDBusConnection client = Connect("client");
    QString error;
    // No logind on this bus yet: a clear failure, not a silent success.
    EXPECT_FALSE(RequestPowerAction(TPowerAction::PowerOff, client, &error));
    EXPECT_TRUE(error.contains("ServiceUnknown")) << error.toStdString();

    auto logind = std::make_unique<TFakeLogind>(rec);
    Serve(logind.get(), "org.freedesktop.login1", "/org/freedesktop/login1");
    EXPECT_TRUE(RequestPowerAction(TPowerAction::PowerOff, client, &error)) << error.toStdString();
    EXPECT_TRUE(RequestPowerAction(TPowerAction::Reboot, client, &error)) << error.toStdString();
    EXPECT_EQ(rec.Calls(), QStringList({"PowerOff 0", "Reboot 0"}));
    logind.release()->deleteLater(); // deleted on its thread's way out
}

TEST_F(Shell, FileManagerAndXdgOpenFallback) {
    QTemporaryDir dir;
    // A stand-in xdg-open first on PATH records what it was asked to open.
    const QString log = dir.filePath("xdg.log");
    ASSERT_TRUE(kx::test::WriteAll(dir.filePath("xdg-open"),
                                   "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + QFile::encodeName(log) + "'\n"));
    QFile::setPermissions(dir.filePath("xdg-open"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(dir.path()) + ":" + oldPath);

    const QString file = dir.filePath("a song.mp3");
    ASSERT_TRUE(kx::test::WriteAll(file, "x"));
    const QDBusConnection client = Connect("client");

    // No file manager on the bus: the folder opens with xdg-open.
    EXPECT_TRUE(ShowItemInFileManager(file, client));
    for (int i = 0; i < 200000 && kx::test::ReadAll(log).isEmpty(); ++i)
        usleep(100);
    EXPECT_EQ(kx::test::ReadAll(log), QFile::encodeName(dir.path()) + "\n");

    ServeFileManager();
    EXPECT_TRUE(ShowItemInFileManager(file, client));
    EXPECT_EQ(rec.Calls(),
              QStringList({"ShowItems " + QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)}));
    EXPECT_TRUE(rec.Calls().value(0).endsWith("/a%20song.mp3")) << rec.Calls().value(0).toStdString();

    qputenv("PATH", oldPath);
    EXPECT_FALSE(OpenWithDefaultApp(""));
}

// The watched launch: a failing xdg-open, a missing one and a good one, and
// the file manager asked without blocking. Failures come back through the
// callback, from the event loop, with the reason in words.
TEST_F(Shell, WatchedLaunchReportsWhatFailed) {
    QTemporaryDir dir;
    const QString opener = dir.filePath("xdg-open");
    const auto writeOpener = [&](int status) {
        ASSERT_TRUE(kx::test::WriteAll(opener, "#!/bin/sh\nexit " + QByteArray::number(status) + "\n"));
        QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    const QByteArray oldPath = qgetenv("PATH");
    // Only the test's folder: with no opener there, xdg-open is missing.
    qputenv("PATH", QFile::encodeName(dir.path()));
    QObject context;
    QStringList failed;
    const TLaunchFailed onFailed = [&](const QString& reason) { failed << reason; };
    // Done once the launch's watcher under the context is gone.
    const auto settle = [&](int reports) {
        for (int i = 0; i < 20000 && (failed.size() < reports || !context.children().isEmpty()); ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            usleep(500);
        }
        return failed.size() == reports && context.children().isEmpty();
    };

    const struct {
        int Status; // -1: no opener
        const char* Says;
    } cases[] = {
        {4, "Unable to open \"/srv/a b\": no program could open it (xdg-open exit status 4)."},
        {2, "Unable to open \"/srv/a b\": it does not exist (xdg-open exit status 2)."},
        {9, "Unable to open \"/srv/a b\": xdg-open failed (xdg-open exit status 9)."},
        {-1, "Unable to open \"/srv/a b\": xdg-open could not be started (No such file or directory)."},
        {0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Status);
        failed.clear();
        if (c.Status >= 0)
            writeOpener(c.Status);
        else
            QFile::remove(opener);
        EXPECT_EQ(OpenWithDefaultApp("/srv/a b", onFailed, &context), c.Status >= 0);
        // Never from within the call: the caller may still be in its menu.
        EXPECT_TRUE(failed.isEmpty());
        const int reports = *c.Says ? 1 : 0;
        ASSERT_TRUE(settle(reports)) << failed.join('\n').toStdString();
        if (reports) {
            EXPECT_EQ(failed.value(0), QString::fromLatin1(c.Says));
        }
    }

    // No file manager on the bus: the folder goes to the (failing) opener.
    const QDBusConnection client = Connect("client");
    const QString file = dir.filePath("song.mp3");
    writeOpener(4);
    failed.clear();
    ShowItemInFileManager(file, onFailed, &context, client);
    ASSERT_TRUE(settle(1));
    EXPECT_TRUE(failed.value(0).startsWith("Unable to open \"" + dir.path() + "\""))
        << failed.value(0).toStdString();
    // A file manager answers: nothing fails, the opener is not asked.
    ServeFileManager();
    failed.clear();
    ShowItemInFileManager(file, onFailed, &context, client);
    for (int i = 0; i < 20000 && rec.Calls().isEmpty(); ++i) {
        QCoreApplication::processEvents();
        usleep(500);
    }
    ASSERT_TRUE(settle(0));
    EXPECT_EQ(rec.Calls().size(), 1);
    qputenv("PATH", oldPath);
}

TEST(Trash, MovesIntoTheUsersTrash) {
    QTemporaryDir dir;
    const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("data")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("folder/inner")));
    EXPECT_EQ(MoveToTrash(dir.filePath("folder")), 0);
    EXPECT_TRUE(QFileInfo(dir.filePath("data/Trash/files/folder/inner")).isDir());
    EXPECT_EQ(MoveToTrash(dir.filePath("missing")), ENOENT);
    qputenv("XDG_DATA_HOME", oldHome);
}

#include "test_shell.moc"
