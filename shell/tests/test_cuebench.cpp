// The track editor's request for its next file, against a fake editor: a
// Python program with an endpoint of its own that asks and writes down what
// it was answered.
#include "foundation/ov_copydata.h"
#include "shell/tests/copydata_py.h"
#include "shell/tests/shell_fixture.h"
#include "tests/support/kx_testutil.h"

#include <QtCore/QElapsedTimer>

using namespace kx;
using namespace kx::test;

namespace {

const char* kFakeCuebench = R"PY(
import os, socket, struct, sys
MAGIC = 0x314D584B
H = struct.Struct('<IB3xIIiiII')
run = os.environ['XDG_RUNTIME_DIR'] + '/orvalis'
me = os.getpid()
path = '%s/%d.sock' % (run, me)
srv = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
srv.bind(path)
os.chmod(path, 0o600)
srv.listen(4)
player, step, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
c = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
c.connect('%s/%d.sock' % (run, player))
c.sendall(H.pack(MAGIC, 2, 0, 0x80D4, step, me, 0, 0))
srv.settimeout(10)
conn, _ = srv.accept()
def exact(n):
    b = b''
    while len(b) < n:
        chunk = conn.recv(n - len(b))
        if not chunk: raise SystemExit('closed')
        b += chunk
    return b
magic, kind, seq, msg, w, l, dw, n = H.unpack(exact(H.size))
data = exact(n)
with open(out, 'w') as f:
    if kind == 4:
        conn.sendall(H.pack(MAGIC, 3, seq, 0, 0, 1, 0, 0))
        f.write('copydata %d %d %s' % (w, dw, data.hex()))
    else:
        f.write('message %d %x %d %d' % (kind, msg, w, l))
conn.close()
os.unlink(path)
)PY";

class CuebenchTest : public ShellTest {
public:
    void SetUp() override {
        ShellTest::SetUp();
        Start();
        ASSERT_TRUE(Shell->OpenMessageEndpoint());
    }
    // The fake editor asks with this step; returns what it was answered.
    QString Ask(int step) {
        const QString out = Base + "/answer.txt";
        QFile::remove(out);
        kx::test::TPipedChild p(
            {"python3", "-c", kFakeCuebench, QString::number(Shell->EndpointId()), QString::number(step), out}, {},
            true);
        EXPECT_TRUE(p.Started());
        QElapsedTimer t;
        t.start();
        while (!p.Wait(5) && t.elapsed() < kx::test::RealTimeMs(15000))
            H->Advance(10);
        p.Finish(1000); // what it wrote, for the message below
        EXPECT_EQ(p.ExitCode(), 0) << p.Output().toStdString();
        return QString::fromUtf8(ReadAll(out));
    }
    int Selected() { return L0()->FirstSelected(); }
    void Select(int row) {
        L0()->ClearSelectionFast();
        L0()->SetSelected(row, true);
    }
};

} // namespace

TEST_F(CuebenchTest, NextFileSkipsSpecialItems) {
    const QString pid = QString::number(Shell->EndpointId());
    Fill(L0(),
         {"/m/one.mp3", "http://radio.example/live", "https://radio.example/x", "/m/Zwei ünd drei.mp3"});
    Select(0);
    const QString answer = Ask(1);
    const QByteArray record = PyRecord({"path", "/m/Zwei ünd drei.mp3"});
    ASSERT_EQ(record.size(), 2050);
    EXPECT_EQ(answer, "copydata " + pid + " 1 " + QString::fromLatin1(record.toHex()));
    EXPECT_EQ(Selected(), 3);
    EXPECT_EQ(L0()->NextSelected(3), -1);
    // Back again, over the same special items.
    EXPECT_TRUE(Ask(-1).startsWith("copydata " + pid + " 1 "));
    EXPECT_EQ(Selected(), 0);
}

TEST_F(CuebenchTest, NoFileIsSaidSo) {
    Fill(L0(), {"/m/one.mp3", "/m/two.mp3", "http://radio.example/live"});
    const QString noFile = "message 2 80e4 0 0";
    Select(1);
    EXPECT_EQ(Ask(0), noFile);
    EXPECT_EQ(Selected(), 1);
    // Past the end, also over a special item.
    EXPECT_EQ(Ask(1), noFile);
    EXPECT_EQ(Selected(), 1);
    Select(0);
    EXPECT_EQ(Ask(-1), noFile);
    EXPECT_EQ(Selected(), 0);
    // No selection.
    L0()->ClearSelectionFast();
    EXPECT_EQ(Ask(1), noFile);
    // A name that does not fit the record with its terminating zero.
    Fill(L0(), {"/" + QString(1024, u'x'), "/" + QString(1023, u'y')});
    Select(1);
    EXPECT_EQ(Ask(2), noFile);
    EXPECT_EQ(Selected(), 1);
    EXPECT_TRUE(Ask(3).startsWith("copydata "));
    EXPECT_EQ(Selected(), 4);
}

// A file sent to an editor that is gone counts as handed over: the selection
// moves on as it would had the editor taken it.
TEST_F(CuebenchTest, AFailedSendStillHandsTheFileOver) {
    Fill(L0(), {"/m/one.mp3", "/m/two.mp3"});
    Select(0);
    Shell->WndProc(WM_CUEBENCH_STEP, 1, 0x7FFFFFF0); // no endpoint has that id
    EXPECT_EQ(Selected(), 1);
    EXPECT_EQ(L0()->NextSelected(1), -1);
}
