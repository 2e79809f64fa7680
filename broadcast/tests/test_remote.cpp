// The remote control against curl: the query grammar, the password with its
// growing pause per address, rights, the HTTP limits (methods, body sizes,
// chunked uploads), the playlist actions on a fake player, and a stop while
// requests wait for the main thread.

#include "broadcast/ov_remote.h"
#include "broadcast/ov_remote_gate.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_users.h"

#include "tests/support/kx_need.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_threads.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>
#include <set>

using namespace kx;

namespace {

class TFakePlayer final : public IRemotePlayer {
public:
    std::set<int> Denied;
    QStringList Rows = {"A", "B", "C", "D"};
    int Marked = -1;
    QStringList Commands, Reports;
    bool ShuffleOn = false, RepeatOn = false, Mic = false;
    std::atomic<bool> Block{false};

    bool HasPerm(int perm) override { return !Denied.count(perm); }
    int ExecRemoteCommand(const QString& command) override {
        Commands << command;
        return command.startsWith(QLatin1String("next")) ? 5 : 0;
    }
    void WriteReport(const QString& text) override { Reports << text; }
    int RowCount() override { return int(Rows.size()); }
    int MarkedRow() override { return Marked; }
    TRemoteRow Row(int index) override {
        TRemoteRow r;
        r.Title = Rows[index];
        r.FileName = QStringLiteral("/m/%1 & <x>.wav").arg(Rows[index]);
        return r;
    }
    int64_t PlaylistLastChanged() override { return 42; }
    void DeleteRow(int index) override { Rows.removeAt(index); }
    void MoveRow(int from, int to) override { Rows.move(from, to); }
    bool SetNextTrack(int index) override { return index >= 0 && index < Rows.size(); }
    bool Shuffle() override { return ShuffleOn; }
    bool RepeatList() override { return RepeatOn; }
    void SetShuffle(bool s, bool r) override { ShuffleOn = s, RepeatOn = r; }
    bool MicOn() override { return Mic; }
    void SetMic(bool on) override { Mic = on; }
    bool StreamArchiveActive() override { return false; }
    QString VersionText() override { return QStringLiteral("1.2.3.4"); }
    int64_t UptimeMs() override { return 7500; }
    QStringList PlaybackInfoLines() override { return {"<Playback />"}; }
    QString TrackInfoLine(int index) override { return QStringLiteral("<TRACK TITLE=\"%1\" />").arg(Rows[index]); }
    QStringList LastPlayedLines(int, bool) override { return {}; }
    std::vector<std::pair<QString, QString>> RowFiles(int first, int last) override {
        std::vector<std::pair<QString, QString>> r;
        for (int i = std::max(first, 0); i <= (last < 0 ? int(Rows.size()) - 1 : last); ++i) r.emplace_back(Rows[i], "0:01");
        return r;
    }
    bool InsertFile(const QString& file, const QString&, int) override {
        if (!file.startsWith(QLatin1String("/media/"))) return false;
        Rows << file;
        return true;
    }
    QStringList ScheduleLines() override { return Events; }
    bool DeleteEvent(const QString&) override { return false; }
    bool RunEvent(const QString&, bool) override { return false; }
    bool AddUpdateEvent(const QString&, const TNameValueList& fields) override {
        Events << MakeXMLItem(fields);
        return true;
    }
    bool SchedulerSwitch(std::optional<bool> set) override {
        if (set) Scheduler = *set;
        return Scheduler;
    }
    QStringList Events;
    bool Scheduler = true;
    QString EncoderLine(int) override { return {}; }
    bool SetEncoder(int, int, const std::vector<TRemoteRecord>& records) override {
        Encoders.push_back(records.size());
        Save();
        return true;
    }
    // Records per setencoder call.
    std::vector<size_t> Encoders;
    // Set: the settings' save fails with this message.
    std::string SaveError;
    void Save() {
        if (!SaveError.empty()) throw std::runtime_error(SaveError);
    }
    void DeleteEncoder(int) override {}
    QStringList EncoderStatusLines() override { return {}; }
    QStringList HttpLines() override { return {}; }
    void SetHttp(const std::vector<TRemoteRecord>& records) override { Http = records; }
    void SetCastTitle(const QString&) override {}
    std::vector<TRemoteRecord> Http;
    bool PathAllowed(const QString& f) override { return f.startsWith(QLatin1String("/media/")); }
    QString LibraryFolder() override { return Library; }
    QString ArtworkFile(int) override { return {}; }
    QString StatsFile() override { return {}; }
    QString AddSongRequest(const QString&, const QString&) override { return {}; }
    void ClearSongRequests() override {}
    QStringList SongRequestLines() override { return {}; }
    QStringList LogLines() override { return {}; }
    QString TagLine(const QString&, const QString&) override { return {}; }
    QString WriteTags(const QString&, const TRemoteRecord&) override { return {}; }
    QByteArray Picture(const QString&) override { return {}; }
    QString Library;
    QString DataFolderPath() override { return DataDir; }
    bool UpdateSpotplan(const QString& file) override {
        Spotplans << file;
        return true;
    }
    QString DataDir;
    QStringList Spotplans;
    QString SettingsLine() override { return {}; }
    void SetSettings(const std::vector<TRemoteRecord>&) override { Save(); }
    QStringList FileTypeLines() override { return {}; }
    void SetFileTypes(const std::vector<TRemoteRecord>&) override {}
    QString FileTrackLine(const QString& file, int64_t ms) override {
        return QStringLiteral("<TRACK FILENAME=\"%1\" DURATION=\"%2\" />").arg(file).arg(ms);
    }
};

struct TReply {
    int Status = 0;
    QByteArray Head, Body;
};

// Runs curl on a thread of its own while this (the main) thread serves the
// hops of the requests.
// The peak resident memory of this process (VmHWM), in KiB.
int64_t PeakMemoryKiB() {
    for (const QByteArray& line : test::ReadAll("/proc/self/status").split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Entries of a /proc folder (threads, open descriptors of this process).
int ProcEntries(const char* folder) {
    return int(QDir(QString::fromLatin1(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

// Whether this computer has the IPv6 loopback (a socket binds to ::1).
bool LoopbackIPv6() {
    const int s = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

TReply Curl(const QStringList& args) {
    auto f = std::async(std::launch::async, [args] {
        return test::RunTool("curl", QStringList{"-s", "-i", "--max-time", "20"} + args, {}, 30000);
    });
    while (f.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) ProcessMainThreadQueue();
    const test::TToolResult r = f.get();
    TReply reply;
    const qsizetype split = r.out.indexOf("\r\n\r\n");
    reply.Head = r.out.left(split);
    reply.Body = split >= 0 ? r.out.mid(split + 4) : QByteArray();
    const QList<QByteArray> first = reply.Head.split(' ');
    reply.Status = first.size() > 1 ? first[1].toInt() : 0;
    return reply;
}

class Remote : public ::testing::Test {
protected:
    void SetUp() override {
        KX_NEED_TOOL("curl");
        Control = std::make_unique<TRemoteControl>(Player, Data.path());
    }
    void Start(const QString& password) {
        Control->StartRemoteServer(0, password);
        ASSERT_TRUE(Control->Listening());
        Port = Control->Port();
    }
    QString Url(const QString& query, const QString& host = QStringLiteral("127.0.0.1")) const {
        return QStringLiteral("http://%1:%2/?%3").arg(host).arg(Port).arg(query);
    }
    TReply Get(const QString& query) { return Curl({Url(query)}); }

    QTemporaryDir Data;
    TFakePlayer Player;
    std::unique_ptr<TRemoteControl> Control;
    uint16_t Port = 0;
};

} // namespace

TEST(RemoteQuery, DecodesThePiecesAndRefusesMalformedEscapes) {
    const auto p = DecodeRemoteQuery("Pass=a+b&pass=second&x=%2B%25&&&=v&alone&y=%%&z=caf%C3%A9");
    EXPECT_EQ(p.Value("pass"), "a b");  // any case, the first occurrence counts
    EXPECT_EQ(p.Value("x"), "+%");
    EXPECT_EQ(p.Value("y"), "%");
    EXPECT_EQ(p.Value("z"), QString::fromUtf8("café"));
    EXPECT_FALSE(p.Has("alone"));
    EXPECT_EQ(p.Int("x", 7), 7);
    EXPECT_EQ(DecodeRemoteQuery("pos=12").Int("pos", -1), 12);
    for (const char* bad : {"a=%", "a=%4", "a=%zz", "a=x%", "a=%C3"}) {
        EXPECT_THROW(DecodeRemoteQuery(bad), ERemoteDecode) << bad;
    }
    // A long name decodes, but is no parameter anyone asks for.
    EXPECT_FALSE(DecodeRemoteQuery(QByteArray(10240, 'n') + "=1").Has("pass"));
}

TEST(RemoteData, RecordsAreReadWholeBeforeAnythingIsApplied) {
    const auto two = ReadRemoteRecords(
        "<?xml version=\"1.0\"?><Http Id=\"0\" URL=\"a&amp;b\" /><Http Id=\"1\"></Http><Other Id=\"9\" />",
        "Http");
    ASSERT_EQ(two.size(), 2u); // the end tag is no record
    EXPECT_EQ(two[0].at("URL"), "a&b");
    EXPECT_EQ(two[1].at("Id"), "1");
    EXPECT_TRUE(ReadRemoteRecords("", "Http").empty());
    for (const char* bad : {"<Http Id=\"0\"", "<Http Id=0 />", "<Http></Other>", "</remote-data><Http/>"}) {
        EXPECT_THROW(ReadRemoteRecords(bad, "Http"), ERemoteDecode) << bad;
    }
}

TEST(RemoteData, ColoursTravelAsRedGreenBlue) {
    EXPECT_EQ(ColorToHtml(0x0000FF), "#FF0000"); // stored blue-green-red
    EXPECT_EQ(ColorToHtml(0x123456), "#563412");
    EXPECT_EQ(ColorToHtml(0x1FFFFFFF), "#FFFFFF"); // clNone: its low 24 bits
    EXPECT_EQ(HtmlToColor("#563412"), 0x123456);
    for (const char* bad : {"#12345", "#1234567", "#GG0000", "", "#"}) EXPECT_EQ(HtmlToColor(bad), 0) << bad;
    const auto all = ReadRemoteElements("<A x=\"1\" /><B y=\"2\"></B>");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].at(""), "B");
}

TEST_F(Remote, PasswordRightsAndAnswers) {
    Start("s3cret");
    const TReply ok = Get("pass=s3cret&action=status");
    EXPECT_EQ(ok.Status, 200);
    EXPECT_TRUE(ok.Head.contains("Connection: close")) << ok.Head.constData();
    EXPECT_TRUE(ok.Head.contains("text/xml; charset=UTF-8"));
    EXPECT_EQ(ok.Body, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Status>\r\n"
                       "<Player version=\"1.2.3.4\" uptime=\"7\" />\r\n</Status>\r\n");

    // Wrong passwords: the answer comes after a pause that doubles per
    // failure from the address, and the password is never echoed.
    for (const int64_t pause : {200, 400, 800}) {
        EXPECT_EQ(Control->Dispatcher().PenaltyMs("127.0.0.1"), pause);
        const auto t0 = std::chrono::steady_clock::now();
        const TReply bad = Get("pass=guess&action=status");
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_EQ(bad.Body, "E001: Wrong password");
        EXPECT_GE(took, std::chrono::milliseconds(pause));
    }
    EXPECT_EQ(Control->Dispatcher().PenaltyMs("127.0.0.2"), 200); // other addresses unaffected
    EXPECT_EQ(Get("pass=s3cret").Body, "E003: Nothing to do");
    EXPECT_EQ(Control->Dispatcher().PenaltyMs("127.0.0.1"), 200); // a success clears it

    EXPECT_EQ(Get("pass=s3cret&action=Status").Body, "E005: Unknown action");
    const TReply malformed = Get("pass=s3cret&action=status&x=%4");
    EXPECT_EQ(malformed.Status, 500);
    EXPECT_TRUE(malformed.Body.startsWith("Error decoding URL")) << malformed.Body.constData();

    // Commands: before action, logged with their text; refused ones are not.
    EXPECT_EQ(Get("PASS=s3cret&cmd=next&action=status").Body, "OK");
    EXPECT_EQ(Player.Reports, QStringList{"Command (API): next"});
    EXPECT_EQ(Get("pass=s3cret&cmd=nonsense").Body, "E002: Invalid command");
    EXPECT_EQ(Player.Reports.size(), 1);

    // Rights: refused with 403 and nothing changes.
    Player.Denied = {ucEditPlaylist, ucAdmin};
    const TReply refused = Get("pass=s3cret&action=delete&pos=1");
    EXPECT_EQ(refused.Status, 403);
    EXPECT_EQ(refused.Body, "E403: Not allowed");
    EXPECT_EQ(Player.Rows.size(), 4);
    EXPECT_EQ(Get("pass=s3cret&cmd=poweroff").Status, 403);
    EXPECT_EQ(Player.Commands, (QStringList{"next", "nonsense"}));
}

// A set action's error (unreadable data, a refused value, a failed save)
// never reaches the client: it is answered as usual and the error goes to
// the event log; unreadable data applies nothing.
TEST_F(Remote, SetActionErrorsGoToTheEventLogNotToTheClient) {
    QStringList logged;
    SetErrorSink([&](const QString& text) { logged << text; });
    Start("pw");
    const QString broken = QStringLiteral("%3CHttp%20Id%3D%220%22"); // <Http Id="0"
    const struct {
        QString Query;
        QByteArray Body;
        QString Logged;
    } cases[] = {
        {"action=sethttp&data=" + broken, "", "Remote control, sethttp: Malformed data"},
        {"action=setsettings&data=" + broken, "", "Remote control, setsettings: Malformed data"},
        {"action=setfiletypes&data=" + broken, "", "Remote control, setfiletypes: Malformed data"},
        {"action=setencoder&id=0&data=" + broken, "OK", "Remote control, setencoder: Malformed data"},
        {"action=setsettings&data=%3CSystem%20%2F%3E", "", "Remote control, setsettings: disk full"},
        {"action=setencoder&id=0&data=%3CEncoder%20%2F%3E", "OK", "Remote control, setencoder: disk full"},
    };
    for (const auto& c : cases) {
        logged.clear();
        Player.SaveError = c.Logged.endsWith("disk full") ? "disk full" : "";
        const TReply r = Get("pass=pw&" + c.Query);
        ProcessMainThreadQueue(); // the report reaches the log on this thread
        EXPECT_EQ(r.Status, 200) << c.Query.toStdString();
        EXPECT_EQ(r.Body, c.Body) << c.Query.toStdString();
        ASSERT_EQ(logged.size(), 1) << c.Query.toStdString();
        EXPECT_TRUE(logged[0].startsWith(c.Logged)) << logged[0].toStdString();
    }
    EXPECT_TRUE(Player.Http.empty());
    EXPECT_EQ(Player.Encoders, (std::vector<size_t>{0, 1})) << "unreadable data changes no output";
    SetErrorSink({});
}

TEST_F(Remote, PlaylistActions) {
    Start("pw");
    EXPECT_EQ(Get("pass=pw&action=move&pos1=1&pos2=3").Body, "OK");
    EXPECT_EQ(Player.Rows, (QStringList{"B", "C", "A", "D"}));
    EXPECT_EQ(Get("pass=pw&action=delete&pos=0").Body, "OK");
    EXPECT_EQ(Get("pass=pw&action=delete&pos=9").Body, "OK");
    EXPECT_EQ(Player.Rows.size(), 4);
    EXPECT_EQ(Get("pass=pw&action=delete&pos=4").Body, "OK");
    EXPECT_EQ(Player.Rows, (QStringList{"B", "C", "A"}));
    EXPECT_EQ(Get("pass=pw&action=setnexttrack&pos=0").Body, "E004: Invalid position");
    EXPECT_EQ(Get("pass=pw&action=setnexttrack&pos=3").Body, "OK");

    // The window of cnt rows around the playing row, moved inward at the ends.
    Player.Rows.clear();
    for (int i = 0; i < 20; ++i) Player.Rows << QString::number(i);
    const struct {
        int Marked;
        int First, Last;
    } windows[] = {{0, 0, 4}, {19, 15, 19}, {10, 8, 12}, {-1, 0, 4}};
    for (const auto& w : windows) {
        Player.Marked = w.Marked;
        const QByteArray body = Get("pass=pw&action=getplaylist2&cnt=5").Body;
        ASSERT_TRUE(body.startsWith("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                    "<Playlist COUNT=\"20\" TS=\"42\">\r\n"));
        EXPECT_EQ(body.count("<TRACK "), 5) << w.Marked;
        EXPECT_TRUE(body.contains(QStringLiteral("PLAYLISTINDEX=\"%1\"").arg(w.First).toUtf8())) << w.Marked;
        EXPECT_TRUE(body.contains(QStringLiteral("PLAYLISTINDEX=\"%1\"").arg(w.Last).toUtf8())) << w.Marked;
        EXPECT_TRUE(body.contains("&amp; &lt;x&gt;")) << body.constData();
        EXPECT_TRUE(body.endsWith("</Playlist>\r\n"));
    }

    // Rows counted from 1; outside the list an empty body.
    EXPECT_EQ(Get("pass=pw&action=trackinfo&pos=2").Body,
              "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Info>\r\n<Track>\r\n"
              "<TRACK TITLE=\"1\" />\r\n</Track>\r\n</Info>\r\n");
    EXPECT_EQ(Get("pass=pw&action=trackinfo&pos=21").Body, "\xEF\xBB\xBF");
    EXPECT_EQ(Get("pass=pw&action=trackinfo").Body, "\xEF\xBB\xBF");
    const QByteArray two = Get("pass=pw&action=getplaylist&from=2&to=3").Body;
    EXPECT_EQ(two.count("<TRACK "), 2);
    EXPECT_TRUE(two.contains("FILENAME=\"1\" DURATION=\"1000\"")) << two.constData();
    EXPECT_EQ(Get("pass=pw&action=getplaylist&from=-1").Status, 500);
    EXPECT_EQ(Get("pass=pw&action=inserttrack&filename=/etc/passwd").Body, "ENNN: Path not allowed");
    EXPECT_EQ(Get("pass=pw&action=inserttrack&filename=/media/x.wav").Body, "OK");
    EXPECT_EQ(Player.Rows.size(), 21);

    // toggleshuffle twice from off/off: on/off, then off/on.
    EXPECT_EQ(Get("pass=pw&action=toggleshuffle").Body, "");
    EXPECT_TRUE(Player.ShuffleOn && !Player.RepeatOn);
    Get("pass=pw&action=toggleshuffle");
    EXPECT_TRUE(!Player.ShuffleOn && Player.RepeatOn);
    EXPECT_EQ(Get("pass=pw&action=mic&on=yes").Body, "OK");
    EXPECT_EQ(Get("pass=pw&action=mic").Body, "1");
    Get("pass=pw&action=mic&on=0");
    EXPECT_EQ(Get("pass=pw&action=mic").Body, "0");
}

TEST_F(Remote, LibraryFilesOnlyFromTheLibraryFolder) {
    Start("pw");
    QTemporaryDir root;
    const QString library = root.filePath("lib/");
    QDir().mkpath(library);
    Player.Library = library;
    ASSERT_TRUE(test::WriteAll(library + "Library.xml", "<library/>"));
    ASSERT_TRUE(test::WriteAll(library + "plain", "plain file"));
    ASSERT_TRUE(test::WriteAll(root.filePath("secret"), "secret"));
    ASSERT_TRUE(QFile::link(root.filePath("secret"), library + "link"));
    const TReply xml = Get("pass=pw&action=library&filename=Library");
    EXPECT_EQ(xml.Body, "<library/>");
    EXPECT_TRUE(xml.Head.contains("text/xml"));
    EXPECT_EQ(Get("pass=pw&action=library&filename=plain").Body, "plain file");
    for (const char* hostile : {"../secret", "%2e%2e%2fsecret", "link", "..", "/etc/passwd", "plain%00x"}) {
        const TReply r = Get(QStringLiteral("pass=pw&action=library&filename=") + hostile);
        EXPECT_EQ(r.Status, 200) << hostile;
        EXPECT_TRUE(r.Body.isEmpty()) << hostile << r.Body.constData();
    }
}

namespace {

// The upload body: 7-bit length, password bytes, type, payload.
QByteArray UploadBody(const QByteArray& password, int32_t type, const QByteArray& payload) {
    QByteArray b;
    uint32_t n = uint32_t(password.size());
    do {
        uint8_t c = n & 0x7F;
        n >>= 7;
        if (n) c |= 0x80;
        b += char(c);
    } while (n);
    b += password;
    for (int i = 0; i < 4; ++i) b += char((uint32_t(type) >> (8 * i)) & 0xFF);
    return b + payload;
}

QByteArray Utf16(const QString& s) {
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

// A ZIP made by Python's zipfile: entries name=content; a name starting
// with "link:" becomes a symbolic link to its content.
QByteArray Zip(const QString& folder, const QStringList& entries) {
    const QString path = folder + "/p.zip";
    QString script = "import zipfile,sys,base64\nz=zipfile.ZipFile(sys.argv[1],'w')\nd=base64.b64decode\n";
    for (const QString& e : entries) {
        const QString name = e.section('=', 0, 0);
        const QString content = QString::fromLatin1(e.section('=', 1, -1).toUtf8().toBase64());
        if (name.startsWith("link:")) {
            script += QStringLiteral("i=zipfile.ZipInfo('%1')\ni.external_attr=0o120777<<16\nz.writestr(i,d('%2'))\n")
                          .arg(name.mid(5), content);
        } else {
            script += QStringLiteral("z.writestr('%1',d('%2'))\n").arg(name, content);
        }
    }
    script += "z.close()\n";
    QFile::remove(path);
    const auto r = test::RunTool("python3", {"-c", script, path});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return test::ReadAll(path);
}

} // namespace

TEST_F(Remote, UploadOfAnAdvertisementPackage) {
    KX_NEED_TOOL("python3");
    Start("pw");
    QTemporaryDir work;
    Player.DataDir = Data.path() + "/";
    const QString canary = Data.path() + "/../canary-" + QFileInfo(Data.path()).fileName();
    const auto post = [&](const QByteArray& body) {
        const QString file = work.filePath("body");
        test::WriteAll(file, body);
        return Curl({"--data-binary", "@" + file, "-H", "Content-Type: application/octet-stream", "-H", "Expect:",
                     Url("")});
    };
    const QByteArray good = Zip(work.path(), {"Events.sdl=[event0]\r\nFileName=C:\\ads\\block.m3u\r\nTaskName=[Spotplan]\r\n",
                                              "block.m3u=C:\\ads\\spot.wav\r\n", "spot.wav=RIFF"});
    const struct {
        QByteArray Body;
        int Status;
        QByteArray Text;
    } errors[] = {
        {UploadBody("pw", 1, good), 400, "E: Incorrect password"}, // UTF-8, not UTF-16
        {UploadBody(Utf16("pw"), 2, good), 400, "E: Incorrect type"},
        {UploadBody(Utf16("pw"), 1, {}).left(5), 500, "Attempt to read past end of stream"},
        {QByteArray("\xFF\xFF\xFF\xFF\xFF\x01"), 500, "Invalid 7 bit integer stream encoding"},
        {QByteArray("\xFF\xFF\xFF\xFF\x0F"), 500, "Invalid string length"},
        // A length the body cannot hold allocates nothing.
        {QByteArray("\xFF\xFF\xFF\xFF\x06" "E"), 500, "Invalid string length"},
        {QByteArray("\xF0\x0F" "abc"), 500, "Attempt to read past end of stream"},
    };
    for (const auto& e : errors) {
        const TReply r = post(e.Body);
        EXPECT_EQ(r.Status, e.Status) << e.Text.constData();
        EXPECT_EQ(r.Body, e.Text);
    }
    // Hostile packages write nothing outside and are refused.
    for (const QStringList& hostile :
         {QStringList{"Events.sdl=x", "../canary=bad"}, QStringList{"Events.sdl=x", "/tmp/abs-entry=bad"},
          QStringList{"Events.sdl=x", "link:evil=" + canary}}) {
        const TReply r = post(UploadBody(Utf16("pw"), 1, Zip(work.path(), hostile)));
        EXPECT_EQ(r.Status, 500) << hostile.join(' ').toStdString();
        EXPECT_TRUE(r.Body.contains("unsafe entry")) << r.Body.constData();
    }
    EXPECT_FALSE(QFileInfo::exists(canary));
    EXPECT_FALSE(QFileInfo::exists("/tmp/abs-entry"));
    // A package of 3 MiB that would unpack to 3 GiB is refused before a byte
    // is unpacked; the body went to disk, so memory stays where it was.
    {
        const QString bomb = work.filePath("bomb.zip");
        const auto made = test::RunTool(
            "python3", {"-c",
                        "import sys,zipfile\n"
                        "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED,compresslevel=1)\n"
                        "z.writestr('Events.sdl','x')\n"
                        "chunk=bytes(1<<24)\n"
                        "with z.open('big.wav','w',force_zip64=True) as f:\n"
                        "    for _ in range(192): f.write(chunk)\n"
                        "z.close()\n",
                        bomb},
            {}, 120000);
        ASSERT_EQ(made.exitCode, 0) << made.err.constData();
        const int64_t peakBefore = PeakMemoryKiB();
        const TReply r = post(UploadBody(Utf16("pw"), 1, test::ReadAll(bomb)));
        EXPECT_EQ(r.Status, 500);
        EXPECT_TRUE(r.Body.contains("unpacks to more than")) << r.Body.constData();
        EXPECT_LT(PeakMemoryKiB() - peakBefore, 64 * 1024);
        EXPECT_FALSE(QFileInfo::exists(Data.path() + "/Temp/AdsRemote/big.wav"));
    }
    EXPECT_TRUE(Player.Spotplans.isEmpty());

    // A good package, twice: the second reuses the folder.
    for (int i = 0; i < 2; ++i) {
        const TReply r = post(UploadBody(Utf16("pw"), 1, good));
        EXPECT_EQ(r.Status, 200) << r.Body.constData();
        EXPECT_TRUE(r.Body.isEmpty());
    }
    const QString folder = Data.path() + "/Temp/AdsRemote/";
    EXPECT_EQ(Player.Spotplans, QStringList(2, folder + "Events.sdl"));
    EXPECT_TRUE(test::ReadAll(folder + "Events.sdl").contains(("FileName=" + folder + "block.m3u").toUtf8()));
    EXPECT_EQ(test::ReadAll(folder + "block.m3u"), "#EXTM3U\r\n" + (folder + "spot.wav").toUtf8() + "\r\n");
    EXPECT_FALSE(QFileInfo::exists(Data.path() + "/Temp/AdsRemote.zip"));

    // A folder that cannot be deleted is passed over: the next package goes
    // to AdsRemote01. (Permissions do not stop the superuser; the immutable
    // attribute does.)
    const QString stuck = folder + "spot.wav";
    const bool root = ::geteuid() == 0;
    const bool locked = root ? test::RunTool("chattr", {"+i", stuck}).exitCode == 0
                             : QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    KX_NEED(locked, "a file that cannot be deleted (chattr +i as the superuser)");
    const TReply third = post(UploadBody(Utf16("pw"), 1, good));
    if (root)
        test::RunTool("chattr", {"-i", stuck});
    else
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(third.Status, 200) << third.Body.constData();
    EXPECT_EQ(Player.Spotplans.value(2), Data.path() + "/Temp/AdsRemote01/Events.sdl");
    EXPECT_TRUE(QFileInfo::exists(stuck));
}

namespace {
int ConnectFrom(const char* from, uint16_t port);
} // namespace

TEST_F(Remote, HttpLimits) {
    Start("pw");
    EXPECT_EQ(Curl({"-X", "PUT", Url("pass=pw&action=status")}).Status, 405);
    EXPECT_EQ(Curl({"-X", "DELETE", Url("pass=pw&action=status")}).Status, 405);
    EXPECT_EQ(Curl({"-I", Url("pass=pw&action=status")}).Status, 405);
    EXPECT_EQ(Curl({"-H", "Transfer-Encoding: chunked", "--data-binary", "x", Url("")}).Status, 411);
    QTemporaryDir dir;
    const QString big = dir.filePath("big");
    ASSERT_TRUE(test::WriteAll(big, QByteArray(1024 * 1024, 'x')));
    // A client that waits for the go-ahead before its body gets the refusal.
    EXPECT_EQ(Curl({"-X", "GET", "-H", "Expect: 100-continue", "--data-binary", "@" + big,
                    Url("pass=pw&action=status")})
                  .Status,
              413);
    // One that pushes the body at once may have the connection reset under the
    // answer (the server closes with the rest of the body unread): refused
    // either way, never served.
    const int pushed = Curl({"-X", "GET", "--data-binary", "@" + big, Url("pass=pw&action=status")}).Status;
    EXPECT_TRUE(pushed == 413 || pushed == 0) << pushed;
    // A POST over the cap is refused on its head: no byte of the body is
    // waited for.
    {
        const int fd = ConnectFrom("127.0.0.1", Port);
        ASSERT_GE(fd, 0);
        const QByteArray head = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3221225472\r\n\r\n";
        ASSERT_EQ(::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL), head.size());
        QByteArray answer;
        char buf[512];
        pollfd p{fd, POLLIN, 0};
        while (!answer.contains("\r\n\r\n") && ::poll(&p, 1, int(test::RealTimeMs(5000))) > 0) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            answer.append(buf, n);
        }
        ::close(fd);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 413")) << answer.constData();
    }
    // An oversized head is refused by the library, not served.
    const TReply head = Curl({"-H", "X-Big: " + QString(40 * 1024, 'h'), Url("pass=pw&action=status")});
    EXPECT_NE(head.Status, 200);
    // Still serving.
    EXPECT_EQ(Get("pass=pw&action=streamarchivestatus").Body, "0");
}

namespace {

// A TCP connection from a chosen loopback address; -1 when refused.
int ConnectFrom(const char* from, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the server closed the connection within ms.
bool ClosedWithin(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char c;
    return ::recv(fd, &c, 1, 0) <= 0;
}

} // namespace

// The connection book on numbers for times: admission per address, the
// whole-request deadline and the held answers.
TEST(RemoteGate, AdmissionMakesRoomOnlyByCuttingRequestsStillArriving) {
    TRemoteHttpLimits limits;
    limits.PerAddress = 2;
    // Each case: the state of the address's two connections (complete or
    // not), whether a third is admitted and which one is cut.
    struct TCase {
        bool FirstComplete, SecondComplete;
        int WaitingWhole;         // socket whose request waits unread, whole
        bool Admitted;
        int Cut;                  // socket of the connection cut, -1 none
        std::vector<int> Overdue; // later, past every deadline
    } cases[] = {
        {false, false, -1, true, 10, {11, 12}}, // the oldest one still arriving gives way
        {true, false, -1, true, 11, {12}},      // the one still arriving, though younger
        {true, true, -1, false, -1, {12}},      // both sent their request: refused
        {false, false, 10, true, 11, {10, 12}}, // the oldest is whole, not yet read: kept
        {true, false, 11, false, -1, {11, 12}}, // the other one is whole: refused
    };
    for (const TCase& c : cases) {
        TRemoteGate gate(limits);
        int a = 0, b = 0, other = 0;
        gate.Opened(&a, "10.0.0.1", 10, 0);
        gate.Opened(&b, "10.0.0.1", 11, 5);
        gate.Opened(&other, "10.0.0.2", 12, 6);
        if (c.FirstComplete) gate.Complete(&a);
        if (c.SecondComplete) gate.Complete(&b);
        EXPECT_TRUE(gate.Admit("10.0.0.2").Admit); // other addresses are not affected
        const TRemoteGate::TAdmission r = gate.Admit("10.0.0.1", [&](int fd) { return fd == c.WaitingWhole; });
        EXPECT_EQ(r.Admit, c.Admitted);
        EXPECT_EQ(r.CutFd, c.Cut);
        // A cut connection no longer counts, nor is it cut twice.
        EXPECT_EQ(gate.Count("10.0.0.1"), c.Cut >= 0 ? 1 : 2);
        std::vector<int> overdue = gate.Overdue(1000000);
        std::sort(overdue.begin(), overdue.end());
        EXPECT_EQ(overdue, c.Overdue);
    }
}

TEST(RemoteGate, ARequestMustArriveWholeWithinItsDeadline) {
    TRemoteHttpLimits limits; // 10 s, an upload a second more per 64 KiB
    TRemoteGate gate(limits);
    int trickle = 0, upload = 0, done = 0;
    gate.Opened(&trickle, "10.0.0.1", 3, 1000);
    gate.Opened(&upload, "10.0.0.1", 4, 1000);
    gate.Opened(&done, "10.0.0.1", 5, 1000);
    gate.Complete(&done);
    gate.Received(&upload, 5 * 64 * 1024);
    EXPECT_EQ(gate.NextDue(), 11000);
    EXPECT_EQ(gate.Deadline(&done), -1);
    EXPECT_TRUE(gate.Overdue(10999).empty());
    EXPECT_EQ(gate.Overdue(11000), std::vector<int>{3}); // however often it sent a byte
    EXPECT_TRUE(gate.Overdue(11000).empty());            // once
    EXPECT_EQ(gate.NextDue(), 16000);
    EXPECT_TRUE(gate.Overdue(15999).empty());
    EXPECT_EQ(gate.Overdue(16000), std::vector<int>{4});
    EXPECT_EQ(gate.NextDue(), -1);
    EXPECT_EQ(gate.Count("10.0.0.1"), 1); // the complete one
}

TEST(RemoteGate, HeldAnswersAreDueInTheirOrderAndGoWithTheirConnection) {
    TRemoteGate gate(TRemoteHttpLimits{});
    int a = 0, b = 0, c = 0;
    for (int* id : {&a, &b, &c}) {
        gate.Opened(id, "10.0.0.1", 1, 0);
        gate.Complete(id);
    }
    gate.Hold(&a, 5000);
    gate.Hold(&b, 200);
    gate.Hold(&c, 400);
    EXPECT_EQ(gate.NextDue(), 200);
    EXPECT_TRUE(gate.DueAnswers(199).empty());
    EXPECT_EQ(gate.DueAnswers(400), (std::vector<TRemoteGate::TId>{&b, &c}));
    gate.Hold(&b, 600);
    gate.Closed(&b);
    EXPECT_EQ(gate.HeldCount(), 1u);
    EXPECT_EQ(gate.TakeHeld(), std::vector<TRemoteGate::TId>{&a});
    EXPECT_EQ(gate.NextDue(), -1);
}

TEST_F(Remote, ASlowAddressGivesWayToAWellBehavedClientOfTheSameAddress) {
    Start("pw");
    std::vector<int> held;
    for (int i = 0; i < 100; ++i) {
        const int fd = ConnectFrom("127.0.0.2", Port);
        ASSERT_GE(fd, 0) << i;
        ::send(fd, "GET /?pa", 8, MSG_NOSIGNAL); // a request head that never ends
        held.push_back(fd);
    }
    // Each newcomer took the place of the oldest: the last eight are open.
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_EQ(ClosedWithin(held[i], i < 92 ? int(test::RealTimeMs(2000)) : 200), i < 92) << i;
    // A client of the same address is answered at once.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Curl({"--interface", "127.0.0.2", Url("pass=pw&action=mic")}).Body, "0");
    EXPECT_LT(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count(),
        test::RealTimeMs(5000));
    for (int fd : held)
        ::close(fd);

    // A request trickling a byte a second (never idle) is cut at its deadline.
    const int fd = ConnectFrom("127.0.0.3", Port);
    ASSERT_GE(fd, 0);
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    while (!closed &&
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(test::RealTimeMs(20000))) {
        ::send(fd, "X", 1, MSG_NOSIGNAL);
        closed = ClosedWithin(fd, 1000);
    }
    ::close(fd);
    EXPECT_TRUE(closed);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(9500));
}

TEST_F(Remote, WrongPasswordsAreHeldBackWithoutHoldingAThread) {
    Start("pw");
    // 32 guesses at once from four addresses: more than the 25 requests
    // served together, so each would be told "Server busy" if a pause held
    // a handler. Their pauses grow per address to 5 s.
    std::vector<std::future<std::pair<QByteArray, int64_t>>> guesses;
    for (int i = 0; i < 32; ++i) {
        const QString from = QStringLiteral("127.0.0.%1").arg(2 + i % 4);
        guesses.push_back(std::async(std::launch::async, [this, from] {
            const auto t0 = std::chrono::steady_clock::now();
            const auto r = test::RunTool(
                "curl", {"-s", "--max-time", "30", "--interface", from, Url("pass=x&action=mic")}, {}, 40000);
            return std::pair{r.out, int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now() - t0)
                                                .count())};
        }));
    }
    // Meanwhile the right password is answered, also where a hop is needed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::RealTimeMs(10000));
    while (Control->Dispatcher().PenaltyMs("127.0.0.5") < 3200 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Curl({"--interface", "127.0.0.6", Url("pass=pw&action=mic")}).Body, "0");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(test::RealTimeMs(1000)));
    int64_t longest = 0;
    for (auto& g : guesses) {
        const auto [out, ms] = g.get();
        EXPECT_EQ(out, "E001: Wrong password");
        EXPECT_GE(ms, 200);
        longest = std::max(longest, ms);
    }
    EXPECT_GE(longest, 5000); // the last guesses of an address wait longest

    // A stop waits for no pause: the held answers go at once (or the
    // connection closes with the server), no client is left waiting.
    std::vector<std::future<test::TToolResult>> late;
    for (int i = 0; i < 4; ++i)
        late.push_back(std::async(std::launch::async, [this, i] {
            return test::RunTool("curl",
                                 {"-s", "--max-time", "30", "--interface",
                                  QStringLiteral("127.0.0.%1").arg(2 + i), Url("pass=x&action=mic")},
                                 {}, 40000);
        }));
    const auto until2 = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::RealTimeMs(10000));
    while (Control->HeldAnswers() < 4 && std::chrono::steady_clock::now() < until2)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(Control->HeldAnswers(), 4u);
    const auto t1 = std::chrono::steady_clock::now();
    Control->StopRemoteServer();
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(test::RealTimeMs(1000)));
    for (auto& l : late) {
        ASSERT_EQ(l.wait_for(std::chrono::milliseconds(test::RealTimeMs(5000))), std::future_status::ready);
        const QByteArray out = l.get().out;
        EXPECT_TRUE(out == "E001: Wrong password" || out.isEmpty()) << out.constData();
    }
}

