#include "capture/remote_capture_command.h"

namespace kestrune {
namespace {

bool is_name_char(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
           c == QLatin1Char('_') || c == QLatin1Char('-');
}

// Why `part` (named `what`) cannot be passed on, or empty. `extra` are the
// characters it may hold besides letters, digits, ".", "_" and "-".
QString part_problem(const QString& part, const char* what, QLatin1StringView extra = {}) {
    if (part.isEmpty()) return QStringLiteral("the %1 is empty").arg(QLatin1String(what));
    if (part.size() > 255) return QStringLiteral("the %1 is too long").arg(QLatin1String(what));
    if (part.startsWith(QLatin1Char('-')))
        return QStringLiteral("the %1 may not begin with \"-\"").arg(QLatin1String(what));
    for (QChar c : part)
        if (!is_name_char(c) && !extra.contains(c))
            return QStringLiteral("the %1 may hold only letters, digits, \".\", \"_\" and \"-\"")
                .arg(QLatin1String(what));
    return {};
}

// Run by the remote user's shell as `sh -c SCRIPT kestrune INTERFACE FILTER`
// (each word quoted): $1 is the interface ("" for tcpdump's default), $2 the
// user's filter ("" for none). sshd tells the session's own addresses in
// $SSH_CLIENT ("client-address client-port server-port"); those packets are
// left out, or the capture would capture itself sending. A watcher holds a
// copy of standard input and ends tcpdump when it ends: with no terminal
// (binary data cannot pass one), closing ssh's input is the one thing that
// reaches the far side, and tcpdump alone would live on until its next
// write failed. tcpdump takes the shell's own process (exec), so that the
// watcher knows it as $$, and the session ends when tcpdump does. Without
// $SSH_CLIENT the session cannot be left out, and nothing is captured.
// tcpdump lives in sbin on some systems, outside a user's PATH.
constexpr char kRemoteScript[] =
    "if [ -z \"$SSH_CLIENT\" ]; then "
    "echo 'the ssh server tells no SSH_CLIENT: the capture could not leave its own session out' >&2; "
    "exit 1; fi; "
    "PATH=\"$PATH:/usr/sbin:/sbin\"; "
    "c=${SSH_CLIENT%% *}; r=${SSH_CLIENT#* }; p=${r%% *}; s=${r#* }; "
    "f=\"not (host $c and tcp port $p and tcp port $s)\"; "
    "if [ -n \"$2\" ]; then f=\"$f and ($2)\"; fi; "
    "exec 4<&0; (cat <&4 >/dev/null 2>&1; kill -TERM $$ 2>/dev/null) </dev/null >/dev/null 2>&1 & "
    "exec 4<&-; "
    "if [ -n \"$1\" ]; then exec tcpdump -U -s 0 -w - -i \"$1\" -- \"$f\"; "
    "else exec tcpdump -U -s 0 -w - -- \"$f\"; fi";

}  // namespace

QString RemoteTarget::display_name() const {
    QString name = user ? *user + QLatin1Char('@') : QString();
    name += host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    if (interface) name += QLatin1Char(':') + *interface;
    return name;
}

std::variant<RemoteTarget, QString> parse_remote_target(const QString& value) {
    RemoteTarget target;
    QString rest = value;
    // The user ends at the first "@" before the host: an interface's name
    // may hold "@" too (the kernel allows it), and neither a user nor a host
    // holds ":" or "[", so an "@" after one of them is the interface's.
    const qsizetype at = rest.indexOf(QLatin1Char('@'));
    const auto before_at = [&](QChar c) {
        const qsizetype found = rest.indexOf(c);
        return found >= 0 && found < at;
    };
    if (at >= 0 && !before_at(QLatin1Char(':')) && !before_at(QLatin1Char('['))) {
        target.user = rest.left(at);
        rest = rest.mid(at + 1);
        if (QString why = part_problem(*target.user, "user"); !why.isEmpty()) return why;
    }
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0) return QStringLiteral("the host's \"[\" has no \"]\"");
        target.host = rest.mid(1, close - 1);
        rest = rest.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
            return QStringLiteral("only \":INTERFACE\" may follow the host's \"]\"");
        if (QString why = part_problem(target.host, "host", QLatin1StringView(":")); !why.isEmpty())
            return why;
        if (!target.host.contains(QLatin1Char(':')))
            return QStringLiteral("only an IPv6 address goes in \"[]\"");
    } else {
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        target.host = colon < 0 ? rest : rest.left(colon);
        rest = colon < 0 ? QString() : rest.mid(colon);
        if (QString why = part_problem(target.host, "host"); !why.isEmpty()) return why;
    }
    if (rest.startsWith(QLatin1Char(':'))) {
        target.interface = rest.mid(1);
        // tcpdump's names and numbers of interfaces; a VLAN's "eth0.100", an
        // alias's "eth0:1", a name given with "@" ("veth0@lan").
        if (QString why = part_problem(*target.interface, "interface", QLatin1StringView(":@"));
            !why.isEmpty())
            return why;
    }
    return target;
}

QString shell_quoted(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QStringList ssh_capture_arguments(const RemoteTarget& target, const std::optional<QString>& filter) {
    QStringList arguments = {
        // Never a prompt: the window has no terminal to ask on.
        QStringLiteral("-o"),
        QStringLiteral("BatchMode=yes"),
        // A network that goes away ends the run within about ten seconds.
        QStringLiteral("-o"),
        QStringLiteral("ServerAliveInterval=3"),
        QStringLiteral("-o"),
        QStringLiteral("ServerAliveCountMax=3"),
        // No terminal (the capture is binary), no forwarding of anything:
        // neither X11 nor the agent, nor the ports or the local command a
        // user's ~/.ssh/config may set up for this host.
        QStringLiteral("-T"),
        QStringLiteral("-x"),
        QStringLiteral("-a"),
        QStringLiteral("-o"),
        QStringLiteral("ClearAllForwardings=yes"),
        QStringLiteral("-o"),
        QStringLiteral("PermitLocalCommand=no"),
    };
    if (target.user) arguments << QStringLiteral("-l") << *target.user;
    arguments << QStringLiteral("--") << target.host;
    // One word each, quoted for the far side's shell, which joins nothing:
    // ssh sends them joined by spaces.
    arguments << QStringLiteral("sh") << QStringLiteral("-c")
              << shell_quoted(QString::fromLatin1(kRemoteScript)) << QStringLiteral("kestrune")
              << shell_quoted(target.interface.value_or(QString()))
              << shell_quoted(filter.value_or(QString()));
    return arguments;
}

}  // namespace kestrune
