/*
 * Performs tag reads, tag writes and audio property reads by asking a helper process instead of
 * calling the tag library here. The constructor fills the loader's function slots with lambdas
 * that pack their arguments as little-endian bytes and hand them to Request. Request sends them as
 * a copy-data message, then takes the answer from the pipe and cuts it into length-prefixed
 * fields. When Request fails, the lambdas return -1.
 */
#include "library/TaggerExternal.h"

#include <QtCore/QtEndian>

#include <mutex>

namespace kx {

namespace {
std::mutex gRequestLock; // one request and its reply at a time: one pipe serves them all

// Text that is no whole number, or one outside 32 bits, gives 0; the caller cannot tell that from
// a real 0.
int32_t FieldNumber(const QByteArray& field) {
    bool ok = false;
    const int32_t v = FieldText(field).trimmed().toInt(&ok);
    return ok ? v : 0;
}
} // namespace

QByteArray TextField(const QString& text) {
    QByteArray b(text.size() * 2, '\0');
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian<uint16_t>(text[i].unicode(), b.data() + 2 * i);
    return b;
}

// An empty field still writes its count of 0, which keeps the later fields at their positions. The
// text "AB" becomes 04 00 00 00 41 00 42 00.
void AppendField(QByteArray& out, const QByteArray& field) {
    char n[4];
    qToLittleEndian<uint32_t>(uint32_t(field.size()), n);
    out.append(n, 4);
    out.append(field);
}

bool SplitFields(const QByteArray& reply, int expected, QList<QByteArray>& fields) {
    fields.clear();
    if (reply.isEmpty()) return false;
    // Counted first: a reply of the wrong length is not used at all.
    qsizetype pos = 0;
    int count = 0;
    while (pos < reply.size()) {
        if (reply.size() - pos < 4) return false;
        const uint32_t n = qFromLittleEndian<uint32_t>(reply.constData() + pos);
        // Tested before pos moves, so a wrong count cannot lead past the end: in a 10-byte reply a
        // first count of 7 fails, because only 6 bytes follow it.
        if (n > uint32_t(reply.size() - pos - 4)) return false;
        pos += 4 + qsizetype(n);
        ++count;
    }
    if (count != expected) return false;
    pos = 0;
    while (pos < reply.size()) {
        const uint32_t n = qFromLittleEndian<uint32_t>(reply.constData() + pos);
        fields << reply.mid(pos + 4, qsizetype(n));
        pos += 4 + qsizetype(n);
    }
    return true;
}

// Rounds down to whole UTF-16 units: a field of 5 bytes gives 2 characters and its last byte is
// dropped.
QString FieldText(const QByteArray& field) {
    QString s(field.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i)
        s[i] = QChar(qFromLittleEndian<uint16_t>(field.constData() + 2 * i));
    return s;
}

QByteArray FileNameRequest(const QString& fileName) {
    return TextField(fileName) + QByteArray(2, '\0');
}

TTagLibExternal::TTagLibExternal(const QString& program) {
    FHelper = std::make_unique<THelperProcess>(
        QStringList{program, QStringLiteral("--info"), QStringLiteral("WNDHANDLE")}, true);
    FHelper->FInitCallback = [] {};
    PS = std::make_unique<TPipeServer>(HelperPipePath(FHelper->OurWndHandle()));
    ReadTag = [this](const QString& fileName, bool needPicture, TTagData& out) {
        out = TTagData{};
        QList<QByteArray> f;
        if (!Request(needPicture ? tkReadTagWithPicture : tkReadTag, FileNameRequest(fileName), 9, f))
            return -1;
        out.Artist = FieldText(f[0]);
        out.Album = FieldText(f[1]);
        out.Title = FieldText(f[2]);
        out.Genre = FieldText(f[3]);
        out.Comment = FieldText(f[4]);
        out.Year = FieldText(f[5]);
        out.ReplayGain_T = FieldText(f[6]);
        out.ReplayGain_A = FieldText(f[7]);
        out.Picture = f[8];
        return 0;
    };
    WriteTag = [this](const QString& fileName, const TTagData& d) {
        QByteArray data;
        // The order of this list is the order of the fields in the request; ReplayGain and picture
        // are not sent.
        for (const QString* s : {&fileName, &d.Artist, &d.Album, &d.Title, &d.Genre, &d.Comment, &d.Year})
            AppendField(data, TextField(*s));
        QList<QByteArray> f;
        return Request(tkWriteTag, data, 1, f) ? 0 : -1;
    };
    ReadAudioProperties = [this](const QString& fileName, int32_t& first, int32_t& bitRate, int32_t& channels,
                                 int32_t& sampleRate) {
        first = bitRate = channels = sampleRate = 0;
        QList<QByteArray> f;
        if (!Request(tkReadAudioProperties, FileNameRequest(fileName), 4, f)) return -1;
        first = FieldNumber(f[0]);
        bitRate = FieldNumber(f[1]);
        channels = FieldNumber(f[2]);
        sampleRate = FieldNumber(f[3]);
        return 0;
    };
    // The helper reads the configured code page from the system settings itself.
    SetCodePage = [](uint32_t) {};
}

TTagLibExternal::~TTagLibExternal() {
    // The helper goes before the pipe it writes to; the members' own order of destruction would be
    // the reverse.
    FHelper.reset();
    PS.reset();
}

int TTagLibExternal::SendRequest(uint32_t kind, const QByteArray& data) {
    ipc::TIpcEndpoint* ep = FHelper->Endpoint();
    int32_t answer = -1;
    if (!ep || !ep->SendCopyData(FHelper->HelperWnd(), FHelper->OurWndHandle(), kind, data, kTagRequestSendMs,
                                 &answer))
        return -1;
    return answer;
}

bool TTagLibExternal::Request(uint32_t kind, const QByteArray& data, int expected,
                              QList<QByteArray>& fields) {
    std::lock_guard lock(gRequestLock);
    // The pipe is armed before the request goes out, so that a quick reply finds it ready.
    if (!FHelper->CheckProcess() || !PS->StartReceive()) return false;
    if (SendRequest(kind, data) != 0) return false;
    if (!PS->WaitForData()) return false;
    return SplitFields(PS->Data(), expected, fields);
}

void RegisterExternalTagLoader() {
    SetExternalTagLoaderFactory([] { return std::make_unique<TTagLibExternal>(); });
}

} // namespace kx
