// The main window's messages, from inside the process and from other
// programs over the message layer.
#include "shell/tests/shell_fixture.h"

#include "foundation/ov_messages.h"
#include "platform/ipc/kx_instance.h"
#include "platform/ipc/kx_ipc.h"

using namespace kx;
using namespace kx::test;

namespace {

// The rows carry no extra info lines, so whatever reads the file gets the path alone. The text is
// UTF-8 with CRLF line ends, and an empty list still produces the header line.
void WriteList(const QString& file, const QStringList& entries) {
    QByteArray b = "#EXTM3U\r\n";
    for (const QString& e : entries)
        b += e.toUtf8() + "\r\n";
    WriteAll(file, b);
}

} // namespace

TEST_F(ShellTest, PingAndHealthAnswerAlways) {
    // Before the window is shown, and after.
    EXPECT_EQ(Shell->WndProc(WM_PING, 0, 0), kPingAnswer);
    Start();
    EXPECT_EQ(Shell->WndProc(WM_PING, 0, 0), kPingAnswer);
    EXPECT_EQ(Shell->WndProc(WM_HEALTH_QUERY, 0, 0), 1);
    // The flag is reached through the class and not through Shell, so its value does not end with
    // this window. It is set back to 1 below so that the 0 does not outlive the check.
    TPlayerShell::HealthFlag() = 0;
    EXPECT_EQ(Shell->WndProc(WM_HEALTH_QUERY, 0, 0), 0);
    TPlayerShell::HealthFlag() = 1;
}

TEST_F(ShellTest, WindowMessagesReachTheWindow) {
    Start();
    // The filter looks at the calls recorded so far, not only those after the message, so Start
    // must have made neither of the two. The restore message then makes both, in this order.
    Win.Minimized = true;
    Shell->WndProc(WM_RESTORE_INSTANCE, 0, 0);
    EXPECT_EQ(Win.Calls.filter(QRegularExpression("^(Minimize|RestoreMainWindow)$")),
              (QStringList{"Minimize", "RestoreMainWindow"}));
    Shell->WndProc(WM_LOCK_MAIN_WINDOW, 0, 0);
    Shell->WndProc(WM_USER_CHANGED, 0, 0);
    Shell->WndProc(WM_OPEN_DEVICE_SETTINGS, 0, 0);
    EXPECT_EQ(Win.Count("Lock"), 1);
    EXPECT_EQ(Win.Count("ApplyUserRights"), 1);
    EXPECT_EQ(Win.SettingsPages, std::vector<int>{2});
}

// 0x8088: 0 renumbers the playlist, 1 recomputes its statistics line, any
// other value does nothing; none of them touches the status panels.
TEST_F(ShellTest, PlaylistRefreshRecountsTheStatisticsOnOne) {
    Start();
    // Both counters are read after Start, which may already have raised them, so the checks see
    // only what the messages add.
    const int status = Win.Count("UpdateStatusDisplay");
    const int refreshes = Win.StatsRefreshes;
    // The second number is the running total, not the effect of one message: the first 1 brings it
    // to 1, then 0, 2 and -1 leave it there, and the last 1 brings it to 2.
    for (const auto& [wParam, stats] : {std::pair{1, 1}, {0, 1}, {2, 1}, {-1, 1}, {1, 2}}) {
        Shell->WndProc(WM_PLAYLIST_REFRESH, wParam, 0);
        EXPECT_EQ(Win.StatsRefreshes - refreshes, stats) << wParam;
    }
    EXPECT_EQ(Win.Count("UpdateStatusDisplay"), status);
}

