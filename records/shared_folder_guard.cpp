/*
 * Walks a path one name at a time to the folder that holds its last name, and refuses a link or an
 * existing file that the shared folder rules do not allow. find_guarded_place() keeps that folder
 * open, and the other functions reach the last name relative to its descriptor, so a folder
 * renamed in the path afterwards does not change where they land. The descriptor and name count
 * only when refusal() and error() are both clear. Refusals travel as sentences, other failures as
 * errno values.
 */
#include "records/shared_folder_guard.h"

#include "base/shared_folder_rule.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kestrune {
namespace {

// As many links as the kernel follows in one path before it says ELOOP.
constexpr int kMostLinks = 40;

// Empty names are kept, since the walk needs them to see a trailing slash: "/tmp/a" gives "",
// "tmp", "a", and "dir/" gives "dir", "". An empty path gives one empty name, so back() on the
// result is valid.
std::deque<std::string> names_of(const std::string& path) {
    std::deque<std::string> names;
    std::size_t from = 0;
    while (from <= path.size()) {
        const std::size_t slash = path.find('/', from);
        const std::size_t to = slash == std::string::npos ? path.size() : slash;
        names.push_back(path.substr(from, to - from));
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    return names;
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Works on the text alone, which is right only for a path with no link in it: "/a/b" gives "/a",
// "/a" gives "/", and "/" stays "/". A text without a slash, such as ".", comes back unchanged.
std::string parent_of(const std::string& folder) {
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return folder;
    return slash == 0 ? std::string("/") : folder.substr(0, slash);
}

QString owner_text(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // getpwuid_r() also returns 0 when no user has this uid, and then leaves `found` null, so both
    // are checked.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QStringLiteral("%1, uid %2").arg(QString::fromLocal8Bit(found->pw_name)).arg(uid);
    return QStringLiteral("uid %1").arg(uid);
}

QString shown(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// "not followed: the symbolic link /tmp/x in /tmp, a folder anyone may write
// to, is another user's (mallory, uid 1001)".
QString refusal_text(const QString& what, const std::string& thing, const std::string& folder, uid_t owner) {
    // One arg() call with all four texts fills the places in a single pass, so a file name that
    // itself holds "%2" is shown as it is.
    return QStringLiteral("%1 %2 in %3, a folder anyone may write to, is another user's (%4)")
        .arg(what, shown(thing), shown(folder), owner_text(owner));
}

}  // namespace

GuardedPlace::~GuardedPlace() {
    if (_folder >= 0) ::close(_folder);
}

GuardedPlace::GuardedPlace(GuardedPlace&& other) noexcept
    : _folder(std::exchange(other._folder, -1)),
      _folder_path(std::move(other._folder_path)),
      _name(std::move(other._name)),
      _refusal(std::move(other._refusal)),
      _error(other._error) {}

GuardedPlace& GuardedPlace::operator=(GuardedPlace&& other) noexcept {
    if (this != &other) {
        if (_folder >= 0) ::close(_folder);
        _folder = std::exchange(other._folder, -1);
        _folder_path = std::move(other._folder_path);
        _name = std::move(other._name);
        _refusal = std::move(other._refusal);
        _error = other._error;
    }
    return *this;
}

QString GuardedPlace::path() const { return shown(joined(_folder_path.toStdString(), _name.toStdString())); }

GuardedPlace find_guarded_place(const QString& path) {
    GuardedPlace place;
    const std::string given = QFile::encodeName(path).toStdString();
    if (given.empty()) {
        place._error = ENOENT;
        return place;
    }
    // Zero would read as success in reached(), so an errno of 0 becomes EIO.
    const auto fail = [&place](int error_number) {
        place._error = error_number ? error_number : EIO;
        return std::move(place);
    };
    const auto start_at_root = [&]() {
        if (place._folder >= 0) ::close(place._folder);
        place._folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    };
    std::string folder;  // the physical path of place._folder: every name in it is a folder, no link
    if (given.front() == '/') {
        start_at_root();
        folder.assign(1, '/');  // not = "/": GCC 12 warns of an overlap it imagines (-Wrestrict)
    } else {
        place._folder = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        char cwd[PATH_MAX];
        folder = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
    }
    if (place._folder < 0) return fail(errno);

    std::deque<std::string> rest = names_of(given);
    int links = 0;
    const uid_t follower = ::geteuid();
    while (!rest.empty()) {
        std::string name = std::move(rest.front());
        rest.pop_front();
        // Holds for this pass only: when the last name is a link, its target's names go into
        // `rest` and the walk goes on.
        const bool last = rest.empty();
        if (name.empty() || name == ".") {
            if (!last) continue;
            name.assign(1, '.');  // "dir/": the folder itself, which no open for writing takes
        }
        struct stat st {};
        if (name != ".." && ::fstatat(place._folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && last) {  // a new file
                place._name = QByteArray::fromStdString(name);
                break;
            }
            return fail(errno);
        }
        if (name != ".." && S_ISLNK(st.st_mode)) {
            struct stat holder {};
            if (::fstat(place._folder, &holder) != 0) return fail(errno);
            if (!may_follow_link(follower, st.st_uid, holder.st_uid, holder.st_mode)) {
                place._refusal = QStringLiteral("not followed: ") +
                                 refusal_text(QStringLiteral("the symbolic link"), joined(folder, name),
                                              folder, st.st_uid);
                return place;
            }
            // Counted over the whole walk, not per name, so two links that point at each other end
            // here: the 40th link is still followed, the 41st gives ELOOP.
            if (++links > kMostLinks) return fail(ELOOP);
            std::vector<char> target(PATH_MAX + 1);
            const ssize_t length = ::readlinkat(place._folder, name.c_str(), target.data(), target.size());
            if (length < 0) return fail(errno);
            // readlinkat() cuts a long target without an error, so a full buffer is taken as a
            // target that may be incomplete.
            if (std::size_t(length) >= target.size()) return fail(ENAMETOOLONG);
            const std::string to(target.data(), std::size_t(length));
            if (to.empty()) return fail(ENOENT);
            std::deque<std::string> names = names_of(to);
            // "link/" and "link" alike lead to the target's last name.
            if (!last && names.back().empty()) names.pop_back();
            // The target's names go before those still to come, and place._folder stays at the
            // link's own folder, from where a relative target counts. In /a/l/c with l leading to
            // ../b, `rest` becomes "..", "b", "c", and the walk goes from /a to /, then /b, then
            // c.
            rest.insert(rest.begin(), names.begin(), names.end());
            if (to.front() == '/') {
                start_at_root();
                if (place._folder < 0) return fail(errno);
                folder.assign(1, '/');
            }
            continue;
        }
        if (last) {
            place._name = QByteArray::fromStdString(name);
            break;
        }
        // O_NOFOLLOW makes this fail if the name has become a link since fstatat() looked at it,
        // so that link is not followed unjudged. O_PATH asks for no read permission on the folder.
        const int next = ::openat(place._folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return fail(errno);
        ::close(place._folder);
        // The descriptor and its text move together; parent_of() can answer ".." because `folder`
        // holds no link.
        place._folder = next;
        folder = name == ".." ? parent_of(folder) : joined(folder, name);
    }
    place._folder_path = QByteArray::fromStdString(folder);
    return place;
}

namespace {

// Takes the stat from the caller, so that one rule serves both a name before it is opened and a
// descriptor afterwards.
std::optional<QString> refusal_for(const GuardedPlace& place, const struct stat& file) {
    struct stat holder {};
    if (::fstat(place.folder_fd(), &holder) != 0) return std::nullopt;  // the open says what is wrong
    if (may_open_existing_to_create(::geteuid(), file.st_uid, file.st_mode, holder.st_uid, holder.st_mode))
        return std::nullopt;
    const std::string file_path = QFile::encodeName(place.path()).toStdString();
    return QStringLiteral("not opened: ") +
           refusal_text(QStringLiteral("the file"), file_path, parent_of(file_path), file.st_uid);
}

}  // namespace

std::optional<QString> refusal_to_open_existing(const GuardedPlace& place) {
    struct stat file {};
    if (::fstatat(place.folder_fd(), place.name().constData(), &file, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return refusal_for(place, file);
}

// `place` is held by reference and must outlive the claim, whose destructor uses its descriptor.
// Where the folder is not shared and sticky, or the name already has a file, nothing is made and
// error() stays 0.
NameClaim::NameClaim(const GuardedPlace& place) : _place(place) {
    if (!place.reached()) return;
    struct stat holder {};
    if (::fstat(place.folder_fd(), &holder) != 0 || !is_shared_sticky_folder(holder.st_mode)) return;
    struct stat there {};
    if (::fstatat(place.folder_fd(), place.name().constData(), &there, AT_SYMLINK_NOFOLLOW) == 0) return;
    const int fd = ::openat(place.folder_fd(), place.name().constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        _error = errno;
        return;
    }
    struct stat made {};
    if (::fstat(fd, &made) == 0) {
        _made = true;
        _device = made.st_dev;
        _inode = made.st_ino;
    }
    ::close(fd);
}

NameClaim::~NameClaim() {
    if (!_made) return;
    struct stat there {};
    // Device and inode tell whether the name still has the file made here: a report renamed over
    // it has another inode and stays, and so does a file that has been written to.
    if (::fstatat(_place.folder_fd(), _place.name().constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        there.st_dev == _device && there.st_ino == _inode && there.st_size == 0)
        ::unlinkat(_place.folder_fd(), _place.name().constData(), 0);
}

int open_guarded(const QString& path, int flags, mode_t mode, QString& failure) {
    const GuardedPlace place = find_guarded_place(path);
    if (place.refusal()) {
        failure = *place.refusal();
        return -1;
    }
    if (place.error()) {
        failure = QString::fromLocal8Bit(std::strerror(place.error()));
        return -1;
    }
    // Asked before the open, since an O_TRUNC in `flags` empties a file as it opens.
    if (const auto refused = refusal_to_open_existing(place)) {
        failure = *refused;
        return -1;
    }
    // A link planted after the walk is not followed (ELOOP); a file planted
    // there is held to the rule once it is open.
    const int fd = ::openat(place.folder_fd(), place.name().constData(), flags | O_NOFOLLOW | O_CLOEXEC,
                            mode);
    if (fd < 0) {
        failure = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    struct stat opened {};
    // Judged by the descriptor, so the answer is about the file that was opened, even if the name
    // now leads elsewhere.
    if (::fstat(fd, &opened) == 0) {
        if (const auto refused = refusal_for(place, opened)) {
            ::close(fd);
            failure = *refused;
            return -1;
        }
    }
    return fd;
}

}  // namespace kestrune
