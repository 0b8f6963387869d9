/*
 * Works out how much memory a packet store may take by default: half of the tightest of the
 * available memory, the room under the cgroup limits and what an address-space limit leaves.
 * read_memory_headroom() gathers the three figures and default_store_limit() combines them. In
 * each figure nullopt means no known bound and drops out of the minimum, while 0 means no room is
 * left. The parsers work on text handed to them, and the cgroup walk is given its file reader.
 * AddressSpaceWatch bounds later growth.
 */
#include "records/memory_limit.h"

#include <QFile>
#include <QList>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace kestrune {
namespace {

constexpr std::size_t kUnknownLimit = std::size_t(1) << 30;

// Surrounding whitespace, such as a file's final newline, is ignored. Text that is not a plain
// number gives nullopt, so the "max" of an unlimited v2 cgroup reads as no limit.
std::optional<std::size_t> number_of(QByteArrayView text) {
    bool ok = false;
    const qulonglong value = text.trimmed().toULongLong(&ok);
    if (!ok || value > std::numeric_limits<std::size_t>::max()) return std::nullopt;
    return std::size_t(value);
}

// The value of "Key: N kB" in a /proc file, in bytes.
std::optional<std::size_t> kilobytes_field(QByteArrayView text, QByteArrayView key) {
    // The list split() returns lives until the loop ends, so the views into its lines stay valid.
    for (QByteArrayView line : QByteArray::fromRawData(text.data(), text.size()).split('\n')) {
        if (!line.startsWith(key)) continue;
        QByteArrayView value = line.sliced(key.size()).trimmed();
        if (!value.endsWith("kB")) return std::nullopt;
        const auto kib = number_of(value.chopped(2));
        // Checked before multiplying, as the product could wrap. "VmSize: 2048 kB" leaves "2048 "
        // once the unit is cut, which number_of() trims, and gives 2097152.
        if (!kib || *kib > std::numeric_limits<std::size_t>::max() / 1024) return std::nullopt;
        return *kib * 1024;
    }
    return std::nullopt;
}

// Reads at most 1 MiB. A file that cannot be opened gives empty text, which the parsers here turn
// into nullopt.
QByteArray read_small_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(1 << 20);
}

// An absent value is no bound, so the other one stands; the result is absent only when both are.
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

// The first field of statm is the total program size in pages: "2500 300 200" with 4096-byte pages
// gives 10240000.
std::optional<std::size_t> statm_size(QByteArrayView statm, std::size_t page_bytes) {
    const qsizetype space = statm.indexOf(' ');
    const auto pages = number_of(space < 0 ? statm : statm.first(space));
    if (!pages || page_bytes == 0 || *pages > std::numeric_limits<std::size_t>::max() / page_bytes)
        return std::nullopt;
    return *pages * page_bytes;
}

namespace {

// The path of the line whose controllers (the field between the first two
// colons) satisfy `wanted`, refused when it climbs out of the hierarchy.
template <typename Wanted>
std::optional<QString> cgroup_path(QByteArrayView proc_self_cgroup, Wanted wanted) {
    for (QByteArrayView line : QByteArray::fromRawData(proc_self_cgroup.data(), proc_self_cgroup.size()).split('\n')) {
        const qsizetype first = line.indexOf(':');
        // `second` counts from just after the first colon, hence the offsets below: in
        // "4:memory:/a" `first` is 1 and `second` is 6, so the path starts at 1 + 2 + 6 = 9.
        const qsizetype second = first < 0 ? -1 : line.sliced(first + 1).indexOf(':');
        if (second < 0) continue;
        const QByteArrayView id = line.first(first);
        const QByteArrayView controllers = line.sliced(first + 1, second);
        const QByteArrayView path = line.sliced(first + 2 + second).trimmed();
        if (!wanted(id, controllers) || !path.startsWith('/')) continue;
        const QString text = QString::fromUtf8(path);
        if (text.contains(QStringLiteral(".."))) return std::nullopt;
        return text;
    }
    return std::nullopt;
}

// The tightest limit less usage from the cgroup at `path` up to the root of
// the hierarchy mounted at `root`: a limit anywhere above the process's
// cgroup holds for it too.
std::optional<std::size_t> hierarchy_headroom(const QString& root, QString path, const char* limit_file,
                                              const char* usage_file,
                                              std::optional<std::size_t> (*limit_of)(QByteArrayView),
                                              const FileContents& read) {
    std::optional<std::size_t> least;
    while (true) {
        const QString dir = root + (path == QStringLiteral("/") ? QString() : path) + u'/';
        const auto limit = limit_of(read(dir + QLatin1String(limit_file)));
        // An unreadable usage counts as 0, which leaves the whole limit as headroom. Usage above
        // the limit gives 0 below, where a plain subtraction would wrap to a huge number.
        const auto usage = cgroup_memory_number(read(dir + QLatin1String(usage_file))).value_or(0);
        if (limit) least = tightest(least, *limit > usage ? *limit - usage : 0);
        if (path == QStringLiteral("/") || path.isEmpty()) break;
        // Goes up one level: "/a/b" becomes "/a", then "/". Keeping at least one character lets
        // the root itself be read before the loop ends.
        path = path.left(std::max<qsizetype>(1, path.lastIndexOf(QLatin1Char('/'))));
    }
    return least;
}

}  // namespace

