#include "capture_helper/bounded_filter_compile.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>

namespace kestrune {
namespace {

// Set before the compile, read by the signal handler: nothing there allocates.
char out_of_time_line[512];
std::size_t out_of_time_length = 0;
int out_of_time_fd = -1;

void end_out_of_time(int) {
    if (out_of_time_length > 0) {
        const ssize_t written = ::write(out_of_time_fd, out_of_time_line, out_of_time_length);
        (void)written;  // nothing more can be done about a failed write here
    }
    ::_exit(1);
}

// The address space the process holds now, in bytes (0 when unknown).
rlim_t address_space_in_use() {
    std::FILE* statm = std::fopen("/proc/self/statm", "re");
    if (!statm) return 0;
    unsigned long pages = 0;
    const bool read = std::fscanf(statm, "%lu", &pages) == 1;
    std::fclose(statm);
    return read ? rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) : 0;
}

// AddressSanitizer reserves terabytes of address space for its shadow: a
// bound on the address space would stop it, so its builds go without.
#if defined(__SANITIZE_ADDRESS__)
#define KESTRUNE_CAN_BOUND_ADDRESS_SPACE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRUNE_CAN_BOUND_ADDRESS_SPACE 0
#endif
#endif
#ifndef KESTRUNE_CAN_BOUND_ADDRESS_SPACE
#define KESTRUNE_CAN_BOUND_ADDRESS_SPACE 1
#endif

#if !KESTRUNE_CAN_BOUND_ADDRESS_SPACE
}  // namespace
// The sanitizer's allocator keeps a bound instead, on each allocation
// rather than on all of them (the compiler's costly ones are single large
// tables): beyond it, malloc fails as it would on the address space's bound.
static_assert(kFilterCompileMemoryMiB == 1024, "the sanitizer's bound is written out here");
extern "C" const char* __asan_default_options() {
    return "max_allocation_size_mb=1024:allocator_may_return_null=1";
}
namespace {
#endif

void bound_memory() {
    if (!KESTRUNE_CAN_BOUND_ADDRESS_SPACE) return;
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0) return;
    const rlim_t in_use = address_space_in_use();
    if (in_use == 0) return;
    const rlim_t bound = in_use + rlim_t(kFilterCompileMemoryMiB) * 1024 * 1024;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= bound) return;
    limit.rlim_cur = bound;
    ::setrlimit(RLIMIT_AS, &limit);
}

// The soft limit on processor time until the compile is over: SIGXCPU when
// it is passed. Gives back the limit it replaced.
rlimit bound_processor_time() {
    rlimit before{};
    ::getrlimit(RLIMIT_CPU, &before);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const rlim_t used = rlim_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1;
    rlimit during = before;
    const rlim_t bound = used + rlim_t(kFilterCompileCpuSeconds);
    if (during.rlim_cur == RLIM_INFINITY || during.rlim_cur > bound) during.rlim_cur = bound;
    ::setrlimit(RLIMIT_CPU, &during);
    return before;
}

}  // namespace

std::string filter_out_of_time_text() {
    return "too costly to compile: more than " + std::to_string(kFilterCompileCpuSeconds) +
           " s of processor time";
}

std::string filter_out_of_memory_text() {
    return "too costly to compile: more than " + std::to_string(kFilterCompileMemoryMiB) + " MiB of memory";
}

FilterCompileOutcome compile_filter_within_bounds(pcap_t* handle, const std::string& expression,
                                                  bpf_program& program, int report_fd,
                                                  const std::string& line_when_out_of_time) {
    const int made = std::snprintf(out_of_time_line, sizeof out_of_time_line, "%s", line_when_out_of_time.c_str());
    out_of_time_length = std::min(std::size_t(std::max(made, 0)), sizeof out_of_time_line - 1);
    out_of_time_fd = report_fd;
    struct sigaction out_of_time {};
    out_of_time.sa_handler = end_out_of_time;
    sigemptyset(&out_of_time.sa_mask);
    struct sigaction before_handler {};
    sigaction(SIGXCPU, &out_of_time, &before_handler);
    bound_memory();
    const rlimit before_limit = bound_processor_time();

    errno = 0;
    const int status = pcap_compile(handle, &program, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN);
    // libpcap's compiler gives up with its own short word ("malloc") when memory runs out.
    const bool out_of_memory = status != 0 && errno == ENOMEM;

    ::setrlimit(RLIMIT_CPU, &before_limit);
    sigaction(SIGXCPU, &before_handler, nullptr);
    FilterCompileOutcome outcome;
    if (status == 0) {
        outcome.compiled = true;
    } else if (out_of_memory) {
        outcome.too_costly = true;
        outcome.failure = filter_out_of_memory_text();
    } else {
        outcome.failure = pcap_geterr(handle);
    }
    return outcome;
}

}  // namespace kestrune
