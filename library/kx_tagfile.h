#pragma once
// Low-level access for the tag writers: crash-safe rewrites of a file's tail
// and the extended-attribute streams that stand beside a file. Any thread;
// callers serialise access to one file.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>
#include <functional>

namespace kx {

// Random access to the bytes of a file or of an in-memory image.
struct TByteSource {
    int64_t Size = 0;
    // Reads n bytes at pos into buf; false on an I/O error or short read.
    std::function<bool(int64_t pos, char* buf, int64_t n)> Read;
};
TByteSource MemorySource(const QByteArray& bytes); // bytes must outlive the source

// Replaces everything after the first keepBytes bytes of the file by tail.
// The new file is written beside the old one and renamed over it, with the
// old file's mode and extended attributes, so that a crash leaves either the
// old or the new file. A read-only file is refused (it stays read-only).
bool ReplaceFileTail(const QString& fileName, int64_t keepBytes, const QByteArray& tail, QString* error);

// Streams beside a file: "<file><suffix>" names the extended attribute
// "user.<suffix without the colon>" of <file>.
struct TStreamName {
    QString File;
    QByteArray Attribute; // "user.orvalisinfo"
};
// True when name ends with the suffix (compared without regard to case).
bool SplitStreamName(const QString& name, const QString& suffix, TStreamName& out);
// Reads the whole stream; exists is false when the attribute is absent.
bool ReadStream(const TStreamName& stream, QByteArray& bytes, bool& exists, QString* error);
// Replaces the stream; empty bytes remove the attribute.
bool WriteStream(const TStreamName& stream, const QByteArray& bytes, QString* error);
bool StreamExists(const TStreamName& stream);

// A file nobody may write (no write bit, as the read-only attribute means)
// or that this process may not write.
bool IsReadOnlyFile(const QString& fileName);

} // namespace kx
