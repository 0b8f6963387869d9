#pragma once
// Capture on another host over ssh: what a --remote value names, and the
// command line of the system's ssh client that captures there. No shell on
// this side sees any of it; on the far side, ssh hands the command to the
// remote user's shell as one string, so every word in it is quoted, and
// the values that come from the user (the interface, the capture filter)
// reach the capture only as arguments of a fixed script, never as its text.
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace kestrune {

struct RemoteTarget {
    std::optional<QString> user;       // absent: ssh's own choice (its config, the local user)
    QString host;                      // a name, an IPv4 address, or an IPv6 address without brackets
    std::optional<QString> interface;  // absent: tcpdump's default on the far side

    // "user@host", "host:eth0", as the log and the layer dump name it.
    QString display_name() const;
    friend bool operator==(const RemoteTarget&, const RemoteTarget&) = default;
};

// [USER@]HOST[:INTERFACE], an IPv6 HOST in brackets ("[2001:db8::1]:eth0").
// Each part is held to the characters such names have and may not begin
// with "-" (ssh would take it for an option); the error says what is wrong.
// An "@" after the host's ":" belongs to INTERFACE ("web1:veth0@lan").
std::variant<RemoteTarget, QString> parse_remote_target(const QString& value);

// `text` as one word for a POSIX shell: in single quotes, each single quote
// written as '\''.
QString shell_quoted(const QString& text);

// The arguments after "ssh": no password prompt, the user's own config and
// keys otherwise, a dead connection noticed within seconds, then the
// destination after "--", then the remote command, which runs tcpdump so
// that it writes the capture on standard output, leaves the ssh session's
// own packets out, adds `filter` when given, and ends when ssh's standard
// input does (STOP closes it).
QStringList ssh_capture_arguments(const RemoteTarget& target, const std::optional<QString>& filter);

}  // namespace kestrune
