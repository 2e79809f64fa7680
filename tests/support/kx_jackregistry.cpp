#include "tests/support/kx_jackregistry.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx::test {

namespace {

// The registry's layout as libjack lays it out in shared memory: a header with
// the server table, then one entry per shared memory segment.
constexpr uint32_t kMagic = 0x4a41434b; // "JACK"
constexpr int kServers = 8;
constexpr key_t kRegistryLockKey = 0x282929; // libjack's System V semaphore for the registry
constexpr const char* kRegistryPath = "/dev/shm/jack-shm-registry";

struct TServerSlot {
    int32_t pid;
    char name[257];
};
struct THeader {
    uint32_t magic;
    uint16_t protocol;
    int32_t type;
    uint32_t size, hdrLen, entryLen;
    TServerSlot server[kServers];
};
struct TSegment {
    int16_t index;
    int32_t allocator;
    uint32_t size;
    char id[256];
};
static_assert(sizeof(THeader) == 2136 && sizeof(TSegment) == 268);

// Holds libjack's registry lock (undone by the kernel if we die holding it).
class TRegistryLock {
public:
    TRegistryLock() {
        FId = semget(kRegistryLockKey, 0, 0);
        if (FId < 0) return;
        sembuf op{0, -1, SEM_UNDO};
        const timespec wait{5, 0};
        while (semtimedop(FId, &op, 1, &wait) != 0) {
            if (errno != EINTR) {
                FId = -1;
                return;
            }
        }
    }
    ~TRegistryLock() {
        if (FId < 0) return;
        sembuf op{0, 1, SEM_UNDO};
        semop(FId, &op, 1);
    }
    TRegistryLock(const TRegistryLock&) = delete;
    TRegistryLock& operator=(const TRegistryLock&) = delete;
    bool Held() const { return FId >= 0; }

private:
    int FId = -1;
};

class TMapping {
public:
    explicit TMapping(const char* path) {
        const int fd = ::open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (fstat(fd, &st) == 0 && size_t(st.st_size) >= sizeof(THeader)) {
            void* p = mmap(nullptr, size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (p != MAP_FAILED) {
                FData = p;
                FSize = size_t(st.st_size);
            }
        }
        ::close(fd);
    }
    ~TMapping() {
        if (FData) munmap(FData, FSize);
    }
    TMapping(const TMapping&) = delete;
    TMapping& operator=(const TMapping&) = delete;
    // The header, when the file holds the layout this code knows.
    THeader* Header() const {
        auto* h = static_cast<THeader*>(FData);
        if (!h || h->magic != kMagic || h->hdrLen != sizeof(THeader) || h->entryLen != sizeof(TSegment) ||
            h->size != FSize || (FSize - sizeof(THeader)) % sizeof(TSegment) != 0)
            return nullptr;
        return h;
    }
    TSegment* Segments() const {
        return reinterpret_cast<TSegment*>(static_cast<char*>(FData) + sizeof(THeader));
    }
    size_t SegmentCount() const { return (FSize - sizeof(THeader)) / sizeof(TSegment); }

private:
    void* FData = nullptr;
    size_t FSize = 0;
};

std::string ReadLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool IsJackd(int pid) {
    const std::string comm = ReadLine("/proc/" + std::to_string(pid) + "/comm");
    return comm == "jackd" || comm == "jackdbus";
}

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// The server's request sockets ("jack_<name>_<uid>_<n>") and the semaphores of
// its clients ("jack_sem.<uid>_<name>_<client>"), ours alone.
void RemoveServerFiles(const std::string& name) {
    const std::string uid = std::to_string(getuid());
    const std::string socketPrefix = "jack_" + name + "_", semPrefix = "jack_sem." + uid + "_" + name + "_";
    DIR* dir = opendir("/dev/shm");
    if (!dir) return;
    while (const dirent* e = readdir(dir)) {
        const std::string file = e->d_name;
        bool ours = StartsWith(file, semPrefix);
        if (!ours && StartsWith(file, socketPrefix))
            ours = file.find_first_not_of("0123456789_", socketPrefix.size()) == std::string::npos;
        if (!ours) continue;
        struct stat st {};
        const std::string path = "/dev/shm/" + file;
        if (lstat(path.c_str(), &st) == 0 && st.st_uid == getuid()) ::unlink(path.c_str());
    }
    closedir(dir);
}

} // namespace

bool ProcessLives(int pid) {
    if (pid <= 0) return false;
    const std::string stat = ReadLine("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size()) return false;
    const char state = stat[paren + 2];
    return state != 'Z' && state != 'X' && state != 'x';
}

TJackName ClearDeadJackServer(const std::string& name) {
    if (::access(kRegistryPath, F_OK) != 0) {
        RemoveServerFiles(name);
        return TJackName::Free; // no server has run since the machine started
    }
    const std::string registered = "jack-" + std::to_string(getuid()) + ":" + name + ":";
    TRegistryLock lock;
    if (!lock.Held()) return TJackName::Unknown;
    TMapping map(kRegistryPath);
    THeader* header = map.Header();
    if (!header) return TJackName::Unknown;
    for (TServerSlot& slot : header->server) {
        if (slot.pid == 0 || strncmp(slot.name, registered.c_str(), sizeof slot.name) != 0) continue;
        const int pid = slot.pid;
        if (ProcessLives(pid) && IsJackd(pid)) return TJackName::InUse;
        // Gone, a zombie, or the number now belongs to another program: the
        // segments the dead server allocated go with its entry.
        TSegment* segs = map.Segments();
        for (size_t i = 0; i < map.SegmentCount(); ++i) {
            if (segs[i].allocator != pid) continue;
            if (segs[i].id[0]) shm_unlink(segs[i].id);
            segs[i].allocator = 0;
            segs[i].size = 0;
            std::memset(segs[i].id, 0, sizeof segs[i].id);
        }
        std::memset(&slot, 0, sizeof slot);
    }
    RemoveServerFiles(name);
    return TJackName::Free;
}

} // namespace kx::test
