/*
 * Turns kernel text files and getrlimit() into up to three optional byte counts and halves the
 * smallest to get a limit. read_memory_headroom() does the reading and hands the contents to
 * parsers that see only text. A file that cannot be opened reads as empty, which the parsers
 * report as unknown, so a missing figure drops out of the minimum instead of counting as zero.
 */
#include "records/memory_limit.h"

#include <QFile>
#include <QList>

#include <sys/resource.h>

#include <algorithm>
#include <limits>

namespace kestrune {
namespace {

constexpr std::size_t kUnknownLimit = std::size_t(1) << 30;

// The whole trimmed text must be one decimal number: "max", an empty text or trailing words give
// nothing.
std::optional<std::size_t> number_of(QByteArrayView text) {
    bool ok = false;
    const qulonglong value = text.trimmed().toULongLong(&ok);
    if (!ok || value > std::numeric_limits<std::size_t>::max()) return std::nullopt;
    return std::size_t(value);
}

// The value of "Key: N kB" in a /proc file, in bytes.
std::optional<std::size_t> kilobytes_field(QByteArrayView text, QByteArrayView key) {
    for (QByteArrayView line : QByteArray::fromRawData(text.data(), text.size()).split('\n')) {
        if (!line.startsWith(key)) continue;
        QByteArrayView value = line.sliced(key.size()).trimmed();
        if (!value.endsWith("kB")) return std::nullopt;
        const auto kib = number_of(value.chopped(2));
        // Tested before the multiplication, so that a huge figure cannot wrap round to a small
        // one.
        if (!kib || *kib > std::numeric_limits<std::size_t>::max() / 1024) return std::nullopt;
        return *kib * 1024;
    }
    return std::nullopt;
}

QByteArray read_small_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(1 << 20);
}

std::optional<std::size_t> tightest(std::optional<std::size_t> a, std::optional<std::size_t> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

}  // namespace

std::optional<std::size_t> meminfo_available(QByteArrayView meminfo) {
    return kilobytes_field(meminfo, "MemAvailable:");
}

std::optional<std::size_t> status_vm_size(QByteArrayView status) { return kilobytes_field(status, "VmSize:"); }

std::optional<QString> cgroup_v2_path(QByteArrayView proc_self_cgroup) {
    for (QByteArrayView line : QByteArray::fromRawData(proc_self_cgroup.data(), proc_self_cgroup.size()).split('\n'))
        if (line.startsWith("0::/")) {
            const QString path = QString::fromUtf8(line.sliced(3).trimmed());
            // The path is appended to /sys/fs/cgroup, and ".." could lead out of that tree.
            if (path.contains(QStringLiteral(".."))) return std::nullopt;
            return path;
        }
    return std::nullopt;
}

std::optional<std::size_t> cgroup_memory_number(QByteArrayView contents) { return number_of(contents); }

std::size_t default_store_limit(const MemoryHeadroom& headroom) {
    std::optional<std::size_t> address_space = headroom.address_space;
    // A headroom within the reserve becomes 0, as the unsigned subtraction would wrap. With 1024
    // MiB of address space left and nothing tighter, the limit is (1024 - 256) / 2 = 384 MiB.
    if (address_space) *address_space = *address_space > kAddressSpaceReserve ? *address_space - kAddressSpaceReserve : 0;
    const auto least = tightest(tightest(headroom.available, headroom.cgroup), address_space);
    return least ? *least / 2 : kUnknownLimit;
}

MemoryHeadroom read_memory_headroom() {
    MemoryHeadroom headroom;
    headroom.available = meminfo_available(read_small_file(QStringLiteral("/proc/meminfo")));

    if (const auto path = cgroup_v2_path(read_small_file(QStringLiteral("/proc/self/cgroup")))) {
        // A limit anywhere above the process's cgroup holds for it too.
        QString at = *path;
        while (true) {
            const QString dir = QStringLiteral("/sys/fs/cgroup") + (at == QStringLiteral("/") ? QString() : at);
            const auto max = cgroup_memory_number(read_small_file(dir + QStringLiteral("/memory.max")));
            const auto current = cgroup_memory_number(read_small_file(dir + QStringLiteral("/memory.current")));
            // A level without a limit is passed over. An unreadable usage counts as 0, and usage
            // at or above the limit leaves no headroom.
            if (max) headroom.cgroup = tightest(headroom.cgroup, *max > current.value_or(0) ? *max - current.value_or(0) : 0);
            if (at == QStringLiteral("/") || at.isEmpty()) break;
            // Steps to the parent: "/a/b" gives "/a", then "/". The minimum length of 1 keeps that
            // last slash, and the pass for "/" ends the loop.
            at = at.left(std::max<qsizetype>(1, at.lastIndexOf(QLatin1Char('/'))));
        }
    }

    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const std::size_t in_use = status_vm_size(read_small_file(QStringLiteral("/proc/self/status"))).value_or(0);
        const auto cap = std::size_t(limit.rlim_cur);
        headroom.address_space = cap > in_use ? cap - in_use : 0;
    }
    return headroom;
}

}  // namespace kestrune
