/*
 * Keeps one attached shared-memory block per process for the address history, and packs and
 * unpacks the address records and start command exchanged with the web page program. Opening must
 * succeed before reads and writes have any effect. Block access takes the process mutex first and
 * then the shared-memory lock, which holds off the other program.
 */
#include "platform/ipc/browser_ipc.h"

#include "platform/system/kx_codepage.h"

#include <QtCore/QSharedMemory>

#include <memory>
#include <mutex>

#include <unistd.h>

namespace kx::ipc {

namespace {

// The process's view of the block (the program has one, as the other
// program does).
struct TBlock {
    std::mutex Lock; // guards Memory
    std::unique_ptr<QSharedMemory> Memory;
};

TBlock& Block() {
    static TBlock block;
    return block;
}

} // namespace

QString BrowserHistoryMappingName() {
    return QStringLiteral("{C616DDE6-23E2-425C-B871-9E0DA54D96DF}-%1").arg(uint(getuid()));
}

bool OpenBrowserHistoryMapping() {
    TBlock& b = Block();
    const std::lock_guard lock(b.Lock);
    if (b.Memory && b.Memory->isAttached()) return true;
    // Built in a local, so a failed attempt never becomes the process's block.
    auto m = std::make_unique<QSharedMemory>(BrowserHistoryMappingName());
    // A new block is made for its owner only (0600) and filled with zeros.
    if (!m->create(kBrowserHistoryBlockSize, QSharedMemory::ReadWrite)) {
        if (m->error() != QSharedMemory::AlreadyExists || !m->attach(QSharedMemory::ReadWrite)) return false;
        // Reads and writes assume the full 2049 bytes, so a smaller existing block is refused. A
        // larger one is accepted.
        if (m->size() < kBrowserHistoryBlockSize) {
            m->detach();
            return false;
        }
    } else {
        // Only a block created here is cleared; an attached one keeps the history already in it.
        m->lock();
        std::fill_n(static_cast<char*>(m->data()), kBrowserHistoryBlockSize, '\0');
        m->unlock();
    }
    b.Memory = std::move(m);
    return true;
}

void CloseBrowserHistoryMapping() {
    TBlock& b = Block();
    const std::lock_guard lock(b.Lock);
    b.Memory.reset();
}

bool BrowserHistoryMappingOpen() {
    TBlock& b = Block();
    const std::lock_guard lock(b.Lock);
    return b.Memory && b.Memory->isAttached();
}

QByteArray ReadBrowserHistory() {
    TBlock& b = Block();
    const std::lock_guard lock(b.Lock);
    if (!b.Memory || !b.Memory->isAttached()) return {};
    b.Memory->lock();
    const char* p = static_cast<const char*>(b.Memory->constData());
    // The search for the zero byte stops at the block size, so text without one cannot lead past
    // the end. The bytes are copied before the lock is released.
    const QByteArray out(p, qstrnlen(p, kBrowserHistoryBlockSize));
    b.Memory->unlock();
    return out;
}

void WriteBrowserHistory(const QByteArray& ansiText) {
    TBlock& b = Block();
    const std::lock_guard lock(b.Lock);
    if (!b.Memory || !b.Memory->isAttached()) return;
    // At most 2046 bytes are kept, so the zero byte lands at index 2046 at the latest, inside the
    // block.
    const QByteArray text = ansiText.left(kBrowserHistoryMaxText);
    b.Memory->lock();
    char* p = static_cast<char*>(b.Memory->data());
    std::copy(text.begin(), text.end(), p);
    p[text.size()] = '\0';
    b.Memory->unlock();
}

QByteArray EncodeBrowserAddress(const QString& address, const QByteArray& codePage) {
    // Cut twice, because one character may take several bytes: 200 characters of two bytes each
    // give 400 bytes, of which 254 stay. With the length byte that fills the 255-byte record
    // exactly.
    QByteArray bytes = sys::EncodeCodePage(address.left(kBrowserAddressMaxChars), codePage);
    bytes.truncate(kBrowserAddressMaxChars);
    QByteArray record(kBrowserAddressDataSize, '\0');
    record[0] = char(uchar(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), record.begin() + 1);
    return record;
}

std::optional<QString> DecodeBrowserAddress(uint32_t dwData, const QByteArray& data,
                                            const QByteArray& codePage) {
    if (dwData != kBrowserAddressDwData || data.isEmpty()) return std::nullopt;
    // The length byte is read as unsigned, so 200 does not turn negative, and is then limited to
    // what arrived: a 10-byte record claiming 200 yields 9 bytes. A length of 0 still counts as a
    // record, unlike nullopt.
    const int length = std::min<int>(uchar(data[0]), int(data.size()) - 1);
    return sys::DecodeCodePage(data.mid(1, length), codePage);
}

TBrowserCommand BrowserCommandLine(const QString& programFolder, quint64 panelWindow, int32_t frameEndpoint) {
    QString folder = programFolder;
    // An empty folder stays empty, leaving the bare program name instead of a path at the root.
    if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
    return {folder + QStringLiteral("orvalis_webbrowser"),
            {QString::number(panelWindow), QString::number(frameEndpoint)}};
}

} // namespace kx::ipc
