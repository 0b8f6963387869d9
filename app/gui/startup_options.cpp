/*
 * Hands the parsed options to the window in an order that matters: memory limit and target address
 * first, then the capture source factory and the display filter, and the files last, so that they
 * are read under all of these settings. Without capture options no factory is set here.
 */
#include "app/gui/startup_options.h"

#include "capture/capture_source.h"
#include "capture/helper_capture_source.h"
#include "capture/remote_capture_source.h"
#include "capture_files/pcap_frame_writer.h"
#include "records/memory_limit.h"
#include "window/monitor_window.h"

#include <QMetaObject>

namespace kestrune {

void apply_startup_options(MonitorWindow& window, const StartupOptions& options) {
    if (options.max_memory_mb)
        window.set_memory_limit(std::size_t(*options.max_memory_mb) * kBytesPerMegabyte);
    if (options.target) window.set_target_address(*options.target);
    if (!options.remotes.empty()) {
        window.set_capture_filter(options.capture_filter);
        RemoteCaptureOptions remote;
        remote.targets = options.remotes;
        remote.filter = options.capture_filter;
        // Captured by value, since the factory is called after this function has returned and its
        // locals are gone.
        set_capture_source_factory([remote] { return std::make_unique<RemoteCaptureSource>(remote); });
        window.set_command_line_remote_hosts(options.remotes);
    } else if (options.changes_live_capture()) {
        HelperCaptureOptions capture;
        capture.device = options.interface_name;
        capture.filter = options.capture_filter;
        window.set_capture_filter(options.capture_filter);
        if (options.write_path) {
            // Reported from the capture thread; logged like the worker's own warnings.
            MonitorWindow* const target = &window;
            // Copies of `capture` share this one writer, so the sources made for successive runs
            // write through the same object. The queued call moves the message to the window's
            // thread.
            capture.tap = std::make_shared<PcapFrameWriter>(*options.write_path, [target](const QString& message) {
                QMetaObject::invokeMethod(target, [target, message] { target->_on_sniffer_error(message); },
                                          Qt::QueuedConnection);
            });
        }
        // The Capture menu's choices fill in what the command line left open.
        window.set_startup_capture(capture);
        set_capture_source_factory([capture] { return std::make_unique<HelperCaptureSource>(capture); });
    }
    // Before the files, so that their packets are filtered as they come.
    if (options.display_filter) window.apply_display_filter(*options.display_filter);
    for (const QString& path : options.files) window.open_capture_file(path);
}

}  // namespace kestrune
