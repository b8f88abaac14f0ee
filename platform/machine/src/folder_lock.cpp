/*
 * Holds an exclusive flock on a folder for the object's lifetime, and throws at once instead of
 * waiting when another holder has it.
 */
#include "slotdisk/machine/folder_lock.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace slotdisk {

FolderLock::FolderLock(const std::filesystem::path& folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("cannot open " + folder.string() + ": " + std::strerror(errno));
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    // Saved first, as close() may change errno. The close is needed because no destructor runs
    // after a throwing constructor.
    const int error = errno;
    ::close(fd_);
    if (error == EWOULDBLOCK)
        throw FolderInUse(folder.string() + " is in use by another slotdisk run; one run at a time on a folder");
    throw std::runtime_error("cannot lock " + folder.string() + ": " + std::strerror(error));
}

FolderLock::~FolderLock() { ::close(fd_); }

}  // namespace slotdisk
