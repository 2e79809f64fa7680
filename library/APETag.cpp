#include "library/APETag.h"

#include <QtCore/QFile>
#include <QtCore/QLocale>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kx {

namespace {

std::mutex gSuffixLock; // guards gSuffix
QString gSuffix;

uint32_t Le32(const char* p) {
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

void PutLe32(QByteArray& out, uint32_t v) {
    const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    out.append(b, 4);
}

// Bytes read at most for all items of one tag, whatever the file claims.
constexpr int64_t kMaxTagBytes = 64 * 1024 * 1024;

struct TFileSource {
    int fd = -1;
    TByteSource Src;
    explicit TFileSource(const QString& name) {
        fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) != 0) return;
        Src.Size = st.st_size;
        const int f = fd;
        Src.Read = [f](int64_t pos, char* buf, int64_t n) {
            while (n > 0) {
                ssize_t r = ::pread(f, buf, size_t(n), pos);
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) return false;
                buf += r;
                pos += r;
                n -= r;
            }
            return true;
        };
    }
    ~TFileSource() {
        if (fd >= 0) ::close(fd);
    }
    TFileSource(const TFileSource&) = delete;
    TFileSource& operator=(const TFileSource&) = delete;
    bool Ok() const { return fd >= 0 && Src.Read != nullptr; }
};

QString FormatFloat(double v) {
    if (v == 0) return QStringLiteral("0");
    return QString::number(v, 'g', 15);
}

} // namespace

void SetApeStreamSuffix(const QString& suffix) {
    std::lock_guard lock(gSuffixLock);
    gSuffix = suffix;
}

QString ApeStreamSuffix() {
    std::lock_guard lock(gSuffixLock);
    return gSuffix;
}

bool TAPETag::Locate(const TByteSource& src, TLayout& l) {
    l = TLayout{};
    l.Size = src.Size;
    char buf[32];
    if (l.Size > 128) {
        if (!src.Read(l.Size - 128, buf, 3)) return false;
        if (memcmp(buf, "TAG", 3) == 0) l.Shift = 128;
    }
    const int64_t end = l.Size - l.Shift;
    if (end <= 32) return true;
    if (!src.Read(end - 32, buf, 32)) return false;
    if (memcmp(buf, "APETAGEX", 8) != 0) return true;
    const uint32_t tagSize = Le32(buf + 12);
    l.ItemCount = Le32(buf + 16);
    // A size that does not fit the file would make a write cut audio: such a
    // tag is not taken as a tag at all.
    if (tagSize < 32 || int64_t(tagSize) > end || l.ItemCount >= kApeMaxItems) return true;
    l.HasTag = true;
    l.ItemsStart = end - tagSize;
    l.TagStart = l.ItemsStart;
    if (l.ItemsStart >= 32) {
        if (!src.Read(l.ItemsStart - 32, buf, 32)) return false;
        if (memcmp(buf, "APETAGEX", 8) == 0) l.TagStart -= 32;
    }
    return true;
}

void TAPETag::ReadItems(const TByteSource& src, const TLayout& l) {
    const int64_t itemsEnd = l.Size - l.Shift - 32;
    int64_t pos = l.ItemsStart;
    int64_t total = 0;
    for (uint32_t i = 0; i < l.ItemCount; ++i) {
        char head[8];
        if (itemsEnd - pos < 9 || !src.Read(pos, head, 8)) break;
        const uint32_t valueSize = Le32(head);
        if (int64_t(valueSize) > kApeMaxValue) break;
        pos += 8;
        const int64_t keyRoom = std::min<int64_t>(itemsEnd - pos, kApeMaxKey + 1);
        QByteArray key(keyRoom, Qt::Uninitialized);
        if (!src.Read(pos, key.data(), keyRoom)) break;
        const qsizetype zero = key.indexOf('\0');
        if (zero < 0) break; // no terminator within the limit or the tag
        key.truncate(zero);
        pos += zero + 1;
        if (int64_t(valueSize) > itemsEnd - pos) break;
        total += valueSize;
        if (total > kMaxTagBytes) break;
        QByteArray value(qsizetype(valueSize), Qt::Uninitialized);
        if (valueSize > 0 && !src.Read(pos, value.data(), valueSize)) break;
        pos += valueSize;
        FFields.push_back({key.trimmed(), value});
    }
}

void TAPETag::ReadFromSource(const TByteSource& source) {
    FFields.clear();
    FExists = false;
    TLayout l;
    if (!Locate(source, l) || !l.HasTag) return;
    FExists = true;
    ReadItems(source, l);
}