TEST_F(Remote, APasswordChangeKeepsOpenConnectionsAPortChangeMovesTheServer) {
    Start("old");
    const int fd = ConnectFrom("127.0.0.1", Port);
    ASSERT_GE(fd, 0);
    const QByteArray head = "GET /?pass=new&action=mic HTTP/1.1\r\nHost: x\r\n";
    ASSERT_EQ(::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL), head.size());
    Control->StartRemoteServer(Port, "new"); // same port, still a password: no re-bind
    ASSERT_EQ(::send(fd, "\r\n", 2, MSG_NOSIGNAL), 2);
    QByteArray answer;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::RealTimeMs(5000));
    while (!answer.endsWith("\r\n\r\n0") && std::chrono::steady_clock::now() < until) {
        ProcessMainThreadQueue();
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5) > 0) {
            char buf[512];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            answer.append(buf, n);
        }
    }
    ::close(fd);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.constData();
    EXPECT_TRUE(answer.endsWith("\r\n\r\n0")) << answer.constData();

    const uint16_t old = Port;
    Control->StartRemoteServer(0, "new");
    ASSERT_TRUE(Control->Listening());
    Port = Control->Port();
    ASSERT_NE(Port, old);
    EXPECT_EQ(Get("pass=new&action=mic").Body, "0");
    EXPECT_EQ(ConnectFrom("127.0.0.1", old), -1);
}

