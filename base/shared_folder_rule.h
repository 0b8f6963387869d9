#pragma once
// What the kernel refuses in a sticky folder that anyone may write to (/tmp,
// /var/tmp, /dev/shm) when fs.protected_symlinks and fs.protected_regular /
// fs.protected_fifos are set: another user may plant a link or a file there
// under the name we are about to write, and its target is then theirs to
// choose. The program holds to these rules whatever the machine's setting, so
// that a capture file or a report written as root never lands where a planter
// pointed it. Pure: the facts come from the caller's stat(2) calls.
#include <sys/stat.h>
#include <sys/types.h>

namespace kestrune {

// A folder where a name may belong to anyone and only its owner may remove it.
constexpr bool is_shared_sticky_folder(mode_t folder_mode) {
    return (folder_mode & S_ISVTX) && (folder_mode & S_IWOTH);
}

// protected_symlinks: a link in such a folder is followed only when it is the
// follower's own or the folder owner's.
constexpr bool may_follow_link(uid_t follower, uid_t link_owner, uid_t folder_owner, mode_t folder_mode) {
    return !is_shared_sticky_folder(folder_mode) || link_owner == follower || link_owner == folder_owner;
}

// protected_regular and protected_fifos: an open that would create the file
// does not open an existing regular file or FIFO of such a folder that is
// neither the opener's nor the folder owner's.
constexpr bool may_open_existing_to_create(uid_t opener, uid_t file_owner, mode_t file_mode,
                                           uid_t folder_owner, mode_t folder_mode) {
    if (!S_ISREG(file_mode) && !S_ISFIFO(file_mode)) return true;
    return !is_shared_sticky_folder(folder_mode) || file_owner == opener || file_owner == folder_owner;
}

}  // namespace kestrune
