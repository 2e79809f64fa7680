#pragma once
// Shared set-up of the foundation tests: services and the station clock.

#include "foundation/ov_services.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_datetime.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>

#include <memory>

namespace kx::test {

// Milliseconds since the epoch of a local wall time.
inline int64_t LocalMs(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toMSecsSinceEpoch();
}

// The stored day count of a wall date and time.
inline TDateTime EncodeDateTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return EncodeDate(QDate(y, mo, d)) + EncodeTime(QTime(h, mi, s));
}

// Writes a file and dates it ageSeconds back, so a cache that trusts only
// settled files (see TFileVersion) takes it as one version.
inline bool WriteSettled(const QString& path, const QByteArray& bytes, int ageSeconds) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush())
        return false;
    return f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                         QFileDevice::FileModificationTime);
}

// Installs services for one test and a virtual clock standing at a local
// wall time; restores the defaults afterwards.
class TFoundationScope {
public:
    explicit TFoundationScope(TFoundationServices services = {}, int64_t wallMs = LocalMs(2019, 3, 1, 0, 30))
        : FClock(1000000, wallMs), FScope(FClock) {
        SetFoundationServices(std::move(services));
    }
    ~TFoundationScope() { SetFoundationServices({}); }
    TVirtualClock& Clock() { return FClock; }
    void SetLocal(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
        FClock.SetWallMs(LocalMs(y, mo, d, h, mi, s));
    }

private:
    TVirtualClock FClock;
    TScopedClock FScope;
};

} // namespace kx::test