bool TAPETag::ReadFromFile(const QString& FN) {
    FFields.clear();
    FExists = false;
    FLastError.clear();
    TStreamName stream;
    if (SplitStreamName(FN, ApeStreamSuffix(), stream)) {
        QByteArray bytes;
        bool exists = false;
        if (!ReadStream(stream, bytes, exists, &FLastError)) return false;
        if (exists) ReadFromSource(MemorySource(bytes));
        return true;
    }
    TFileSource file(FN);
    if (!file.Ok()) {
        FLastError = QStringLiteral("%1: %2").arg(FN, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    TLayout l;
    if (!Locate(file.Src, l)) return false;
    if (!l.HasTag) return true;
    FExists = true;
    ReadItems(file.Src, l);
    return true;
}

QByteArray TAPETag::Build() const {
    QByteArray items;
    for (const TField& f : FFields) {
        PutLe32(items, uint32_t(f.Value.size()));
        PutLe32(items, 0);
        items.append(f.Name);
        items.append('\0');
        items.append(f.Value);
    }
    const uint32_t tagSize = uint32_t(items.size() + 32);
    auto frame = [&](uint32_t flags) {
        QByteArray b("APETAGEX");
        PutLe32(b, 2000);
        PutLe32(b, tagSize);
        PutLe32(b, uint32_t(FFields.size()));
        PutLe32(b, flags);
        b.append(8, '\0');
        return b;
    };
    return frame(0xA0000000u) + items + frame(0x80000000u);
}

bool TAPETag::Rewrite(const QString& FN, bool withTag) {
    FLastError.clear();
    TStreamName stream;
    if (SplitStreamName(FN, ApeStreamSuffix(), stream)) {
        if (IsReadOnlyFile(stream.File)) {
            FLastError = QStringLiteral("can not write read-only file %1").arg(stream.File);
            return false;
        }
        QByteArray bytes;
        bool exists = false;
        if (!ReadStream(stream, bytes, exists, &FLastError)) return false;
        if (!exists && !withTag) return true;
        TLayout l;
        if (!Locate(MemorySource(bytes), l)) return false;
        if (!l.HasTag && !withTag) return true;
        const int64_t keep = l.HasTag ? l.TagStart : l.Size - l.Shift;
        QByteArray out = bytes.left(keep);
        if (withTag) out += Build();
        if (l.Shift) out += bytes.right(128);
        return WriteStream(stream, out, &FLastError);
    }
    TFileSource file(FN);
    if (!file.Ok()) {
        FLastError = QStringLiteral("%1: %2").arg(FN, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    TLayout l;
    if (!Locate(file.Src, l)) {
        FLastError = QStringLiteral("%1: read error").arg(FN);
        return false;
    }
    if (!l.HasTag && !withTag) return true;
    const int64_t keep = l.HasTag ? l.TagStart : l.Size - l.Shift;
    QByteArray tail;
    if (withTag && FN.endsWith(QLatin1String(".wma"), Qt::CaseInsensitive) && keep > 0) {
        char last = 1;
        if (file.Src.Read(keep - 1, &last, 1) && last == 0) tail.append(char(0x1E));
    }
    if (withTag) tail += Build();
    if (l.Shift) {
        QByteArray id3(128, Qt::Uninitialized);
        if (!file.Src.Read(l.Size - 128, id3.data(), 128)) return false;
        tail += id3;
    }
    return ReplaceFileTail(FN, keep, tail, &FLastError);
}

bool TAPETag::WriteToFile(const QString& FN) {
    return Rewrite(FN, true);
}

bool TAPETag::RemoveTagFromFile(const QString& sFile) {
    return Rewrite(sFile, false);
}

int TAPETag::Find(const QByteArray& key) const {
    for (size_t i = 0; i < FFields.size(); ++i)
        if (FFields[i].Name.compare(key, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

void TAPETag::DeleteField(const QString& name) {
    const int i = Find(name.toUtf8());
    if (i >= 0) FFields.erase(FFields.begin() + i);
}

void TAPETag::EditField(const QString& name, const QByteArray& value) {
    if (name.isEmpty() || value.isEmpty()) return;
    const QByteArray key = name.toUtf8();
    const int i = Find(key);
    if (i >= 0)
        FFields[size_t(i)] = {key, value};
    else
        FFields.push_back({key, value});
}

void TAPETag::EditField(const QString& name, const QString& value) {
    EditField(name, value.toUtf8());
}

void TAPETag::EditField(const QString& name, int32_t value) {
    EditField(name, QString::number(value));
}

void TAPETag::EditField(const QString& name, double value) {
    EditField(name, FormatFloat(value));
}

QByteArray TAPETag::SeekFieldBytes(const QString& field) const {
    const int i = Find(field.toUtf8());
    return i >= 0 ? FFields[size_t(i)].Value : QByteArray();
}

QString TAPETag::SeekField(const QString& field) const {
    return QString::fromUtf8(SeekFieldBytes(field));
}

double TAPETag::SeekFieldD(const QString& field) const {
    bool ok = false;
    const double v = QLocale::c().toDouble(SeekField(field).trimmed(), &ok);
    return ok ? v : 0.0;
}

} // namespace kx
