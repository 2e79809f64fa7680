/*
 * Builds for each output a text naming where its listener count is read, and totals the counts so
 * that outputs with the same text add only once. The text comes from the relay settings when the
 * relay is on, otherwise from the server address; both routes use the same key helpers, so
 * different spellings of one server meet in one key. Threads share the outputs' run-time fields
 * under one process-wide recursive lock: UpdateEncoderStatus takes it itself, SumListeners relies
 * on its caller.
 */
#include "foundation/ov_broadcast.h"

#include "foundation/ov_schedule.h"
#include "toolkit/kx_tokens.h"

#include <atomic>
#include <mutex>

namespace kx {

namespace {
// The broadcast lock: lives as long as the process, so it exists before any
// settings object and after the last one.
std::recursive_mutex& BroadcastMutex() {
    static std::recursive_mutex m;
    return m;
}
} // namespace

// FStart stays 0 until the ring is full. From then on the newest sample overwrites the oldest and
// FStart steps past it, so the next oldest becomes index 0; after slot 59 it wraps to 0.
void TListenerHistory::Push(const TBOListeners& s) {
    if (FCount < kSize) {
        FItems[size_t((FStart + FCount) % kSize)] = s;
        ++FCount;
    } else {
        FItems[size_t(FStart)] = s;
        FStart = (FStart + 1) % kSize;
    }
}

namespace {
// Only uniqueness matters here, not the order of other memory accesses, so a relaxed increment is
// enough.
std::atomic<int32_t> gNextOutputId{1};
} // namespace

TBroadcastOutput::TBroadcastOutput()
    : ID(gNextOutputId.fetch_add(1, std::memory_order_relaxed)),
      EncNotifyObj(std::make_unique<TEncoderNotifyData>()), Q(std::make_unique<TListenerHistory>()) {}

bool TBroadcastOutput::IsWMA() const {
    return sServer().startsWith(QLatin1String("WMA"));
}

bool TBroadcastOutput::StatsOnly() const {
    const QString& s = sServer();
    qsizetype a = 0, b = s.size();
    while (a < b && s[a].unicode() <= 32)
        ++a;
    while (b > a && s[b - 1].unicode() <= 32)
        --b;
    return a == b;
}

QString WithoutHttpScheme(QString address) {
    if (address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        address.remove(0, 7);
    else if (address.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        address.remove(0, 8);
    return address;
}

namespace {
// A server address as a key: without "http://" or "https://", without
// trailing slashes, in lower case.
QString HostKey(QString host) {
    host = WithoutHttpScheme(host.trimmed());
    while (host.endsWith(u'/'))
        host.chop(1);
    return host.toLower();
}

QString MountKey(const QString& mount) {
    // An empty mount would turn into "/", so ListenerSource tests for that before calling. Letter
    // case is kept, unlike in the host.
    const QString m = mount.trimmed();
    return m.startsWith(u'/') ? m : u'/' + m;
}

// A SHOUTcast host with its port and optionally "," and a stream id (1 when none).
QString ShoutcastKey(const QString& address) {
    const qsizetype comma = address.indexOf(u',');
    // "Host:8000" and "host:8000,1" both give "shoutcast|host:8000|1".
    const QString sid = comma < 0 ? QStringLiteral("1") : address.mid(comma + 1).trimmed();
    return QStringLiteral("shoutcast|") + HostKey(comma < 0 ? address : address.left(comma)) + u'|' + sid;
}
} // namespace

QString TBroadcastOutput::ListenerSource() const {
    if (bUseRelay()) {
        switch (iRelayType()) {
        case 0:
            return ShoutcastKey(sRelayMount().isEmpty() ? sRelayAddress()
                                                        : sRelayAddress() + u',' + sRelayMount());
        case 1: // without a mount: the whole server's count
            return QStringLiteral("icecast|") + HostKey(sRelayAddress()) + u'|' +
                   (sRelayMount().trimmed().isEmpty() ? QString() : MountKey(sRelayMount()));
        default:
            return {};
        }
    }
    if (StatsOnly()) return {};
    QString address = sServer().trimmed();
    if (address.startsWith(QLatin1String("[I"))) return QStringLiteral("builtin|") + address;
    address = WithoutHttpScheme(address);
    switch (GetServerAddressKind(address)) {
    case 0:
    case 2:
        return ShoutcastKey(address);
    case 1: {
        const qsizetype slash = address.indexOf(u'/');
        return QStringLiteral("icecast|") + HostKey(slash < 0 ? address : address.left(slash)) + u'|' +
               (slash < 0 ? QString() : address.mid(slash));
    }
    default:
        return QStringLiteral("other|") + address;
    }
}

void TListenerTotal::Add(const QString& source, int listeners) {
    // Without a source there is nothing to compare, so the count is simply added. Counts 5 and 0
    // for one source plus 3 without a source total 8.
    if (source.isEmpty()) {
        FUnshared += listeners;
        return;
    }
    auto it = FBySource.find(source);
    if (it == FBySource.end())
        FBySource.insert(source, listeners);
    else if (*it < listeners)
        *it = listeners;
}

int TListenerTotal::Total() const {
    int n = FUnshared;
    for (const int v : FBySource)
        n += v;
    return n;
}

std::unique_ptr<TKxCollectionItem> TBroadcastOutputs::NewItem() const {
    auto item = std::make_unique<TBroadcastOutput>();
    for (;;) {
        const QString id = MakeRandomId(4);
        bool taken = false;
        for (const TBroadcastOutput& o : *this)
            taken = taken || o.EncoderID() == id;
        if (!taken) {
            item->EncoderID = id;
            break;
        }
    }
    return item;
}

void TBroadcastSettings::EnterCS() {
    BroadcastMutex().lock();
}

void TBroadcastSettings::LeaveCS() {
    BroadcastMutex().unlock();
}

bool TBroadcastSettings::TryEnterCS() {
    // Also succeeds when the calling thread already holds the lock; each success needs its own
    // LeaveCS.
    return BroadcastMutex().try_lock();
}

void TBroadcastSettings::UpdateEncoderStatus() {
    TBroadcastLock lock;
    for (TBroadcastOutput& o : *BOutputs) {
        if (!o.bEnabled() || !bEnableBroadcast())
            o.Status = QStringLiteral("off");
        else
            o.Status = o.ReaderThrd ? QStringLiteral("active") : QStringLiteral("idle");
    }
}

int TBroadcastSettings::SumListeners() const {
    TListenerTotal total;
    for (const TBroadcastOutput& o : *BOutputs)
        total.Add(o.ListenerSource(), o.FListeners);
    return total.Total();
}

} // namespace kx