TEST_F(Remote, WithoutPasswordOnlyThisComputerAndNoAdministratorCommands) {
    Start("");
    EXPECT_EQ(Get("action=mic").Body, "0");
    EXPECT_EQ(Get("pass=x&action=mic").Body, "E001: Wrong password");
    // The IPv6 loopback on the same port, wherever the computer has it.
    if (LoopbackIPv6()) {
        EXPECT_EQ(Curl({"-g", Url("action=mic", "[::1]")}).Body, "0");
    } else {
        std::printf("no IPv6 loopback on this computer: ::1 not tried\n");
    }
    // 127.0.0.2 is loopback too, but not this computer's own address.
    EXPECT_EQ(Curl({Url("action=mic", "127.0.0.2")}).Status, 0);
    EXPECT_EQ(Get("cmd=run%20/bin/true").Status, 403);
    // Nor an event that would run one later.
    EXPECT_EQ(Get("action=schedule&type=add&event=%3Citem%20FileName%3D%22run%20/bin/true%22%20/%3E").Status, 403);
    EXPECT_EQ(Get("action=schedule&type=add&event=%3Citem%20FileName%3D%22next%22%20/%3E").Body, "OK");
    EXPECT_EQ(Player.Events.size(), 1);
    // Setting a password re-binds for every address.
    Control->StartRemoteServer(Port, "pw");
    EXPECT_EQ(Curl({Url("pass=pw&action=mic", "127.0.0.2")}).Body, "0");
    Control->StartRemoteServer(Port, "");
    EXPECT_EQ(Curl({Url("action=mic", "127.0.0.2")}).Status, 0);
}

