/*
 * Reads a file's identity, size and times into a stamp, and judges by it whether a remembered
 * parse still matches the file.
 */
#include "foundation/kx_filestamp.h"

#include <QtCore/QFile>

#include <sys/stat.h>

#include <ctime>

namespace kx {

namespace {
int64_t RealTimeNs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
constexpr int64_t kSettledNs = 1000000000;
} // namespace

TFileStamp StampOf(const QString& path) {
    TFileStamp s;
    struct stat st {};
    // An empty path and a failed stat() both give the default stamp, which stands for a missing
    // file.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

bool TFileVersion::Unchanged(const QString& path, const TFileStamp& stamp) const {
    if (!FValid || path != FPath || !(stamp == FStamp)) return false;
    // An absent file needs no settling time. For others, modified at 10.0 s and remembered at 10.5
    // s is not accepted; remembered at 11.0 s it is.
    return !stamp.exists || stamp.mtimeNs + kSettledNs <= FParsedAtNs;
}

void TFileVersion::Remember(const QString& path, const TFileStamp& stamp) {
    FPath = path;
    FStamp = stamp;
    FParsedAtNs = RealTimeNs();
    FValid = true;
}

} // namespace kx
