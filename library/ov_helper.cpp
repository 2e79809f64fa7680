/*
 * Runs the helper process: RunHelperProgram picks the mode from the arguments, and either converts
 * one file and returns or serves requests until its parent is gone. In the serving modes
 * THelperServer opens an endpoint, announces its id to the caller and receives messages in Handle,
 * which only checks them and queues the work on the application's event loop. Tag replies travel
 * over a local socket connected anew for each request, while scaled pictures go back to the sender
 * as copy data. The code page has to be set before the endpoint opens.
 */
#include "library/ov_helper.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_helperlink.h"
#include "foundation/ov_messages.h"
#include "foundation/ov_systemini.h"
#include "library/TaggerExternal.h"
#include "platform/ipc/kx_ipc_mainthread.h"
#include "toolkit/kx_picture.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>
#include <QtGui/QImage>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace kx {

std::optional<THelperPictureRequest> THelperPictureRequest::Read(const QByteArray& bytes) {
    if (bytes.size() < HeaderSize) return std::nullopt;
    const char* p = bytes.constData();
    THelperPictureRequest r;
    r.ImageId = qFromLittleEndian<int32_t>(p);
    r.Width = qFromLittleEndian<int32_t>(p + 4);
    r.Height = qFromLittleEndian<int32_t>(p + 8);
    const int32_t count = qFromLittleEndian<int32_t>(p + 12);
    // The count must match the remaining bytes exactly, so both truncated records and trailing
    // bytes are refused: 116 bytes need a count of 100. Width and Height are not checked here but
    // in ScalePictureToBmp.
    if (count < 0 || count != bytes.size() - HeaderSize) return std::nullopt;
    r.Picture = bytes.mid(HeaderSize);
    return r;
}

// Must keep the field order and offsets that Read expects; the count is taken from Picture, so the
// two cannot disagree.
QByteArray THelperPictureRequest::Write() const {
    QByteArray out(HeaderSize, '\0');
    qToLittleEndian<int32_t>(ImageId, out.data());
    qToLittleEndian<int32_t>(Width, out.data() + 4);
    qToLittleEndian<int32_t>(Height, out.data() + 8);
    qToLittleEndian<int32_t>(int32_t(Picture.size()), out.data() + 12);
    return out + Picture;
}

QByteArray ScalePictureToBmp(const QByteArray& picture, int width, int height) {
    // The box comes straight from the request, so its sides are limited before any decoding or
    // allocation for the scaled image.
    if (width <= 0 || height <= 0 || width > kHelperMaxBoxSide || height > kHelperMaxBoxSide) return {};
    // The toolkit's loader refuses pictures past its size limits before it decodes them.
    const std::optional<QImage> image = LoadPictureByMagic(picture);
    if (!image) return {};
    // The result fits inside the box and may be smaller on one side: 1000x500 in a 200x200 box
    // gives 200x100. Smaller pictures are enlarged.
    const QImage scaled = image->scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray bmp;
    QBuffer out(&bmp);
    out.open(QIODevice::WriteOnly);
    if (!scaled.save(&out, "BMP")) return {};
    return bmp;
}

