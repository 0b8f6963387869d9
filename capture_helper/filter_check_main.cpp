// kestrune-filter-check EXPRESSION: whether libpcap compiles a capture
// filter, for the window, which never compiles one itself: a costly filter
// would take its memory and, since a compile cannot be stopped halfway, a
// thread of its own for minutes. Here it costs no more than the bounds the
// capture helper compiles within (capture_helper/bounded_filter_compile.h),
// and the window can end it at any time. It holds no rights and needs none.
//
// Exit status 0: it compiles (for an Ethernet link, the common case). 1:
// it does not, and standard output has one line, libpcap's message or what
// was too costly. 2: no expression was given.
#include "capture_helper/bounded_filter_compile.h"
#include "capture_helper/helper_options.h"

#include <pcap/pcap.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kSnapshotLength = 262144;

int refuse(const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    if (argc != 2) {
        std::fputs("usage: kestrune-filter-check EXPRESSION\n", stderr);
        return 2;
    }
    const std::string expression = argv[1];
    if (expression.size() > kestrune::kMaxHelperFilterLength) return refuse("the expression is too long");
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, kSnapshotLength);
    if (!dead) return refuse("libpcap cannot check the capture filter");
    bpf_program program{};
    const kestrune::FilterCompileOutcome compiled = kestrune::compile_filter_within_bounds(
        dead, expression, program, STDOUT_FILENO, kestrune::filter_out_of_time_text() + "\n");
    if (compiled.compiled) pcap_freecode(&program);
    pcap_close(dead);
    return compiled.compiled ? 0 : refuse(compiled.failure);
}