// The v2 entry is the line "0::/path", with id 0 and no controllers.
std::optional<QString> cgroup_v2_path(QByteArrayView proc_self_cgroup) {
    return cgroup_path(proc_self_cgroup,
                       [](QByteArrayView id, QByteArrayView controllers) { return id == "0" && controllers.isEmpty(); });
}

std::optional<QString> cgroup_v1_memory_path(QByteArrayView proc_self_cgroup) {
    return cgroup_path(proc_self_cgroup, [](QByteArrayView, QByteArrayView controllers) {
        for (QByteArrayView name : QByteArray::fromRawData(controllers.data(), controllers.size()).split(','))
            if (name == "memory") return true;
        return false;
    });
}

std::optional<std::size_t> cgroup_memory_number(QByteArrayView contents) { return number_of(contents); }

std::optional<std::size_t> cgroup_v1_limit_number(QByteArrayView contents) {
    // The page-rounded LONG_MAX of any page size up to 1 GiB, and more.
    constexpr std::size_t kNoLimitFrom = std::size_t(std::numeric_limits<long>::max()) - (std::size_t(1) << 30);
    const auto limit = number_of(contents);
    if (!limit || *limit >= kNoLimitFrom) return std::nullopt;
    return limit;
}

std::optional<std::size_t> cgroup_headroom(QByteArrayView proc_self_cgroup, const FileContents& read) {
    std::optional<std::size_t> least;
    if (const auto path = cgroup_v2_path(proc_self_cgroup))
        least = hierarchy_headroom(QStringLiteral("/sys/fs/cgroup"), *path, "memory.max", "memory.current",
                                   cgroup_memory_number, read);
    // A v1 memory hierarchy (also beside a v2 one that then has no memory
    // controller) has its own limits.
    if (const auto path = cgroup_v1_memory_path(proc_self_cgroup))
        least = tightest(least, hierarchy_headroom(QStringLiteral("/sys/fs/cgroup/memory"), *path,
                                                   "memory.limit_in_bytes", "memory.usage_in_bytes",
                                                   cgroup_v1_limit_number, read));
    return least;
}

std::size_t default_store_limit(const MemoryHeadroom& headroom) {
    std::optional<std::size_t> address_space = headroom.address_space;
    if (address_space) *address_space = *address_space > kAddressSpaceReserve ? *address_space - kAddressSpaceReserve : 0;
    const auto least = tightest(tightest(headroom.available, headroom.cgroup), address_space);
    // With 8 GiB available, 2 GiB of cgroup room and no address-space limit, the result is 1 GiB.
    return least ? *least / 2 : kUnknownLimit;
}

MemoryHeadroom read_memory_headroom() {
    MemoryHeadroom headroom;
    headroom.available = meminfo_available(read_small_file(QStringLiteral("/proc/meminfo")));

    headroom.cgroup = cgroup_headroom(read_small_file(QStringLiteral("/proc/self/cgroup")), read_small_file);
    headroom.address_space = address_space_left();
    return headroom;
}

std::optional<std::size_t> address_space_left() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    // statm rather than status: one number, made in a fraction of the time.
    char text[128];
    std::size_t in_use = 0;
    const int descriptor = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0) {
        const ssize_t got = read(descriptor, text, sizeof text);
        close(descriptor);
        // When statm cannot be read, in_use stays 0 and the whole cap counts as left.
        if (got > 0) in_use = statm_size(QByteArrayView(text, got), std::size_t(sysconf(_SC_PAGESIZE))).value_or(0);
    }
    const auto cap = std::size_t(limit.rlim_cur);
    return cap > in_use ? cap - in_use : 0;
}

// Adds up growth and takes a reading only once kCheckAfter bytes have gathered, so smaller steps
// cost just an addition. A refusal leaves the sum standing, so the next call takes a new reading
// at once.
bool AddressSpaceWatch::allows(std::size_t growth, std::size_t kept) {
    _unchecked += growth;
    if (_unchecked < kCheckAfter) return true;
    const auto left = _left();
    if (!left) {
        _unchecked = 0;
        return true;
    }
    // The growth until the next reading must fit as well.
    if (*left < kAddressSpaceFloor + kept + kCheckAfter + growth) return false;
    _unchecked = 0;
    return true;
}

}  // namespace kestrune
