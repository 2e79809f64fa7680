// Broadcast outputs and their lock, the stored list items (categories, HTTP
// targets, devices, tabs) and their rules.

#include "foundation/ov_broadcast.h"
#include "foundation/ov_settypes.h"
#include "foundation/tests/settings_testutil.h"
#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>

using namespace kx;
using namespace kx::test;

// Add() draws the identifier as it makes the output. The set drops duplicates, so a size of 3
// after three calls means that no two outputs of the collection share one. The loop then fixes the
// form: four letters from A to Z.
TEST(BroadcastOutputs, IdentifiersAreUniqueInTheirCollection) {
    TBroadcastSettings b;
    std::set<QString> ids;
    for (int i = 0; i < 3; ++i)
        ids.insert(b.BOutputs->Add().EncoderID());
    EXPECT_EQ(ids.size(), 3u);
    for (const QString& id : ids) {
        ASSERT_EQ(id.size(), 4);
        for (QChar c : id)
            EXPECT_TRUE(c >= u'A' && c <= u'Z');
    }
    // An output made outside a collection has no siblings to differ from, and its identifier stays
    // empty until one is assigned.
    TBroadcastOutput loose;
    EXPECT_TRUE(loose.EncoderID().isEmpty());
    // A stored identifier replaces the drawn one.
    QTemporaryDir dir;
    b.BOutputs->GetItem(0).EncoderID = "KEEP";
    SaveSettings(b, dir.filePath("b.ini"));
    TBroadcastSettings r;
    LoadSettings(r, dir.filePath("b.ini"));
    EXPECT_EQ(r.BOutputs->GetItem(0).EncoderID(), "KEEP");
    // Item 2 kept the identifier that Add() drew for it, so this shows that drawn identifiers go
    // to the file like assigned ones, and that reading puts them over whatever the new collection
    // drew for itself.
    EXPECT_EQ(r.BOutputs->GetItem(2).EncoderID(), b.BOutputs->GetItem(2).EncoderID());
}

TEST(BroadcastOutputs, AddressKinds) {
    TBroadcastOutput o;
    // A server made up of white space counts as no server at all, which leaves the output with
    // statistics only. The WMA test is stricter: it looks for the capital letters at the very
    // start, so "wma:8080" and " WMA" with its leading blank both fail it, and so does the shorter
    // "WM".
    struct {
        const char* server;
        bool statsOnly, wma;
    } cases[] = {{"", true, false},          {"   ", true, false},
                 {"\t \r\n", true, false},   {"WMA:8080", false, true},
                 {"wma:8080", false, false}, {"WM", false, false},
                 {" WMA", false, false},     {"icecast://h:8000/", false, false}};
    for (const auto& c : cases) {
        o.sServer = c.server;
        EXPECT_EQ(o.StatsOnly(), c.statsOnly) << c.server;
        EXPECT_EQ(o.IsWMA(), c.wma) << c.server;
    }
    // Format 8 gives custom encoder 1, while format 6 stands for no custom encoder and gives -1. A
    // caller has to check for -1 before using the result as an index.
    o.iFormat = 8;
    EXPECT_EQ(o.CustomEncoderIndex(), 1);
    o.iFormat = 6;
    EXPECT_EQ(o.CustomEncoderIndex(), -1);
}

// The status text depends on three things: the switch for all broadcasting, the output's own
// bEnabled and whether it has a reader thread. The texts change when UpdateEncoderStatus is
// called, so each change of a switch here is followed by a call.
TEST(BroadcastOutputs, Status) {
    TBroadcastSettings b;
    TBroadcastOutput& off = b.BOutputs->Add();
    TBroadcastOutput& idle = b.BOutputs->Add();
    TBroadcastOutput& active = b.BOutputs->Add();
    idle.bEnabled = true;
    active.bEnabled = true;
    // The idle and active outputs differ in ReaderThrd alone, so a thread with nothing to do is
    // enough to tell the two apart.
    struct TIdle : TThread {
        TIdle() : TThread("status") {}
        void Execute() override {}
    } worker;
    active.ReaderThrd = &worker;
    // The main switch is still off here, which outweighs both bEnabled and a reader thread: all
    // three outputs read "off".
    b.UpdateEncoderStatus();
    for (const TBroadcastOutput& o : *b.BOutputs)
        EXPECT_EQ(o.Status, "off");
    b.bEnableBroadcast = true;
    b.UpdateEncoderStatus();
    EXPECT_EQ(off.Status, "off");
    EXPECT_EQ(idle.Status, "idle");
    EXPECT_EQ(active.Status, "active");
    // The worker is declared after the settings and is therefore destroyed before them. Clearing
    // the pointer keeps the output from holding the address of a dead thread while the settings
    // are torn down.
    active.ReaderThrd = nullptr;
}

