#pragma once
// Live capture on other hosts: START runs the system's ssh client once per
// remote target, each running tcpdump on its host and sending the capture
// on its standard output, read here as a capture stream on a thread of its
// own. Frames keep the time the remote tcpdump stamped them with. With
// several targets, their frames are taken in as they arrive, one at a time,
// each naming its host in the layer dump. STOP closes every ssh's input,
// which ends the remote tcpdump (see ssh_capture_arguments), and ends the
// reads at once; an ssh that does not end then is terminated.
#include "capture/capture_source.h"
#include "capture/remote_capture_command.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kestrune {

struct RemoteCaptureOptions {
    std::vector<RemoteTarget> targets;
    std::optional<QString> filter;  // added to the remote capture filter
    // The ssh client, looked up in PATH as a shell would (the user's own).
    QString ssh_program = QStringLiteral("ssh");
};

class RemoteCaptureSource final : public CaptureSource {
public:
    explicit RemoteCaptureSource(RemoteCaptureOptions options);
    ~RemoteCaptureSource() override;

    // The first failure of any session (ssh's or tcpdump's own words; for
    // output that is no capture stream, the reader's reason before them),
    // which ends the others too; no message after STOP.
    std::optional<QString> run(const FrameHandler& on_frame, const StopPredicate& should_stop) override;
    void interrupt() override;
    void request_stop() override;

private:
    struct Session;
    RemoteCaptureOptions options_;
    std::vector<std::unique_ptr<Session>> sessions_;
};

// The lines ssh and the remote tcpdump wrote on standard error that say
// what went wrong, joined by "; " (tcpdump's "listening on" and its closing
// counts say nothing of a failure), or empty.
QString remote_failure_text(const QString& standard_error);

}  // namespace kestrune
