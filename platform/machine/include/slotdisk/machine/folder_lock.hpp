#pragma once
// One run at a time on a machine folder: two would write the same images.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace slotdisk {

struct FolderInUse : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Holds an exclusive flock(2) on the folder itself, so no lock file shows
// up among the folder's files (a menu-shell folder is drive C:). The kernel
// lets go when the process ends, however it ends.
class FolderLock {
public:
    // Throws FolderInUse when another run holds the folder, std::runtime_error
    // when the folder cannot be opened.
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace slotdisk