TEST(BroadcastOutputs, LockIsReentrantAndExclusive) {
    TBroadcastSettings b;
    TBroadcastOutput& o = b.BOutputs->Add();
    // The flag is read outside the lock, so it has to be atomic; the counters are plain values
    // that rely on TBroadcastLock.
    std::atomic<bool> stop{false};
    // The thread raises both counters inside one locked section, so whoever holds the lock sees
    // them in step with each other.
    std::thread counter([&] {
        while (!stop) {
            TBroadcastLock lock;
            o.SetListeners(o.FListeners + 1);
            o.SetPeakListeners(std::max(o.FPeakListeners, o.FListeners));
        }
    });
    for (int i = 0; i < 200; ++i) {
        TBroadcastLock outer;
        const int before = o.FListeners;
        {
            // A lock that could not be taken twice by one thread would hang here. One that let go
            // completely when the inner guard ends would let the counter thread in before the
            // check below, and FListeners could then differ from the value read before.
            TBroadcastLock inner; // re-entered on the same thread
            b.UpdateEncoderStatus();
        }
        EXPECT_EQ(o.FListeners, before); // nobody else got in
    }
    stop = true;
    counter.join();
    TBroadcastLock lock;
    // The count only rises, so the peak was raised with it on every pass and the two end up equal.
    EXPECT_EQ(o.FPeakListeners, o.FListeners);
}

TEST(BroadcastOutputs, ListenerHistoryKeepsTheLastSixty) {
    TListenerHistory h;
    for (int i = 0; i < 75; ++i)
        h.Push({i, 0});
    // Of 75 entries the first 15, numbered 0 to 14, have been pushed out. Index 0 is the oldest
    // one left, 15, and index 59 is the newest, 74.
    ASSERT_EQ(h.Count(), 60);
    EXPECT_EQ(h.At(0).L, 15);
    EXPECT_EQ(h.At(59).L, 74);
}

