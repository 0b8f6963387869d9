#pragma once
// A capture filter compiled within bounds of processor time and memory.
// libpcap's compiler takes time about with the cube of the expression's
// length and memory with its square: `port 1 or port 2 or …` of 64 KiB runs
// for minutes and takes gigabytes. Whoever may run the helper chooses the
// expression, so the compile gets a share of processor time and memory that
// every filter a person writes fits in many times over, and a filter beyond
// them is refused as too costly, told apart from one libpcap finds wrong.
// The filter check (kestrune-filter-check) compiles within the same bounds,
// so that what the window accepts, the helper compiles.
#include <pcap/pcap.h>

#include <string>

namespace kestrune {

// The bounds: seconds of processor time and MiB of address space beyond
// what the process holds when the compile begins.
inline constexpr long kFilterCompileCpuSeconds = 5;
inline constexpr long kFilterCompileMemoryMiB = 1024;

struct FilterCompileOutcome {
    bool compiled = false;
    bool too_costly = false;  // not compiled for want of memory, not for a fault of the expression
    std::string failure;      // when not compiled: libpcap's message, or what was too costly
};

// Compiles `expression` for `handle` into `program` (freed by the caller
// with pcap_freecode when compiled). Should the processor time run out, the
// process writes `line_when_out_of_time` to `report_fd` and ends with
// status 1 (libpcap's compiler cannot be stopped halfway any other way).
// The memory bound stays in force afterwards; the time bound does not.
FilterCompileOutcome compile_filter_within_bounds(pcap_t* handle, const std::string& expression,
                                                  bpf_program& program, int report_fd,
                                                  const std::string& line_when_out_of_time);

// The messages for a filter beyond the bounds: "too costly to compile: …".
std::string filter_out_of_time_text();
std::string filter_out_of_memory_text();

}  // namespace kestrune
