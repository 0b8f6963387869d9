#pragma once
// Files the program writes at a name the operator gave (the --write capture
// file, an exported report, a saved packet), reached with the rules of
// base/shared_folder_rule.h: the path is walked one name at a time, each link
// judged by who owns it and the folder it is in before it is followed, so a
// link another user planted in /tmp is refused with the reason instead of
// being followed to a file of root's, or to a place of the planter's choice.
#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace kestrune {

// Where a path leads once its links are followed: the folder that holds its
// last name, held open, and that name (no link, or no file yet).
class GuardedPlace {
public:
    GuardedPlace() = default;
    ~GuardedPlace();
    GuardedPlace(GuardedPlace&& other) noexcept;
    GuardedPlace& operator=(GuardedPlace&& other) noexcept;
    GuardedPlace(const GuardedPlace&) = delete;
    GuardedPlace& operator=(const GuardedPlace&) = delete;

    // Why the rules refuse the path (a sentence that names the link or file,
    // its owner and the folder), or nothing.
    const std::optional<QString>& refusal() const { return _refusal; }
    // The errno of a walk that failed otherwise (a folder that is not
    // there), 0 when it reached the place.
    int error() const { return _error; }
    bool reached() const { return !_refusal && _error == 0; }

    int folder_fd() const { return _folder; }
    const QByteArray& name() const { return _name; }
    // The place as a path with no link in it: the folder's and the name.
    QString path() const;

private:
    friend GuardedPlace find_guarded_place(const QString& path);
    int _folder = -1;
    QByteArray _folder_path;
    QByteArray _name;
    std::optional<QString> _refusal;
    int _error = 0;
};

GuardedPlace find_guarded_place(const QString& path);

// Why the rules refuse to open for writing the existing file `name` of the
// place, or nothing (also when there is none).
std::optional<QString> refusal_to_open_existing(const GuardedPlace& place);

// While a file is made to replace the place's name (a report written beside
// it, then renamed over it), that name must stay ours: in a shared sticky
// folder, a name no file has yet is taken at once by an empty file of our
// own (O_EXCL: whatever appeared there meanwhile is not followed), which the
// sticky bit keeps anyone else from removing or planting a link in place of.
// The empty file goes again with the claim unless it was kept (the rename
// replaced it), and only if it is still that empty file.
class NameClaim {
public:
    explicit NameClaim(const GuardedPlace& place);
    ~NameClaim();
    NameClaim(const NameClaim&) = delete;
    NameClaim& operator=(const NameClaim&) = delete;

    // The errno of a name that could not be taken (EEXIST: another file is
    // there now), 0 otherwise, also where nothing needed taking.
    int error() const { return _error; }
    void keep() { _made = false; }

private:
    const GuardedPlace& _place;
    bool _made = false;
    dev_t _device = 0;
    ino_t _inode = 0;
    int _error = 0;
};

// open(2) of `path` for writing, `flags` with O_CREAT among them, through the
// rules: a descriptor, or -1 and `failure` set to the refusal or the
// system's reason. The last name is opened with O_NOFOLLOW, and the file it
// opened is held to the rules again, so that a link or file planted after
// the walk is refused too.
int open_guarded(const QString& path, int flags, mode_t mode, QString& failure);

}  // namespace kestrune