namespace {

// Writes one reply to the caller's pipe and closes it.
bool WriteToPipe(int32_t caller, const QByteArray& reply) {
    const QByteArray path = QFile::encodeName(HelperPipePath(caller));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The comparison is >= because one byte must stay free for the terminating zero, which the
    // zeroed addr supplies.
    if (size_t(path.size()) >= sizeof(addr.sun_path)) return false;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    // send may take only part of the data, so the loop continues from done. An empty reply skips
    // the loop: the reader sees a connection that closes without data, which is how a failed
    // request shows.
    for (qsizetype done = 0; ok && done < reply.size();) {
        // MSG_NOSIGNAL turns a reader that has gone away into an error return; otherwise SIGPIPE
        // would end the helper.
        const ssize_t n = ::send(fd, reply.constData() + done, size_t(reply.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        done += n;
    }
    ::close(fd);
    return ok;
}

// The reply to a tag request; empty when it failed.
QByteArray ServeTagRequest(TTagLibLoader& loader, uint32_t kind, const QByteArray& data) {
    QByteArray reply;
    if (kind == tkWriteTag) {
        QList<QByteArray> f;
        // The position of the fields is the protocol: the file name first, then the six tag values
        // in the order read below.
        if (!SplitFields(data, 7, f)) return {};
        TTagData d;
        d.Artist = FieldText(f[1]);
        d.Album = FieldText(f[2]);
        d.Title = FieldText(f[3]);
        d.Genre = FieldText(f[4]);
        d.Comment = FieldText(f[5]);
        d.Year = FieldText(f[6]);
        if (loader.WriteTag(FieldText(f[0]), d) != 0) return {};
        AppendField(reply, TextField(QStringLiteral("1")));
        return reply;
    }
    QString file = FieldText(data);
    // A name may arrive with a terminating zero or more behind it; only the part before the first
    // zero is used.
    const qsizetype zero = file.indexOf(QChar(0));
    if (zero >= 0) file.truncate(zero);
    // Only regular files: a pipe or device would block or never end.
    if (!QFileInfo(file).isFile()) return {};
    if (kind == tkReadAudioProperties) {
        // The four numbers are sent as decimal text fields, in the order of the loader's output
        // parameters.
        int32_t v[4] = {0, 0, 0, 0};
        if (loader.ReadAudioProperties(file, v[0], v[1], v[2], v[3]) != 0) return {};
        for (int32_t n : v)
            AppendField(reply, TextField(QString::number(n)));
        return reply;
    }
    TTagData d;
    if (loader.ReadTag(file, kind == tkReadTagWithPicture, d) != 0) return {};
    for (const QString* s :
         {&d.Artist, &d.Album, &d.Title, &d.Genre, &d.Comment, &d.Year, &d.ReplayGain_T, &d.ReplayGain_A})
        AppendField(reply, TextField(*s));
    // The picture field is appended in either read mode, so a reply has nine fields whether or not
    // a picture was asked for.
    AppendField(reply, d.Picture);
    return reply;
}

// Serves either pictures or tags, fixed at construction. Queued work captures this, so the server
// has to outlive the event loop; RunHelperProgram keeps it on its stack until exec returns.
class THelperServer {
public:
    THelperServer(int32_t caller, bool pictures) : FCaller(caller), FPictures(pictures) {}

    bool Open() {
        FEndpoint = ipc::TIpcEndpoint::Open(0, [this](const ipc::TIpcMessage& m) { return Handle(m); });
        if (!FEndpoint) return false;
        Hello();
        return true;
    }
    void Hello() { FEndpoint->Post(FCaller, WM_HELPER_HELLO, FEndpoint->Id(), 0); }
    TTagLibLoader Loader;

private:
    int32_t Handle(const ipc::TIpcMessage& m) {
        if (!m.CopyData) {
            if (m.Msg == WM_PING) return kHelperPingAnswer;
            if (m.Msg == WM_HELPER_PICTURE && FPictures) Hello();
            return 0;
        }
        const uint32_t kind = m.DwData;
        // Held by the queued work itself, which runs after this call and its message are over.
        const QByteArray data = m.Data;
        if (FPictures) {
            // Pictures are answered to whoever sent the request, not to FCaller as tag replies
            // are.
            const int32_t sender = m.WParam;
            Later([this, sender, data] {
                const auto r = THelperPictureRequest::Read(data);
                if (!r) return;
                const QByteArray bmp = ScalePictureToBmp(r->Picture, r->Width, r->Height);
                int32_t result = 0;
                if (!bmp.isEmpty())
                    FEndpoint->SendCopyData(sender, FEndpoint->Id(), uint32_t(r->ImageId), bmp, 5000,
                                            &result);
            });
            // Means only that the request was queued; a malformed record or an unusable picture
            // gets the same 1 and then no copy data.
            return 1;
        }
        if (kind != tkReadTag && kind != tkReadTagWithPicture && kind != tkReadAudioProperties &&
            kind != tkWriteTag)
            return -1;
        // Answered at once; the reply goes to the pipe when it is ready.
        Later([this, kind, data] { WriteToPipe(FCaller, ServeTagRequest(Loader, kind, data)); });
        return 0;
    }
    // A zero timer runs the work from the event loop after the current handler returns, so the
    // sender is not kept waiting for file access or scaling. Jobs run one after another on the
    // application's thread, which keeps Loader from being used by two at once.
    static void Later(std::function<void()> work) {
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(work));
    }

    int32_t FCaller;
    bool FPictures;
    std::unique_ptr<ipc::TIpcEndpoint> FEndpoint;
};

// The code page the station configured, from the system settings.
uint32_t ConfiguredCodePage() {
    TDataFolderSetup setup;
    setup.ProgramFolder = QCoreApplication::applicationDirPath();
    setup.ExecutableName = QStringLiteral("player");
    const TDataFolderPaths paths = DataFolderPaths(setup);
    // Set before Read, which takes no path of its own.
    SetDataFolders(paths.Program, paths.Data);
    TSystemIni system;
    system.Read();
    return system.AnsiCodePage();
}

} // namespace

int RunHelperProgram(int argc, char** argv) {
    // The process that started us, taken before the slow start-up: read only
    // once we serve, it would already be our adopter when the caller ended
    // meanwhile, and we would never notice it had gone.
    const pid_t parent = ::getppid();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    bool ok = false;
    // Six counts the program name and five arguments. When the first is not a number, control
    // falls through to the usage message and exit code 2.
    if (args.size() == 6) {
        const int32_t window = args[1].toInt(&ok);
        if (ok) return RunHelperConversion(window, args[2], args[3], args[4], args[5]);
    }
    const int32_t caller = args.value(2).toInt(&ok);
    if (args.size() != 3 || !ok ||
        (mode != QLatin1String("--info") && mode != QLatin1String("--picresize"))) {
        fprintf(stderr, "usage: orvalis_helper --info <endpoint> | --picresize <endpoint>\n"
                        "       orvalis_helper <endpoint> <file> <out folder> <ext> <command>\n");
        return 2;
    }
    ipc::UseToolkitMainThread();
    const bool pictures = mode == QLatin1String("--picresize");
    THelperServer server(caller, pictures);
    // Done before Open announces the endpoint, so that no tag request is served with another code
    // page. Picture mode reads no tags and skips it.
    if (!pictures) server.Loader.SetCodePage(ConfiguredCodePage());
    if (!server.Open()) return 1;
    // Ends when the process that started it is gone (it is then adopted).
    QTimer watch;
    // When the parent ends, the system gives this process a new one and getppid changes; the check
    // runs four times a second.
    watch.callOnTimeout([parent] {
        if (::getppid() != parent) QCoreApplication::quit();
    });
    watch.start(250);
    return app.exec();
}

} // namespace kx