TEST_F(Remote, AtMostTwentyFiveRequestsAreServedTogether) {
    Start("pw");
    // Clients from several loopback addresses (8 each at most); the main
    // thread holds every served request until all have arrived.
    const int threadsBefore = ProcEntries("/proc/self/task"), filesBefore = ProcEntries("/proc/self/fd");
    std::vector<std::future<test::TToolResult>> clients;
    for (int i = 0; i < 200; ++i) {
        const QString from = QStringLiteral("127.0.0.%1").arg(2 + i % 25);
        clients.push_back(std::async(std::launch::async, [this, from] {
            return test::RunTool("curl", {"-s", "--max-time", "30", "--interface", from, "-w", " %{http_code}",
                                          Url("pass=pw&action=mic")},
                                 {}, 40000);
        }));
    }
    // Every client but the 25 held gets its answer without the main thread:
    // the main thread serves nothing until they all have (on a slow machine
    // the last curl starts long after the first are answered).
    const auto answered = [&] {
        return int(std::count_if(clients.begin(), clients.end(), [](const auto& c) {
            return c.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }));
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::RealTimeMs(60000));
    while ((answered() < 175 || PendingMainThreadClosures() < 25) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(answered(), 175);
    EXPECT_EQ(PendingMainThreadClosures(), 25);
    int served = 0, busy = 0, refused = 0;
    for (auto& c : clients) {
        while (c.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) ProcessMainThreadQueue();
        const QByteArray out = c.get().out;
        if (out == "0 200") ++served;
        else if (out == "Server busy 503") ++busy;
        else if (out == " 000") ++refused; // closed at once: more connections than the server holds
        else ADD_FAILURE() << out.constData();
    }
    EXPECT_EQ(served, 25);
    EXPECT_GT(busy, 0);
    EXPECT_EQ(served + busy + refused, 200);
    // Nothing of the burst stays behind.
    const auto until2 = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::RealTimeMs(5000));
    while ((ProcEntries("/proc/self/task") != threadsBefore || ProcEntries("/proc/self/fd") != filesBefore) &&
           std::chrono::steady_clock::now() < until2)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ProcEntries("/proc/self/task"), threadsBefore);
    EXPECT_EQ(ProcEntries("/proc/self/fd"), filesBefore);
}

