#pragma once
// How much memory the packet store may take: a share of what the machine
// (or the process's cgroup, or its address-space limit) had free when the
// program started, unless the operator gives a figure.
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <optional>

namespace kestrune {

inline constexpr std::size_t kBytesPerMegabyte = std::size_t(1) << 20;

// What was free to the process at one moment, each as far as it is known.
struct MemoryHeadroom {
    std::optional<std::size_t> available;      // the kernel's MemAvailable
    std::optional<std::size_t> cgroup;         // memory.max less memory.current, the tightest on the way up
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

// Pieces of the reading, for hostile or odd contents: each gives nothing
// when the text does not say.
std::optional<std::size_t> meminfo_available(QByteArrayView meminfo);   // "MemAvailable: N kB"
std::optional<std::size_t> status_vm_size(QByteArrayView status);       // "VmSize: N kB"
std::optional<QString> cgroup_v2_path(QByteArrayView proc_self_cgroup);  // the "0::/path" line
// memory.max's contents: a number of bytes, or "max" (no limit: nothing).
std::optional<std::size_t> cgroup_memory_number(QByteArrayView contents);

}  // namespace kestrune