// Outputs that read one mount (however its address is written, own or
// through a statistics server) count its listeners once in a total, with
// the highest count one of them read.
TEST(BroadcastOutputs, ListenerSourcesCountEachMountOnce) {
    // The counts are mostly different powers of ten, so a mount that is counted twice or left out
    // shows up in the digits of the sum.
    TBroadcastSettings b;
    struct TCase {
        const char* server;
        int relayType; // -1: no statistics server
        const char *relayAddress, *relayMount;
        int listeners;
    };
    const TCase outputs[] = {
        // the mount /live of h:8000, five ways; one of them read nothing
        {"h:8000/live", -1, "", "", 5},
        {"HTTP://H:8000/live", -1, "", "", 5},
        {"", 1, "http://h:8000/", "live", 5},
        {"", 1, "h:8000", "/live", 0},
        {"x:1/other", 1, "h:8000", "/live", 5},
        // other mounts, ports, the whole server: counted apart
        {"h:8000/Live", -1, "", "", 1},
        {"h:8001/live", -1, "", "", 10},
        {"", 1, "h:8000", "", 100},
        // SHOUTcast stream 1 three ways, stream 2 apart
        {"h:9000", -1, "", "", 1000},
        {"h:9000,1", -1, "", "", 1000},
        {"", 0, "h:9000", "", 1000},
        {"", 0, "h:9000", "2", 10000},
        // read nothing, or their own count: each on its own
        {"", -1, "", "", 0},
        {"[IA]:8010", -1, "", "", 20000},
        {"", 7, "h:8000", "/live", 0},
    };
    for (const TCase& c : outputs) {
        TBroadcastOutput& o = b.BOutputs->Add();
        o.sServer = c.server;
        // A relay type of -1 switches the statistics server off; 0 and above switch it on,
        // including 7, for which no source is expected.
        o.bUseRelay = c.relayType >= 0;
        o.iRelayType = c.relayType;
        o.sRelayAddress = c.relayAddress;
        o.sRelayMount = c.relayMount;
        o.SetListeners(c.listeners);
    }
    const auto source = [&](int i) { return b.BOutputs->GetItem(i).ListenerSource(); };
    // Scheme, letter case of the host, a closing slash and the slash before the mount make no
    // difference to the source. Output 4 has its own server "x:1/other", yet its source is that of
    // the statistics server, which takes precedence.
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(source(i), source(0)) << i;
    // The path is case-sensitive, unlike the host: /Live is another mount than /live. Output 7
    // names no mount and so stands for the whole server.
    for (int i = 5; i <= 8; ++i)
        EXPECT_NE(source(i), source(0)) << i;
    // A SHOUTcast address without a stream number means stream 1, so "h:9000" and "h:9000,1" give
    // one source, and so does the statistics server with an empty mount.
    EXPECT_EQ(source(9), source(8));
    EXPECT_EQ(source(10), source(8));
    EXPECT_NE(source(11), source(8));
    EXPECT_EQ(source(12), "");
    EXPECT_EQ(source(14), "");
    TBroadcastLock lock;
    // The five outputs on /live give 5 once, even though one of them read 0, and the three on
    // stream 1 give 1000 once. With the separate sources this makes 31116.
    EXPECT_EQ(b.SumListeners(), 5 + 1 + 10 + 100 + 1000 + 10000 + 20000);

    // Outputs without a source add up: each reads its own.
    TListenerTotal total;
    // The two entries without a source give 2 + 2 = 4. The three for "m" give their highest count,
    // 3, whatever order they come in, so the total is 7.
    total.Add({}, 2);
    total.Add({}, 2);
    total.Add("m", 0);
    total.Add("m", 3);
    total.Add("m", 1);
    EXPECT_EQ(total.Total(), 7);
}

TEST(Categories, CustomCategoryAndDefaults) {
    TFileTypesArray list;
    // EXPECT_THROW checks the type but not the text, so the inner handler compares the message and
    // throws the exception on for the outer check.
    EXPECT_THROW(
        {
            try {
                list.GetItem(kCustomCategoryIndex);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "CF is not set");
                throw;
            }
        },
        std::runtime_error);
    list.Init();
    // GetItem returns a reference to the stored item and not to a copy, so the Id set through it
    // is there at the next lookup.
    TPlFileType& cf = list.GetItem(30000);
    cf.Id = "custom";
    EXPECT_EQ(list.GetItem(30000).Id(), "custom");

    list.MakeDefaults();
    ASSERT_EQ(list.Count(), 9);
    const char* names[] = {"Type 0",         "Type 1",  "Commercial",     "Jingle", "Time Announcement",
                           "Network Stream", "Command", "Text to Speech", "Teaser"};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(list[i].Name(), names[i]);
    EXPECT_EQ(list[1].Mix(), 2.5f);
    EXPECT_TRUE(list[1].MixPointDetect());
    EXPECT_EQ(list[2].Color(), 0x0909A2);
    EXPECT_EQ(list[5].Color(), clNone);
    list.SetItem(0, list[3]); // does nothing
    EXPECT_EQ(list[0].Name(), "Type 0");
}

TEST(Categories, AssignToCopiesTheRulesOnly) {
    TPlFileType a, b;
    MutateAll(a);
    // The object called is the source and the argument is the target: b still has its initial
    // values, and a takes them over. Name, colour and mix point threshold keep what MutateAll gave
    // them.
    b.AssignTo(a); // back to the initial rules
    EXPECT_FALSE(a.IsMix());
    EXPECT_EQ(a.FileTypeFolders(), "");
    EXPECT_EQ(a.BedLevel(), 0);
    EXPECT_NE(a.Name(), ""); // not copied
    EXPECT_NE(a.Color(), clNone);
    EXPECT_NE(a.MixPointThreshold(), b.MixPointThreshold());

    TPlaylistTab t, u;
    MutateAll(t);
    t.AssignTo(u);
    EXPECT_EQ(u.Caption(), t.Caption());
    EXPECT_EQ(u.TabType(), t.TabType());
    EXPECT_EQ(u.FileName(), t.FileName());
    // Folder is left out of the copy, so u keeps its own empty one although the other three
    // properties came over from t.
    EXPECT_EQ(u.Folder(), "");
}