TEST_F(Remote, StopDoesNotWaitForRequestsWaitingForTheMainThread) {
    Start("pw");
    std::vector<std::future<test::TToolResult>> clients;
    for (int i = 0; i < 25; ++i)
        clients.push_back(std::async(std::launch::async, [this, i] {
            // Some wait for this thread, the rest are still arriving.
            const QString from = QStringLiteral("127.0.0.%1").arg(2 + i % 4);
            return test::RunTool("curl", {"-s", "--max-time", "20", "--interface", from, Url("pass=pw&action=mic")},
                                 {}, 30000);
        }));
    // Give the requests time to arrive and wait for this thread, which does
    // not serve them.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::RealTimeMs(10000));
    while (PendingMainThreadClosures() < 12 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(PendingMainThreadClosures(), 12);
    // The status needs no pass of this thread: answered meanwhile.
    const test::TToolResult status =
        test::RunTool("curl", {"-s", "--max-time", "10", Url("pass=pw&action=status")}, {}, 20000);
    EXPECT_TRUE(status.out.contains("<Player version=\"1.2.3.4\" uptime=\"7\" />")) << status.out.constData();
    const auto t0 = std::chrono::steady_clock::now();
    Control->StopRemoteServer();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_LT(ms.count(), test::RealTimeMs(1000));
    EXPECT_FALSE(Control->Listening());
    for (auto& c : clients) {
        const auto r = c.get();
        EXPECT_TRUE(r.out.isEmpty() || r.out == "Service unavailable") << r.out.constData();
    }
    // The abandoned hops do nothing when they finally run.
    ProcessMainThreadQueue();
}
