#pragma once
// How much memory the packet store may take: a share of what the machine
// (or the process's cgroup, or its address-space limit) had free when the
// program started, unless the operator gives a figure.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

namespace kestrune {

inline constexpr std::size_t kBytesPerMegabyte = std::size_t(1) << 20;

// What was free to the process at one moment, each as far as it is known.
struct MemoryHeadroom {
    std::optional<std::size_t> available;      // the kernel's MemAvailable
    // The cgroup's limit less its usage, the tightest on the way up: cgroup v2's
    // memory.max and memory.current, or v1's memory.limit_in_bytes and
    // memory.usage_in_bytes.
    std::optional<std::size_t> cgroup;
    std::optional<std::size_t> address_space;  // RLIMIT_AS less the address space already in use
};

// Half of the tightest headroom. The other half stays for what grows beside
// the store (the log's entries, the events waiting for the window, a report
// being written, the rest of the desktop), so that reaching the bound never
// leaves the program without memory to stop, show and export what it holds.
// 1 GiB when nothing is known. An address-space limit counts what is reserved
// as well as what is used, and much is reserved after start-up without ever
// being used: each worker thread's stack (8 MiB) and malloc arena (64 MiB),
// the file dialog's own thread, the fonts and ICU data mapped when first
// drawn. So kAddressSpaceReserve comes off that headroom before it is halved;
// without it a store half as large as the headroom left the window unable to
// grow it by one more block.
inline constexpr std::size_t kAddressSpaceReserve = std::size_t(256) << 20;
std::size_t default_store_limit(const MemoryHeadroom& headroom);

// The headroom of this process now, from /proc, /sys/fs/cgroup and getrlimit.
MemoryHeadroom read_memory_headroom();

// What this process may still map now: RLIMIT_AS less the address space it
// has mapped; none without a limit.
std::optional<std::size_t> address_space_left();

// Address space that must stay free while packets are taken in, beside what
// the caller names: what stopping the run, the export's worker and its
// dialogs and message boxes map. The bound above comes from the headroom at
// start-up, and what maps memory after it (the display's libraries on a real
// screen, the file readers' threads with their stacks and malloc arenas)
// takes from the same room, at times more than kAddressSpaceReserve.
inline constexpr std::size_t kAddressSpaceFloor = std::size_t(64) << 20;

// Watches that room as the store grows. Reading the process's size costs a
// few microseconds, so it is read again only after a megabyte of growth.
class AddressSpaceWatch {
public:
    using Reader = std::function<std::optional<std::size_t>()>;
    explicit AddressSpaceWatch(Reader left = address_space_left) : _left(std::move(left)) {}
    // Whether `growth` more bytes still leave kAddressSpaceFloor and `kept`
    // (what else grows beside them) free; always when there is no limit.
    bool allows(std::size_t growth, std::size_t kept);
    // The next call reads the room again.
    void reset() { _unchecked = kCheckAfter; }

    static constexpr std::size_t kCheckAfter = std::size_t(1) << 20;

private:
    Reader _left;
    std::size_t _unchecked = kCheckAfter;  // growth allowed since the last reading
};

// Pieces of the reading, for hostile or odd contents: each gives nothing
// when the text does not say.
std::optional<std::size_t> meminfo_available(QByteArrayView meminfo);   // "MemAvailable: N kB"
std::optional<std::size_t> status_vm_size(QByteArrayView status);       // "VmSize: N kB"
std::optional<std::size_t> statm_size(QByteArrayView statm, std::size_t page_bytes);  // its first field
std::optional<QString> cgroup_v2_path(QByteArrayView proc_self_cgroup);  // the "0::/path" line
// The path of the v1 hierarchy that has the memory controller ("N:memory:/path").
std::optional<QString> cgroup_v1_memory_path(QByteArrayView proc_self_cgroup);
// memory.max's contents: a number of bytes, or "max" (no limit: nothing).
std::optional<std::size_t> cgroup_memory_number(QByteArrayView contents);
// memory.limit_in_bytes's contents; v1 says "no limit" with the largest
// count of whole pages (9223372036854771712 with 4 KiB pages): nothing.
std::optional<std::size_t> cgroup_v1_limit_number(QByteArrayView contents);
// The tightest limit less usage of the process's cgroups from its own up to
// the root, v2's or else v1's, each file's contents given by `read` (a path
// under /sys/fs/cgroup; empty when it cannot be read).
using FileContents = std::function<QByteArray(const QString& path)>;
std::optional<std::size_t> cgroup_headroom(QByteArrayView proc_self_cgroup, const FileContents& read);

}  // namespace kestrune