TEST(StoredItems, KeysWrittenOnlyWhenNotDefault) {
    QTemporaryDir dir;
    struct THolder : TKxComponent {
        TObjectProp<THTTPRequests> Req{this, "Req"};
        TObjectProp<TPlaylistTabs> Tabs{this, "Tabs"};
    } h;
    h.Req->Add();
    h.Req->Add().Enabled = false;
    TPlaylistTab& tab = h.Tabs->Add();
    tab.Cols->Add().Width = 5;
    const QString text = QString::fromUtf8(TextOf(h, dir.filePath("h.txt")));
    // Enabled is true by default, so the first request leaves no line for it and the one match
    // comes from the second request.
    EXPECT_EQ(text.count("Enabled = "), 1);
    EXPECT_TRUE(text.contains("Enabled = False"));
    EXPECT_FALSE(text.contains("AuxOutput"));
    EXPECT_FALSE(text.contains("AuxRepeat"));
    EXPECT_FALSE(text.contains("AuxFade"));
    EXPECT_FALSE(text.contains("Version"));
    tab.AuxOutput = 2;
    tab.AuxRepeat = true;
    tab.AuxFade = true;
    tab.Cols->GetItem(0).Version = 1;
    const QString text2 = QString::fromUtf8(TextOf(h, dir.filePath("h.txt")));
    for (const char* key : {"AuxOutput = 2", "AuxRepeat = True", "AuxFade = True", "Version = 1"})
        EXPECT_TRUE(text2.contains(key)) << key;
}

TEST(Devices, LookupByMethod) {
    // The three flags at the end of an entry mean enabled, input and loopback, in that order, as
    // the lookups below show. The two speakers share one driver text, so that text alone cannot
    // tell them apart.
    std::vector<TAudioDeviceInfo> pulse = {
        {"Speakers A", "pci-0", "", "", true, false, false},
        {"Speakers B", "pci-0", "", "", true, false, false},
        {"USB", "usb-1", "front", "", true, false, false},
    };
    std::vector<TAudioDeviceInfo> alsa = {
        {"Mic", "", "", "hw:0", true, true, false},
        {"Out", "", "", "hw:0", true, false, false},
        {"Off", "", "", "hw:1", false, false, false},
        {"Loop", "", "", "hw:2", true, true, true},
    };
    std::vector<TAudioDeviceInfo> jack = {{"system", "system", "", "", true, false, false}};
    int enumerations = 0;
    // The lister holds references to the local lists and the counter, so it has to be taken out
    // again before the test returns.
    SetAudioDeviceLister([&](int method, bool) {
        ++enumerations;
        return method == 0 ? pulse : method == 1 ? alsa : jack;
    });
    TOutputDevice o;
    o.Method = 0;
    o.DeviceID = ":default";
    EXPECT_EQ(o.GetDeviceIdx(), 1);
    o.DeviceID = ":decode";
    EXPECT_EQ(o.GetDeviceIdx(), 0);
    // ":default" and ":decode" have fixed results, 1 and 0, and are answered without asking for
    // the device list.
    EXPECT_EQ(enumerations, 0);
    // Driver text and device name are both compared without regard to case; the name decides
    // between devices with the same driver text.
    o.DeviceID = "PCI-0";
    o.DeviceName2 = "speakers a";
    EXPECT_EQ(o.GetDeviceIdx(), 0);
    o.DeviceName2 = "gone";
    EXPECT_EQ(o.GetDeviceIdx(), 1); // the last with that driver text
    // This identifier is the driver text "usb-1" and the next field "front" run together. It
    // matches only when the call is given true.
    o.DeviceID = "usb-1front";
    EXPECT_EQ(o.GetDeviceIdx(), -1);
    EXPECT_EQ(o.GetDeviceIdx(true), 2);
    o.Method = 1;
    o.DeviceID = "hw:0";
    EXPECT_EQ(o.GetDeviceIdx(), 1); // inputs are not considered
    o.DeviceID = "hw:1";
    EXPECT_EQ(o.GetDeviceIdx(), -1); // disabled
    o.DeviceID = ":auto";
    EXPECT_EQ(o.GetDeviceIdx(), -1);
    o.Method = 2;
    o.DeviceID = "system";
    EXPECT_EQ(o.GetDeviceIdx(), 0);
    o.Method = -1;
    EXPECT_EQ(o.GetDeviceIdx(), -1);

    TInputDevice in;
    EXPECT_EQ(in.Method(), -1);
    EXPECT_EQ(in.GetDeviceIdx(), -1);
    in.Method = 3;
    in.DeviceID = ":default";
    // An input's ":default" is 0, where an output's is 1.
    EXPECT_EQ(in.GetDeviceIdx(), 0);
    in.DeviceID = "nothing";
    // Inputs tell their failures apart: -1 when no method is set, -2 when the device is not found
    // and -3 when it is a loopback device.
    EXPECT_EQ(in.GetDeviceIdx(), -2);
    in.Method = 1;
    in.DeviceID = "hw:0";
    // The same "hw:0" gave 1 for an output. The result is a position in the full list, not one
    // among the inputs.
    EXPECT_EQ(in.GetDeviceIdx(), 0);
    in.DeviceID = "hw:2"; // loopback
    EXPECT_EQ(in.GetDeviceIdx(), -3);
    SetAudioDeviceLister({});
}

