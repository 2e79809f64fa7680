// Memory freed by worker threads goes back to the system on request: the
// resident anonymous memory falls once the allocator's free pools are trimmed.
#include "platform/system/kx_system.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>

#include <memory>
#include <thread>
#include <vector>

namespace {

int64_t AnonKb() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("RssAnon:")) return line.mid(8).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

TEST(Memory, FreedPoolsOfWorkerThreadsGoBackToTheSystem) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the C library's own allocator only";
#else
    // Small blocks, as a decoder or a list model makes them, freed again
    // with one block kept at the end of each pool: the pools cannot shrink
    // from their tops on their own.
    std::vector<std::unique_ptr<char[]>> keep;
    auto worker = [&keep](int slot) {
        std::vector<std::unique_ptr<char[]>> blocks;
        for (int i = 0; i < 64 * 1024; ++i) {
            blocks.emplace_back(new char[512]);
            blocks.back()[0] = char(i);
        }
        auto last = std::make_unique<char[]>(512);
        blocks.clear();
        keep[size_t(slot)] = std::move(last);
    };
    keep.resize(4);
    const int64_t before = AnonKb();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(worker, t);
    for (std::thread& t : threads)
        t.join();
    const int64_t held = AnonKb();
    ASSERT_GT(held - before, 64 * 1024) << "the freed blocks were handed back already";
    kx::sys::ReturnFreeMemory();
    const int64_t after = AnonKb();
    EXPECT_LT(after - before, (held - before) / 4) << before << " kB, " << held << " kB held, " << after << " kB after";
#endif
}

} // namespace
