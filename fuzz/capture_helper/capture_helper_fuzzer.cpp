// Both ends of the capture helper over arbitrary bytes: the report lines the
// window reads from it (whatever the helper, or something in its place,
// wrote), and the command line the helper takes from whoever may run it,
// the input split into arguments at each NUL byte.
#include "capture_helper/helper_options.h"
#include "capture_helper/shared/capture_helper_report.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kestrune::HelperReport report;
    kestrune::read_helper_report(text, report);
    // What is read back is bounded by the text and holds no line break.
    if (report.failure &&
        (report.failure->text.size() > size || report.failure->text.find('\n') != std::string::npos))
        __builtin_trap();
    if (report.device && report.device->size() > size) __builtin_trap();

    std::vector<std::string> arguments(1);
    for (char c : text) {
        if (c == '\0')
            arguments.emplace_back();
        else
            arguments.back() += c;
    }
    const kestrune::ParsedHelperOptions parsed = kestrune::parse_helper_options(arguments);
    if (parsed.error.empty() && (parsed.options.buffer_kib < 256 || parsed.options.buffer_kib > 256 * 1024))
        __builtin_trap();
    return 0;
}