TEST_F(ShellTest, InsertingPlaylistFilesFromOtherPrograms) {
    Start();
    const QString stack = DataFolder() + "Temp/Stack.m3u8";
    const QString dbtemp = DataFolder() + "Temp/DBTemp.m3u8";
    WriteList(stack, {"/m/s1.mp3", "/m/s2.mp3"});
    WriteList(dbtemp, {"/m/b1.mp3", "/m/b2.mp3", "/m/b3.mp3"});
    TKxListModel* lv = L0();
    // Reads the path column and strips folder and extension, so "/m/b1.mp3" is compared as "b1".
    auto texts = [&] {
        QStringList t;
        for (int i = 0; i < lv->Count(); ++i)
            t << QFileInfo(lv->_items.Get(i)->SubItems[5]).completeBaseName();
        return t;
    };
    Fill(lv, {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"});
    // A -1 in marked or selected means no such row. In selectedAfter it means the selection is not
    // checked, not that it must be empty.
    struct Row {
        int32_t w, l;
        int marked, selected;
        QStringList after;
        int selectedAfter;
    } rows[] = {
        {1, (2 << 16) + 1, -1, -1, {"a", "b", "c", "b1", "b2", "b3"}, -1}, // nothing marked: at the end
        {1, (2 << 16) + 1, 0, -1, {"a", "b1", "b2", "b3", "b", "c"}, -1},  // after the marked row
        {1, (3 << 16) + 1, -1, 1, {"a", "b", "b1", "b2", "b3", "c"}, 4},   // after the selected row, last one
                                                                           // selected
        {1, (9 << 16) + 1, -1, 0, {"a", "b", "c", "b1", "b2", "b3"}, 0},   // other codes: at the end
        {0, 1, -1, -1, {"a", "b", "c", "s1", "s2"}, -1},                   // generated playlist appended
        {0, 0, -1, -1, {"s1", "s2"}, -1},                                  // replaces the rows
        {7, 0, -1, -1, {"a", "b", "c"}, -1},                               // unknown: only the undo step
    };
    // The high half of LParam is the insertion code: (2 << 16) + 1 is 131073, and shifted right by
    // 16 it gives 2. The two list files are written once before the loop, so loading one must
    // leave it in place for the rows that follow.
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << " " << (r.l >> 16));
        lv->_ClearList();
        Fill(lv, {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"});
        lv->SetiMarked(r.marked);
        lv->ClearSelectionFast();
        if (r.selected >= 0) lv->SetSelected(r.selected, true);
        // Taken after the list is refilled and marked, so the one step expected below belongs to
        // the message alone. Even the unknown WParam 7 adds it, although the rows stay the same.
        const int undo = lv->UndoPos();
        Shell->WndProc(WM_LOAD_PLAYLIST_FILE, r.w, r.l);
        EXPECT_EQ(texts(), r.after);
        EXPECT_EQ(lv->UndoPos(), undo + 1);
        if (r.selectedAfter >= 0) {
            // With row 1 selected, the three files land at 2, 3 and 4, and the selection moves
            // from 1 to 4.
            EXPECT_EQ(lv->SelectedIndexes(), std::vector<int>{r.selectedAfter});
        }
    }
}

TEST_F(ShellTest, InsertingIsRefusedWithoutTheEditingRight) {
    Start();
    TUACUser& u = UAC().AddUser();
    u.Username = "Jo";
    // The closing right is removed too, so the end of the test shows that the session message
    // needs no such right.
    u.Permissions = kUACAllPerms & ~UACPermBit(ucEditPlaylist) & ~UACPermBit(ucAdmin) & ~UACPermBit(ucClose);
    UAC().SetUserPassword(u, "pw");
    ASSERT_TRUE(UAC().Login("Jo", "pw"));
    WriteList(DataFolder() + "Temp/DBTemp.m3u8", {"/m/b1.mp3"});
    Shell->WndProc(WM_LOAD_PLAYLIST_FILE, 1, (1 << 16) + 1);
    EXPECT_EQ(L0()->Count(), 0);
    EXPECT_TRUE(Dlg.AskedFor("permission"));
    // Log-off and shutdown close in order even so.
    Shell->WndProc(WM_QUERYENDSESSION, 0, 0);
    EXPECT_EQ(Quits, 1);
}

TEST_F(ShellTest, OtherProgramsReachOnlyTheAdmittedNumbers) {
    Start();
    // Hands the record straight to the handler, without an endpoint, and returns the answer the
    // sender would get.
    auto outside = [&](uint32_t msg, int32_t w = 0, int32_t l = 0) {
        ipc::TIpcMessage m;
        m.Msg = msg;
        m.WParam = w;
        m.LParam = l;
        m.Sent = true;
        return Shell->HandleIpcMessage(m);
    };
    EXPECT_EQ(outside(WM_PING), kPingAnswer);
    EXPECT_EQ(outside(WM_HEALTH_QUERY), 1);
    // An answer of 0 alone could also come from a message that was carried out, so the lock count
    // is checked afterwards. The same lock number sent through WndProc does lock the window.
    for (uint32_t msg : std::vector<uint32_t>{WM_ENGINE_END, WM_ENGINE_POSITION, WM_TRACK_EDITED,
                                              WM_LOG_ERROR, WM_QUERY_ITEM_TYPE, WM_LOCK_MAIN_WINDOW,
                                              WM_SAVE_RESUME_STATE, WM_START_NEXT_TIMER, uint32_t(0x9999)})
        EXPECT_EQ(outside(msg, 1, 1), 0) << std::hex << msg;
    EXPECT_EQ(Win.Count("Lock"), 0);
    // A copy-data number without its record is nothing.
    EXPECT_EQ(outside(WM_COPYDATA, 1, 1), 0);
    // The playlist for the second generator is written on request.
    Fill(L0(), {"/m/one.mp3"});
    // This number is admitted although it answers 0; only the written file tells it apart from a
    // refused one.
    EXPECT_EQ(outside(WM_SAVE_PLAYLIST_WINDOW), 0);
    EXPECT_TRUE(ReadAll(DataFolder() + "Temp/PlaylistWindow.m3u8").contains("/m/one.mp3"));
    // 0x0011 from outside closes in order.
    EXPECT_EQ(outside(WM_QUERYENDSESSION), 1);
    EXPECT_EQ(Quits, 1);
}

TEST_F(ShellTest, MainEndpointAndAlias) {
    ASSERT_TRUE(Shell->OpenMessageEndpoint());
    EXPECT_EQ(Shell->EndpointId(), int32_t(::getpid()));
    EXPECT_EQ(ipc::LookupDataFolderAlias(DataFolder()), Shell->EndpointId());
    int32_t result = 0;
    auto client = ipc::TIpcEndpoint::Open(-1, [](const ipc::TIpcMessage&) { return 0; });
    ASSERT_TRUE(client);
    // Send reports delivery, and the answer arrives separately in result. The engine message below
    // is therefore delivered successfully and still answered with 0.
    ASSERT_TRUE(client->Send(Shell->EndpointId(), WM_PING, 0, 0, 2000, &result));
    EXPECT_EQ(result, kPingAnswer);
    ASSERT_TRUE(client->Send(Shell->EndpointId(), WM_ENGINE_POSITION, 1, 1, 2000, &result));
    EXPECT_EQ(result, 0);
    client.reset();
    // Destroying the shell must withdraw the alias, after which the lookup gives 0 instead of the
    // process id.
    Shell.reset();
    EXPECT_EQ(ipc::LookupDataFolderAlias(DataFolder()), 0);
    TAudioInit::UnloadBass();
}

TEST_F(ShellTest, ControlPanelHeightsAndTheFirstActivation) {
    // -1 stands for no height kept. A size message before the start must not store one.
    Shell->WMSize(2); // before the start: nothing
    EXPECT_EQ(Shell->NormalCPHeight(), -1);
    Start();
    // Only the first activation after the start answers false; the next one answers true.
    EXPECT_FALSE(Shell->WMActivate());
    EXPECT_TRUE(Shell->WMActivate());
    Win.CPHeight = 300;
    Shell->WMSize(2); // maximised: the normal height is kept
    EXPECT_EQ(Shell->NormalCPHeight(), 300);
    Win.CPHeight = 500; // the operator makes it taller while maximised
    Shell->WMSize(0);   // restored: the maximised height is kept, the normal one comes back
    EXPECT_EQ(Shell->MaximizedCPHeight(), 500);
    EXPECT_EQ(Win.CPHeight, 300);
    // The two heights swap on each change: 300 was kept as the normal height, 500 as the maximised
    // one, so maximising again brings 500 back.
    Shell->WMSize(2);
    EXPECT_EQ(Win.CPHeight, 500);
    Shell->WMSize(1); // minimising forgets both
    EXPECT_EQ(Shell->NormalCPHeight(), -1);
    EXPECT_EQ(Shell->MaximizedCPHeight(), -1);
}

TEST_F(ShellTest, TheEncoderConnectionMessageGoesToBroadcastingAndClosingEndsIt) {
    Start();
    Shell->WndProc(WM_ENCODER_CONNECT, 1, 0);
    Shell->WndProc(WM_ENCODER_CONNECT, 0, 7); // any non-zero result is a failure
    // The first argument is passed on as it came, while the result is reduced to 0 or 1, so 7 is
    // recorded as 1.
    EXPECT_EQ(Bc.Calls.filter("EncoderConnect"), (QStringList{"EncoderConnect 1 0", "EncoderConnect 0 1"}));
    // Gives the close an output with index 0 to stop.
    PlayerIni().BOutputs->Add();
    Shell->CloseProgram();
    // Cuts off what was recorded before the first stop. Without a stop, indexOf gives -1 and mid
    // returns the whole list, so the comparison still fails. The order matters: encoder first,
    // then the reconnect timers, then the final clean-up.
    const QStringList tail = Bc.Calls.mid(Bc.Calls.indexOf("StopEncoder 0"));
    EXPECT_EQ(tail.filter(QRegularExpression("^(StopEncoder|StopReconnectTimer|FinalizeBroadcasting)")),
              (QStringList{"StopEncoder 0", "StopReconnectTimer -1", "FinalizeBroadcasting"}));
}
