/*
 * Feeds fixed kernel-style text to the parsers and fixed headrooms to default_store_limit, so the
 * expected numbers do not depend on the machine; just the final check takes a real reading. A
 * parser gives no value for text it cannot read, and an absent reading then sets no bound.
 */
#include "records/memory_limit.h"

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