TEST(DSPChain, AssignToLeavesTheTargetsValuesStateAndPreset) {
    TDSPItemC a, b;
    MutateAll(a);
    a.H = 17;
    b.Params = QStringList{"1", "2"};
    b.State = psActive;
    b.PresetName = "Rock";
    // H is copied along with the plugin's description, although it is a run-time value that is not
    // written to a file.
    a.AssignTo(b);
    EXPECT_EQ(b.T(), a.T());
    EXPECT_EQ(b.DispName(), a.DispName());
    EXPECT_EQ(b.PluginPath(), a.PluginPath());
    EXPECT_EQ(b.PluginType(), a.PluginType());
    EXPECT_EQ(b.IntDSPKind(), a.IntDSPKind());
    EXPECT_EQ(b.H, 17u);
    EXPECT_EQ(b.Params(), (QStringList{"1", "2"}));
    EXPECT_EQ(b.State(), psActive);
    EXPECT_EQ(b.PresetName(), "Rock");
}

TEST(DSPChain, ReadBackInOrderActiveButNotRunning) {
    QTemporaryDir dir;
    struct THolder : TKxComponent {
        TObjectProp<TDSPItemsC> Chain{this, "Chain"};
    } h, back;
    const char* names[] = {"Equalizer", "(DSP) Simple High Pass Filter [filter.so:hpf]", "Compressor"};
    for (const char* n : names) {
        TDSPItemC& d = h.Chain->Add();
        d.DispName = n;
        d.H = 99;                                        // run-time: never written
        d.IntDsp = std::make_unique<TDSPEffectObject>(); // nor this
    }
    (*h.Chain)[1].State = psActive;
    (*h.Chain)[1].Params = QStringList{"0.25", "1"};
    const QString file = dir.filePath("chain.txt");
    SaveComponentToTextFile(h, file);
    LoadComponentFromTextFile(back, file);
    ASSERT_EQ(back.Chain->Count(), 3);
    for (int i = 0; i < 3; ++i) {
        const TDSPItemC& d = (*back.Chain)[i];
        EXPECT_EQ(d.DispName(), names[i]);
        EXPECT_EQ(d.H, 0u);
        EXPECT_EQ(d.IntDsp, nullptr);
        EXPECT_EQ(d.Frm, nullptr);
        // The state that was stored comes back as it was, but reading creates no effect object: an
        // item can be psActive while IntDsp is still null.
        EXPECT_EQ(d.State(), i == 1 ? psActive : psOff);
    }
    EXPECT_EQ((*back.Chain)[1].Params(), (QStringList{"0.25", "1"}));
}
