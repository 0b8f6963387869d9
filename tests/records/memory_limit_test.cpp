#include "records/memory_limit.h"

#include <QMap>
#include <QStringList>
#include <gtest/gtest.h>

using namespace kestrune;

TEST(MemoryLimit, ReadsWhatTheKernelSaysAndNothingElse) {
    const QByteArray meminfo = "MemTotal:       24000000 kB\nMemFree:  100 kB\nMemAvailable:   17000000 kB\n";
    EXPECT_EQ(meminfo_available(meminfo), std::size_t(17000000) * 1024);
    EXPECT_EQ(status_vm_size("Name:\tkestrune\nVmPeak:\t  900 kB\nVmSize:\t  800 kB\n"), std::size_t(800) * 1024);
    // Empty, not a number, no unit, too large for the type, negative: each must give no value
    // rather than a wrong number.
    for (const QByteArray& odd : {QByteArray(), QByteArray("MemAvailable: lots kB\n"), QByteArray("MemAvailable: 12\n"),
                                  QByteArray("MemAvailable: 99999999999999999999999 kB\n"),
                                  QByteArray("MemAvailable: -4 kB\n")})
        EXPECT_FALSE(meminfo_available(odd)) << odd.constData();

    EXPECT_EQ(cgroup_v2_path("0::/user.slice/session-3.scope\n"), QStringLiteral("/user.slice/session-3.scope"));
    // The v1 line is passed over; the path comes from the "0::" line.
    EXPECT_EQ(cgroup_v2_path("12:memory:/old\n0::/\n"), QStringLiteral("/"));
    EXPECT_FALSE(cgroup_v2_path("12:memory:/only-v1\n"));
    EXPECT_FALSE(cgroup_v2_path("0::/../../etc\n"));
    EXPECT_EQ(cgroup_memory_number("1073741824\n"), std::size_t(1) << 30);
    EXPECT_FALSE(cgroup_memory_number("max\n"));
    EXPECT_FALSE(cgroup_memory_number(""));
}

TEST(MemoryLimit, TheDefaultIsHalfTheTightestHeadroom) {
    const std::size_t gib = std::size_t(1) << 30;
    const std::size_t reserve = kAddressSpaceReserve;
    struct Case {
        MemoryHeadroom headroom;
        std::size_t limit;
    };
    // The smallest headroom is halved: 16 and 2 GiB give 1 GiB. A third value below the reserve
    // gives 0 instead of wrapping round as unsigned. Zero is a real reading, while no readings at
    // all fall back to 1 GiB.
    const Case cases[] = {
        {{16 * gib, std::nullopt, std::nullopt}, 8 * gib},
        {{16 * gib, 2 * gib, std::nullopt}, gib},
        // Address space that is reserved but never used is kept out first.
        {{16 * gib, 2 * gib, gib}, (gib - reserve) / 2},
        {{std::nullopt, std::nullopt, 3 * gib}, (3 * gib - reserve) / 2},
        {{16 * gib, std::nullopt, reserve / 2}, 0},
        {{16 * gib, 0, std::nullopt}, 0},
        {{}, gib},
    };
    for (const Case& c : cases) EXPECT_EQ(default_store_limit(c.headroom), c.limit);
    // This machine's own reading gives some bound, not nothing.
    EXPECT_GT(default_store_limit(read_memory_headroom()), 0u);
}

// The cgroup's headroom from /proc/self/cgroup and the files under
// /sys/fs/cgroup, v2 and v1 alike: the tightest limit less usage from the
// process's own cgroup up to the root.
TEST(MemoryLimit, CgroupHeadroomOfEitherVersion) {
    const std::size_t mib = std::size_t(1) << 20;
    const QByteArray v1_no_limit = "9223372036854771712\n";
    struct Case {
        const char* name;
        QByteArray proc_self_cgroup;
        QMap<QString, QByteArray> files;
        std::optional<std::size_t> headroom;
    };
    const Case cases[] = {
        {"v2, a limit above the process's own cgroup",
         "0::/user.slice/app\n",
         {{"/sys/fs/cgroup/user.slice/app/memory.max", "max\n"},
          {"/sys/fs/cgroup/user.slice/app/memory.current", "1048576\n"},
          {"/sys/fs/cgroup/user.slice/memory.max", "209715200\n"},
          {"/sys/fs/cgroup/user.slice/memory.current", "52428800\n"}},
         150 * mib},
        {"v1, its own limit less its usage; the root's no-limit ignored",
         "12:pids:/user.slice\n5:memory:/user.slice/app\n0::/user.slice/app\n",
         {{"/sys/fs/cgroup/memory/user.slice/app/memory.limit_in_bytes", "157286400\n"},
          {"/sys/fs/cgroup/memory/user.slice/app/memory.usage_in_bytes", "10485760\n"},
          {"/sys/fs/cgroup/memory/memory.limit_in_bytes", v1_no_limit},
          {"/sys/fs/cgroup/memory/memory.usage_in_bytes", "9999999999\n"}},
         140 * mib},
        // In a container the line names the host's path; the container's
        // own cgroup is mounted as the root.
        {"v1 in a container",
         "9:memory,hugetlb:/docker/4f2a\n",
         {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "104857600\n"},
          {"/sys/fs/cgroup/memory/memory.usage_in_bytes", "115343360\n"}},
         0},
        {"v1 without a limit", "5:memory:/\n", {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", v1_no_limit}},
         std::nullopt},
        {"v1 with the no-limit of 64 KiB pages",
         "5:memory:/\n",
         {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854710272\n"}},
         std::nullopt},
        {"a path that climbs out", "5:memory:/../../etc\n0::/../x\n",
         {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "1048576\n"}}, std::nullopt},
        {"no cgroup line at all", "garbage\n::\n5:memory\n", {{"/sys/fs/cgroup/memory.max", "1048576\n"}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        QStringList asked;
        const auto read = [&](const QString& path) {
            asked << path;
            return c.files.value(path);
        };
        EXPECT_EQ(cgroup_headroom(c.proc_self_cgroup, read), c.headroom) << c.name << "\n"
                                                                          << asked.join('\n').toStdString();
    }
    EXPECT_EQ(statm_size("2001 300 20 1 0 90 0\n", 4096), std::size_t(2001) * 4096);
    EXPECT_FALSE(statm_size("", 4096));
    EXPECT_FALSE(statm_size("99999999999999999999 1\n", 4096));
}

// Under an address-space limit the room left is read again after each
// megabyte of growth, and the store may grow while what is left keeps the
// floor and what grows beside the store free.
TEST(MemoryLimit, TheAddressSpaceWatchKeepsTheFloorFree) {
    const std::size_t mib = std::size_t(1) << 20;
    std::optional<std::size_t> left = 1024 * mib;
    int readings = 0;
    AddressSpaceWatch watch([&] {
        ++readings;
        return left;
    });
    EXPECT_TRUE(watch.allows(1000, 0));
    EXPECT_EQ(readings, 1);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(watch.allows(1000, 0));
    EXPECT_EQ(readings, 1) << "read again before a megabyte of growth";
    EXPECT_TRUE(watch.allows(mib, 0));
    EXPECT_EQ(readings, 2);
    // Others took the room since: it just holds the growth, the next
    // megabyte and what grows beside, then no more.
    left = kAddressSpaceFloor + 10 * mib;
    EXPECT_TRUE(watch.allows(mib, 8 * mib));
    EXPECT_FALSE(watch.allows(mib, 9 * mib));
    EXPECT_EQ(readings, 4);
    left = std::nullopt;
    EXPECT_TRUE(watch.allows(100 * mib, 0)) << "no limit";
}
