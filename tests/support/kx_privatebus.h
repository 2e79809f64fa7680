#pragma once
// A private D-Bus for tests: its own dbus-daemon, objects served on it from
// a thread of their own, and a fake desktop file manager
// (org.freedesktop.FileManager1) that records what it was asked to show.
#include "tests/support/kx_helperprocess.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>

namespace kx::test {

// What the fake services were asked.
struct TCallRecorder {
    std::mutex lock;
    QStringList calls;
    void Add(const QString& s) {
        std::lock_guard g(lock);
        calls << s;
    }
    QStringList Calls() {
        std::lock_guard g(lock);
        return calls;
    }
};

class TFakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    explicit TFakeFileManager(TCallRecorder& r) : FRec(r) {}
public slots:
    void ShowItems(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        FRec.Add("ShowItems " + uris.join(','));
    }

private:
    TCallRecorder& FRec;
};

// A private bus: its own dbus-daemon in the foreground, a helper of the test
// (kx_helperprocess.h): stopped with the test, and with the test process
// however that ends; what it says goes to a log, not to the test's output.
class TPrivateBus {
public:
    TPrivateBus() {
        if (!HaveTool("dbus-daemon") || !FDir.isValid()) return;
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        THelperOptions io;
        io.stdOut = out[1];
        io.log = FDir.filePath("dbus-daemon.log");
        FDaemon = THelperProgram::Start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, io);
        ::close(out[1]);
        // The address is the first line it prints (real time: a real program starts).
        QByteArray line;
        char c;
        pollfd p{out[0], POLLIN, 0};
        while (FDaemon && !line.endsWith('\n') && ::poll(&p, 1, int(RealTimeMs(10000))) > 0 &&
               ::read(out[0], &c, 1) == 1)
            line += c;
        ::close(out[0]);
        FAddress = QString::fromUtf8(line).trimmed();
    }
    QString Address() const { return FAddress; }

private:
    QTemporaryDir FDir;
    std::unique_ptr<THelperProgram> FDaemon; // stopped (SIGTERM, then SIGKILL) when it goes
    QString FAddress;
};

// A test on a private bus: connections by name, and one served object.
class TPrivateBusTest : public ::testing::Test {
protected:
    void SetUp() override { KX_NEED(!bus.Address().isEmpty(), "a private D-Bus (dbus-daemon)"); }
    void TearDown() override {
        FServiceThread.quit();
        FServiceThread.wait();
        for (const QString& name : FConnections)
            QDBusConnection::disconnectFromBus(name);
    }
    QDBusConnection Connect(const QString& name) {
        FConnections << name;
        return QDBusConnection::connectToBus(bus.Address(), name);
    }
    // Serves the object on its own connection from a thread of its own, so a
    // blocking call from the test thread gets its answer. The object is made
    // before that thread starts: the thread reads it (its meta-object) from
    // its first call on, and the start is what orders the two threads (Qt's
    // own hand-over between them is hidden from the thread sanitizer).
    void Serve(QObject* object, const QString& service, const QString& path) {
        ASSERT_FALSE(FServiceThread.isRunning()) << "one served object a test, made before its thread";
        object->moveToThread(&FServiceThread);
        FServiceThread.start();
        QDBusConnection c = Connect("service-" + service);
        ASSERT_TRUE(c.isConnected());
        ASSERT_TRUE(c.registerObject(path, object, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(c.registerService(service));
    }
    // The fake file manager served; it goes with its thread.
    void ServeFileManager() {
        auto* fm = new TFakeFileManager(rec);
        // Connected before the thread starts, which then reads the connection.
        QObject::connect(&FServiceThread, &QThread::finished, fm, &QObject::deleteLater);
        Serve(fm, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1");
    }

    TPrivateBus bus;
    TCallRecorder rec;
    QThread FServiceThread;
    QStringList FConnections;
};

} // namespace kx::test
