#pragma once
// Identity of one version of a file, for caches that parse a file once per
// change. Any thread.

#include <QtCore/QString>

#include <sys/types.h>

#include <cstdint>

namespace kx {

struct TFileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    bool operator==(const TFileStamp&) const = default;
};

TFileStamp StampOf(const QString& path);

// A parse of a file remembers its stamp and the real time it was made. File
// times are coarse (a few ms), so a file modified shortly before it was
// parsed could change again without changing its stamp: such a parse is
// trusted only while the stamp is the same and the file had settled
// (modified at least a second before the parse).
class TFileVersion {
public:
    // True when path is still the version parsed last.
    bool Unchanged(const QString& path, const TFileStamp& stamp) const;
    void Remember(const QString& path, const TFileStamp& stamp);
    void Forget() { FValid = false; }

private:
    QString FPath;
    TFileStamp FStamp;
    int64_t FParsedAtNs = 0;
    bool FValid = false;
};

} // namespace kx
