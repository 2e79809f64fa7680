// The stream outputs list against a real icecast2 with the real broadcast
// engine: ticking an output brings its mount up at once, unticking takes
// it down (also when the dialog is then cancelled), and Delete removes the
// output's rows from the listener statistics database.
#include "broadcast/tests/broadcast_fixture.h"

#include "broadcast/ov_stats.h"
#include "dialogs/frm_outputlists.h"
#include "dialogs/tests/page_host_fake.h"
#include "foundation/ov_profile.h"
#include "tests/support/kx_icecast.h"
#include "tests/support/kx_need.h"

#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

namespace bctest {
namespace {

class EncoderListIcecast : public BroadcastFixture {
protected:
    TRecordingBass Recording;
    kx::test::TIcecast Ice;
    TProfileStd Profile;
    std::unique_ptr<kx::test::TFakePageHost> PageHost;
    std::unique_ptr<TEncoderListFr> List;
    void SetUp() override {
        KX_NEED_TOOL("icecast2");
        KX_NEED_TOOL("sqlite3");
        SetUpModule(&Recording);
        // Has to be set before Ice.Start(), which each test calls for itself if it needs the
        // server.
        Ice.SourceTimeoutS = 15;
        PageHost = std::make_unique<kx::test::TFakePageHost>(Profile);
        // The fake host hands starts and stops on to the real engine by index, so a tick in the
        // list acts on a real stream.
        PageHost->OnStart = [](int i) { kx::StartEncoder(i); };
        PageHost->OnStop = [](int i) { kx::StopEncoder(i); };
    }
    void TearDown() override {
        // The list works on Settings and PageHost, so it goes first, before the base class takes
        // the module down.
        List.reset();
        BroadcastFixture::TearDown();
    }
    // Call it after the outputs are added: LoadPage makes the rows from Settings.
    void Open() {
        List = std::make_unique<TEncoderListFr>(Settings, *PageHost);
        List->show();
        List->LoadPage();
    }
    // Waits up to 15 s for the mount's presence to equal `up`, so with false it waits for the
    // mount to go. The result is false if that never happens in time.
    bool MountUp(const QString& mount, bool up) {
        return Pace([&] { return Ice.Mounts().contains(mount) == up; }, 15000);
    }
};

TEST_F(EncoderListIcecast, TickingBringsTheMountUpAndUntickingTakesItDown) {
    ASSERT_TRUE(Ice.Start());
    TBroadcastOutput& o = AddOutput(QString("127.0.0.1:%1/live").arg(Ice.Port), 1);
    o.sPassword = Ice.SourcePass;
    // The row has to start unticked: setting a check state that is already there changes nothing
    // in Qt and would start nothing.
    o.bEnabled = false;
    Open();
    QTreeWidgetItem* row = List->lvEncoders->topLevelItem(0);
    row->setCheckState(0, Qt::Checked);
    ASSERT_TRUE(MountUp("/live", true)) << Log.Lines().join('\n').toStdString();
    EXPECT_TRUE(Running(0));
    row->setCheckState(0, Qt::Unchecked);
    // Cancelled straight after the untick, without waiting for the mount to go, so the checks
    // below show that the cancel does not revive the output.
    List->CancelPage();
    EXPECT_TRUE(MountUp("/live", false));
    EXPECT_FALSE(Out(0).bEnabled());
    EXPECT_FALSE(Running(0));
}

TEST_F(EncoderListIcecast, DeleteLeavesNoStatisticsRowOfTheOutput) {
    TBroadcastOutput& a = AddOutput("127.0.0.1:1/a", 0);
    TBroadcastOutput& b = AddOutput("127.0.0.1:1/b", 0);
    a.bEnabled = false;
    b.bEnabled = false;
    // Both IDs are copied before the delete, since `a` no longer refers to a living output after
    // it.
    const QString gone = a.EncoderID(), kept = b.EncoderID();
    ASSERT_NE(gone, kept);
    kx::Tdm_stats db(Settings, [this] { return Data.path() + "/"; });
    db.Start();
    ASSERT_TRUE(db.Connected());
    const QString file = Data.filePath("EncoderStats.db");
    const auto cli = [&](const QString& sql) {
        // The tool ends its output with a newline, which has to go before comparing with "0" or
        // "1".
        return QString::fromUtf8(kx::test::RunTool("sqlite3", {file, sql}).out).trimmed();
    };
    // Two rows for the output to be deleted and one for the other, so the counts must go from 2
    // and 1 to 0 and 1.
    cli(QString("INSERT INTO stats VALUES('%1',3,46000,1,0);INSERT INTO stats VALUES('%1',4,46000,2,0);"
                "INSERT INTO stats VALUES('%2',5,46000,1,0);")
            .arg(gone, kept));
    // the dialog's host deletes the statistics through the database object
    struct THost : kx::test::TFakePageHost {
        using TFakePageHost::TFakePageHost;
        // A local struct cannot use the test's local variables, so it gets the database through
        // this pointer, which must be set before the delete.
        kx::Tdm_stats* Db = nullptr;
        void DeleteStatsForEncoder(const QString& id) override { Db->DeleteDataForEncoder(id); }
    } host(Profile);
    host.Db = &db;
    TEncoderListFr list(Settings, host);
    list.LoadPage();
    list.lvEncoders->setCurrentItem(list.lvEncoders->topLevelItem(0));
    list.BitBtn3->click();
    EXPECT_EQ(cli(QString("SELECT count(*) FROM stats WHERE eid='%1'").arg(gone)), "0");
    EXPECT_EQ(cli(QString("SELECT count(*) FROM stats WHERE eid='%1'").arg(kept)), "1");
    ASSERT_EQ(Settings.BOutputs->Count(), 1);
    EXPECT_EQ(Out(0).EncoderID(), kept);
    list.CancelPage();
    db.Stop();
}

} // namespace
} // namespace bctest
