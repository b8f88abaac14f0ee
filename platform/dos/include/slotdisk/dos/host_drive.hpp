#pragma once
// A drive letter on a host folder. DOS names match the folder's files
// case-insensitively; a file whose name is no 8.3 name ("Long Name.text")
// is seen under an alias (LONGNA~1.TEX), and DOS reaches that very file
// through it. New files get upper-case names. Symbolic links and special
// files are not visible, so no DOS path reaches outside the folder.

#include "slotdisk/base/file_time.hpp"
#include "slotdisk/dos/drive.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace slotdisk::dos {

// The DOS names handed out so far, by directory (device, inode) and host name.
using HostNameMemory =
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::map<std::string, std::string, std::less<>>>;

class HostDrive final : public Drive {
public:
    // The PC's time, stamped on the files and directories DOS makes or writes.
    using Clock = std::function<base::FileTime()>;
    // Throws std::system_error when the folder cannot be opened. Without a
    // clock, files keep the times the host gives them.
    explicit HostDrive(const std::filesystem::path& folder, Clock clock = {});
    ~HostDrive() override;
    HostDrive(const HostDrive&) = delete;
    HostDrive& operator=(const HostDrive&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

    DosResult<std::vector<FileInfo>> find(std::string_view dir, std::string_view pattern,
                                          std::uint8_t attributes) override;
    DosResult<FileInfo> stat(std::string_view path) override;
    DosResult<std::unique_ptr<DriveFile>> open(std::string_view path, Access access) override;
    DosResult<std::unique_ptr<DriveFile>> create(std::string_view path, std::uint8_t attributes,
                                                 bool must_be_new) override;
    DosResult<void> remove(std::string_view path) override;
    DosResult<void> rename(std::string_view from, std::string_view to) override;
    DosResult<void> make_directory(std::string_view path) override;
    DosResult<void> remove_directory(std::string_view path) override;
    DosResult<void> set_attributes(std::string_view path, std::uint8_t attributes) override;
    DosResult<DiskSpace> space() override;

private:
    std::filesystem::path folder_;
    int root_fd_ = -1;
    Clock clock_;
    HostNameMemory names_given_;  // aliases stay with their files for the run
};

}  // namespace slotdisk::dos
