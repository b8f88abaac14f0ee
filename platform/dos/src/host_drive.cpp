// A host folder as a drive. Every lookup walks from the folder's own
// descriptor with openat and O_NOFOLLOW, one checked 8.3 component at a time
// matched against the DOS names of the directory's entries (host_names.hpp),
// and only regular files and directories are visible: "..", symbolic links
// and device names never lead anywhere outside.

#include "slotdisk/dos/host_drive.hpp"
#include "host_names.hpp"
#include "slotdisk/base/file_time.hpp"
#include "slotdisk/base/short_name.hpp"
#include "slotdisk/base/text.hpp"
#include "slotdisk/bios/cp437.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

namespace slotdisk::dos {
namespace {

// Owns one descriptor, with -1 for none. Moving hands it over and leaves -1 behind, and copying is
// ruled out by the declared moves, so two objects don't close the same number.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        // Without this test, moving an object onto itself would close the descriptor it is meant
        // to keep.
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Turns errno into a DOS error. It has to be given the value before another host call can change
// it; codes not listed become access_denied.
DosError host_error(int e) {
    switch (e) {
        case ENOENT: return DosError::file_not_found;
        case ENOTDIR: return DosError::path_not_found;
        case EEXIST: return DosError::file_exists;
        case EMFILE:
        case ENFILE: return DosError::too_many_open_files;
        default: return DosError::access_denied;
    }
}

struct HostEntry {
    std::string host_name;
    std::string dos_name;
    // Taken without following links when the directory was listed, so the checks on mode and size
    // made from it describe that moment.
    struct stat st {};
    bool directory() const { return S_ISDIR(st.st_mode); }
};

// The visible entries of a directory, sorted by DOS name; a host name that is
// no DOS name is seen under its alias.
std::vector<HostEntry> list_dir(HostNameMemory& memory, int dir_fd) {
    std::vector<HostEntry> out;
    // Opening "." again gives the listing a read position of its own; a dup of dir_fd would share
    // one, and a second listing would start where the first ended.
    const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A directory that can't be read looks empty, so a lookup in it ends as "not found".
    if (fd < 0) return out;
    DIR* d = ::fdopendir(fd);
    // On success the stream owns fd and closedir closes it; on failure it is still ours to close.
    if (!d) {
        ::close(fd);
        return out;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string host = e->d_name;
        if (host == "." || host == "..") continue;
        HostEntry entry{host, {}, {}};
        // Not following links makes a link show its own type, which the next check drops. An entry
        // deleted since readdir returned it is skipped.
        if (::fstatat(dir_fd, host.c_str(), &entry.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(entry.st.st_mode) && !S_ISDIR(entry.st.st_mode)) continue;  // links, fifos, devices
        out.push_back(std::move(entry));
    }
    ::closedir(d);
    std::vector<std::string> host_names;
    for (const auto& e : out) host_names.push_back(e.host_name);
    struct stat dir_st {};
    ::fstat(dir_fd, &dir_st);
    // The memory is keyed by device and inode rather than by path, so a directory keeps its entry
    // when it is renamed. The names come back in the order of host_names, which the loop below
    // relies on, so sorting has to wait until they are assigned.
    auto dos_names = dos_names_of(host_names, memory[{std::uint64_t(dir_st.st_dev), std::uint64_t(dir_st.st_ino)}]);
    for (std::size_t i = 0; i < out.size(); ++i) out[i].dos_name = std::move(dos_names[i]);
    // An empty DOS name means the entry has none to be reached by, so it is left out.
    std::erase_if(out, [](const HostEntry& e) { return e.dos_name.empty(); });
    std::sort(out.begin(), out.end(), [](const HostEntry& a, const HostEntry& b) { return a.dos_name < b.dos_name; });
    return out;
}

// The host name of an entry DOS makes: a name with PC characters beyond
// ASCII is written in UTF-8, as the host shows it.
std::string host_name_for(std::string_view dos_name) {
    // The cast matters where char is signed: byte 0x82 would be negative there and pass for ASCII.
    if (std::all_of(dos_name.begin(), dos_name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(dos_name);
    return cp437_to_utf8({reinterpret_cast<const std::uint8_t*>(dos_name.data()), dos_name.size()});
}

// Finds one entry by reading and naming the whole directory, because an alias can't be worked out
// from a single name. The comparison is exact, so case has to match already. DOS names are tried
// before host names, so an entry's listed name wins.
std::optional<HostEntry> lookup(HostNameMemory& memory, int dir_fd, std::string_view dos_name) {
    auto entries = list_dir(memory, dir_fd);
    for (auto& e : entries)
        if (e.dos_name == dos_name) return std::move(e);
    // The listing shows a name beyond ASCII under its alias; the name DOS
    // made it by still reaches it.
    if (const std::string host = host_name_for(dos_name); host != dos_name)
        for (auto& e : entries)
            if (e.host_name == host) return std::move(e);
    return std::nullopt;
}

// Gives the modification time in the host's local time. The tm fields are shifted to the
// calendar's own counting: tm_year 95 and tm_mon 0 become 1995 and month 1.
FileStamp stamp_of(const struct stat& st) {
    std::tm tm{};
    const std::time_t t = st.st_mtim.tv_sec;
    ::localtime_r(&t, &tm);
    const auto d = base::FileTime::from_civil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                              tm.tm_sec);
    return {d.dos_date(), d.dos_time()};
}

// Read-only follows the owner's write bit alone: mode 0644 gives archive, 0444 gives archive and
// read-only. Directories carry no read-only mark, whatever their mode.
std::uint8_t attributes_of(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return attr::directory;
    return std::uint8_t(attr::archive | ((st.st_mode & S_IWUSR) ? 0 : attr::read_only));
}

// Sizes are capped at what 32 bits hold, so a 5 GiB file shows as 0xFFFFFFFF bytes; a directory
// shows 0.
FileInfo info_of(const HostEntry& e) {
    const FileStamp s = stamp_of(e.st);
    return FileInfo{e.dos_name, attributes_of(e.st),
                    e.directory() ? 0u : std::uint32_t(std::min<off_t>(e.st.st_size, 0xFFFFFFFF)), s.date, s.time};
}

// The reverse of stamp_of: local calendar time back to host seconds, so March 1995 goes in as
// tm_year 95 and tm_mon 2.
timespec host_time(const base::FileTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // Lets mktime decide whether summer time applied on that date; a fixed 0 would put summer
    // stamps an hour off.
    tm.tm_isdst = -1;
    return {::mktime(&tm), 0};
}

// As on a FAT drive, a file DOS has written carries the PC's time once it
// is closed, unless the program set a time of its own after its last write
// (COPY keeps the source's).
class HostFile final : public DriveFile {
public:
    // A newly created file passes true for written, so it gets the PC's time even if it is closed
    // without a write.
    HostFile(Fd fd, HostDrive::Clock clock, bool written)
        : fd_(std::move(fd)), clock_(std::move(clock)), written_(written) {}
    ~HostFile() override {
        // Runs before the members are destroyed, so fd_ is still open. UTIME_OMIT leaves the
        // access time alone, and without a clock the host's own modification time stands.
        if (written_ && clock_) {
            const timespec times[2] = {{0, UTIME_OMIT}, host_time(clock_())};
            ::futimens(fd_.get(), times);
        }
    }
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    DosResult<std::size_t> read(std::span<std::uint8_t> out) override {
        // The host may return less than asked for, so reading goes on until the buffer is full or
        // the file ends. A short count therefore means end of file, and 0 means there was nothing
        // left.
        std::size_t total = 0;
        while (total < out.size()) {
            const ssize_t n = ::read(fd_.get(), out.data() + total, out.size() - total);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return DosError::read_fault;
            if (n == 0) break;
            total += std::size_t(n);
        }
        return total;
    }
    DosResult<std::size_t> write(std::span<const std::uint8_t> in) override {
        std::size_t total = 0;
        while (total < in.size()) {
            const ssize_t n = ::write(fd_.get(), in.data() + total, in.size() - total);
            if (n < 0 && errno == EINTR) continue;
            // What fitted is still reported as success: if 600 of 1000 bytes went out, the result
            // is 600, and it is 0 if none did.
            if (n < 0 && errno == ENOSPC) break;  // a full disk gives a short count
            if (n < 0) return DosError::access_denied;
            total += std::size_t(n);
        }
        // Set even when nothing was written, so an empty write also makes the file take the PC's
        // time on closing.
        written_ = true;
        return total;
    }
    DosResult<void> truncate() override {
        // The cut is made at the current position. If that lies past the end, ftruncate extends
        // the file with zeros instead.
        const off_t at = ::lseek(fd_.get(), 0, SEEK_CUR);
        if (at < 0 || ::ftruncate(fd_.get(), at) != 0) return DosError::access_denied;
        written_ = true;
        return {};
    }
    DosResult<std::uint32_t> seek(std::int64_t offset, Origin origin) override {
        const int whence = origin == Origin::begin ? SEEK_SET : origin == Origin::current ? SEEK_CUR : SEEK_END;
        // The target is worked out as a number first, so it can be held to the 32-bit range DOS
        // can express. From the end of a 100-byte file, offset -30 gives 70, while -130 gives -30
        // and a seek_error.
        const off_t base = whence == SEEK_SET ? 0 : ::lseek(fd_.get(), 0, whence);
        if (base < 0) return DosError::seek_error;
        const std::int64_t target = std::int64_t(base) + offset;
        if (target < 0 || target > 0xFFFFFFFFll) return DosError::seek_error;
        if (::lseek(fd_.get(), off_t(target), SEEK_SET) < 0) return DosError::seek_error;
        return std::uint32_t(target);
    }
    DosResult<std::uint32_t> size() override {
        struct stat st {};
        if (::fstat(fd_.get(), &st) != 0) return DosError::access_denied;
        return std::uint32_t(std::min<off_t>(st.st_size, 0xFFFFFFFF));
    }
    DosResult<FileStamp> stamp() override {
        // The stamp on disk is not the final one yet, so this reports the clock time, much as the
        // destructor would set it now.
        if (written_ && clock_) {
            const base::FileTime now = clock_();
            return FileStamp{now.dos_date(), now.dos_time()};
        }
        struct stat st {};
        if (::fstat(fd_.get(), &st) != 0) return DosError::access_denied;
        return stamp_of(st);
    }
    DosResult<void> set_stamp(FileStamp s) override {
        const timespec times[2] = {{0, UTIME_OMIT}, host_time(base::FileTime::from_dos(s.date, s.time))};
        if (::futimens(fd_.get(), times) != 0) return DosError::access_denied;
        // Keeps the destructor from replacing this stamp; a later write or truncate sets the flag
        // again.
        written_ = false;
        return {};
    }

private:
    Fd fd_;
    HostDrive::Clock clock_;
    bool written_;
};

// Cuts a path at its backslashes. Leading ones and a single trailing one add nothing, so "\A\B\"
// gives A and B, but a doubled one inside gives an empty part. The root gives no parts. The views
// point into path and must not outlive it.
std::vector<std::string_view> split(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    while (!path.empty()) {
        const auto cut = path.find('\\');
        parts.push_back(path.substr(0, cut));
        path = cut == std::string_view::npos ? std::string_view{} : path.substr(cut + 1);
    }
    return parts;
}

// The directory a DOS path names, walked from the folder one component at a time.
DosResult<Fd> open_dir(HostNameMemory& memory, int root_fd, std::string_view path) {
    // A descriptor of its own, since Fd closes what it holds and root_fd has to stay open for the
    // drive.
    Fd dir(::openat(root_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return DosError::not_ready;
    for (std::string_view part : split(path)) {
        if (!valid_dos_component(part)) return DosError::path_not_found;
        auto e = lookup(memory, dir.get(), part);
        if (!e || !e->directory()) return DosError::path_not_found;
        // If the entry was swapped for a link after the lookup, O_NOFOLLOW makes this open fail
        // instead of leaving the folder.
        Fd next(::openat(dir.get(), e->host_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) return DosError::path_not_found;
        dir = std::move(next);
    }
    return dir;
}

// Where an entry lives or will live. Callers work relative to dir, so the path above it isn't
// walked a second time.
struct Parent {
    Fd dir;
    std::string leaf;  // the last component, checked
};

// Splits at the last backslash: "\GAMES\X.EXE" gives directory "\GAMES" and leaf "X.EXE", and a
// bare "X.EXE" lies in the root. The leaf need not exist. Since open_dir returns not_ready or
// path_not_found, file_not_found from here means a malformed leaf, which several callers
// translate.
DosResult<Parent> parent_of(HostNameMemory& memory, int root_fd, std::string_view path) {
    const auto cut = path.rfind('\\');
    const std::string_view dir = cut == std::string_view::npos ? std::string_view{} : path.substr(0, cut);
    const std::string_view leaf = cut == std::string_view::npos ? path : path.substr(cut + 1);
    auto fd = open_dir(memory, root_fd, dir);
    if (!fd) return fd.error();
    if (!valid_dos_component(leaf)) return DosError::file_not_found;
    return Parent{std::move(*fd), std::string(leaf)};
}

}  // namespace

HostDrive::HostDrive(const std::filesystem::path& folder, Clock clock) : folder_(folder), clock_(std::move(clock)) {
    // The descriptor is kept for the drive's lifetime and every walk starts from it, so renaming
    // the folder on the host doesn't cut the drive off.
    root_fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot open folder " + folder.string());
}

HostDrive::~HostDrive() {
    if (root_fd_ >= 0) ::close(root_fd_);
}

DosResult<std::vector<FileInfo>> HostDrive::find(std::string_view dir, std::string_view pattern,
                                                 std::uint8_t attributes) {
    // The directory is checked before the pattern, so a bad directory gives path_not_found even if
    // the pattern is bad too. No match is a success with an empty list.
    auto fd = open_dir(names_given_, root_fd_, dir);
    if (!fd) return fd.error();
    auto wanted = base::parse_pattern(pattern);
    if (!wanted) return DosError::file_not_found;
    std::vector<FileInfo> out;
    if (attributes & attr::volume_label) return out;  // a folder has no label
    // Hidden, system and directory entries appear when the search asks for those bits; archive and
    // read-only don't matter. A directory is left out with attributes 0, while plain files pass.
    auto visible = [&](std::uint8_t a) {
        return (a & (attr::hidden | attr::system | attr::directory) & ~attributes) == 0;
    };
    // The root has no dot entries, as on a FAT drive. Both entries carry the time of the directory
    // being listed.
    if (!split(dir).empty() && visible(attr::directory)) {
        struct stat st {};
        ::fstat(fd->get(), &st);
        for (std::string_view dots : {".", ".."}) {
            auto name = base::parse_name(dots);
            if (name && base::matches(*wanted, *name)) {
                const FileStamp s = stamp_of(st);
                out.push_back(FileInfo{std::string(dots), attr::directory, 0, s.date, s.time});
            }
        }
    }
    for (const auto& e : list_dir(names_given_, fd->get())) {
        const FileInfo info = info_of(e);
        auto name = base::parse_name(e.dos_name);
        if (name && visible(info.attributes) && base::matches(*wanted, *name)) out.push_back(info);
    }
    return out;
}

DosResult<FileInfo> HostDrive::stat(std::string_view path) {
    // The root has no leaf to look up in a parent, so it is answered here, without a name or
    // stamp.
    if (split(path).empty()) return FileInfo{"", attr::directory, 0, 0, 0};
    auto p = parent_of(names_given_, root_fd_, path);
    if (!p) return p.error();
    auto e = lookup(names_given_, p->dir.get(), p->leaf);
    if (!e) return DosError::file_not_found;
    return info_of(*e);
}

DosResult<std::unique_ptr<DriveFile>> HostDrive::open(std::string_view path, Access access) {
    auto p = parent_of(names_given_, root_fd_, path);
    if (!p) return p.error();
    auto e = lookup(names_given_, p->dir.get(), p->leaf);
    if (!e) return DosError::file_not_found;
    if (e->directory()) return DosError::access_denied;
    // Tested here because the host may not refuse: a process run as root can open a 0444 file for
    // writing.
    if (access != Access::read && !(e->st.st_mode & S_IWUSR)) return DosError::access_denied;
    const int flags = access == Access::read ? O_RDONLY : access == Access::write ? O_WRONLY : O_RDWR;
    // Opening a fifo put in the file's place could block until someone opens its other end;
    // O_NONBLOCK prevents that wait and changes nothing for a regular file.
    Fd fd(::openat(p->dir.get(), e->host_name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return host_error(errno);
    return std::unique_ptr<DriveFile>(std::make_unique<HostFile>(std::move(fd), clock_, false));
}

DosResult<std::unique_ptr<DriveFile>> HostDrive::create(std::string_view path, std::uint8_t attributes,
                                                        bool must_be_new) {
    auto p = parent_of(names_given_, root_fd_, path);
    if (!p) return p.error();
    Fd fd;
    if (auto e = lookup(names_given_, p->dir.get(), p->leaf)) {
        if (must_be_new) return DosError::file_exists;
        if (e->directory() || !(e->st.st_mode & S_IWUSR)) return DosError::access_denied;
        // An existing file is emptied in place and keeps its host name and mode; the attributes
        // passed in apply to new files.
        fd = Fd(::openat(p->dir.get(), e->host_name.c_str(), O_RDWR | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    } else {
        // The mode governs later opens, so a file created read-only can still be filled through
        // this handle. The process's umask may take further bits away.
        const mode_t mode = (attributes & attr::read_only) ? 0444 : 0644;
        const std::string host = host_name_for(p->leaf);
        fd = Fd(::openat(p->dir.get(), host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    }
    // The name was free in the lookup, yet the host has it: a link, for example, is not listed but
    // still makes O_EXCL fail. The program is refused rather than told of a file it can't see.
    if (fd.get() < 0) return errno == EEXIST ? DosError::access_denied : host_error(errno);
    return std::unique_ptr<DriveFile>(std::make_unique<HostFile>(std::move(fd), clock_, true));
}

DosResult<void> HostDrive::remove(std::string_view path) {
    auto p = parent_of(names_given_, root_fd_, path);
    if (!p) return p.error();
    auto e = lookup(names_given_, p->dir.get(), p->leaf);
    if (!e) return DosError::file_not_found;
    // The host asks for write permission on the directory, not the file, so read-only has to be
    // enforced here.
    if (e->directory() || !(e->st.st_mode & S_IWUSR)) return DosError::access_denied;
    if (::unlinkat(p->dir.get(), e->host_name.c_str(), 0) != 0) return host_error(errno);
    return {};
}

DosResult<void> HostDrive::rename(std::string_view from, std::string_view to) {
    auto a = parent_of(names_given_, root_fd_, from);
    if (!a) return a.error();
    auto b = parent_of(names_given_, root_fd_, to);
    // A malformed new name would come back as file_not_found, which would read as if the source
    // were missing.
    if (!b) return b.error() == DosError::file_not_found ? DosError::access_denied : b.error();
    auto e = lookup(names_given_, a->dir.get(), a->leaf);
    if (!e) return DosError::file_not_found;
    // Needed because renameat silently replaces an existing file.
    if (lookup(names_given_, b->dir.get(), b->leaf)) return DosError::file_exists;
    if (::renameat(a->dir.get(), e->host_name.c_str(), b->dir.get(), host_name_for(b->leaf).c_str()) != 0)
        return host_error(errno);
    return {};
}

DosResult<void> HostDrive::make_directory(std::string_view path) {
    auto p = parent_of(names_given_, root_fd_, path);
    // A malformed directory name is reported as a path error, since no file is being looked for.
    if (!p) return p.error() == DosError::file_not_found ? DosError::path_not_found : p.error();
    if (lookup(names_given_, p->dir.get(), p->leaf)) return DosError::file_exists;
    const std::string host = host_name_for(p->leaf);
    if (::mkdirat(p->dir.get(), host.c_str(), 0755) != 0) return host_error(errno);
    // Gives the directory the PC's time instead of the host's. A failure here is ignored, as the
    // directory already exists.
    if (clock_) {
        const timespec times[2] = {{0, UTIME_OMIT}, host_time(clock_())};
        ::utimensat(p->dir.get(), host.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    return {};
}

DosResult<void> HostDrive::remove_directory(std::string_view path) {
    auto p = parent_of(names_given_, root_fd_, path);
    if (!p) return p.error() == DosError::file_not_found ? DosError::path_not_found : p.error();
    auto e = lookup(names_given_, p->dir.get(), p->leaf);
    if (!e || !e->directory()) return DosError::path_not_found;
    // The host refuses a directory that isn't empty. That includes entries not shown to DOS, so
    // one that lists as empty may still give access_denied.
    if (::unlinkat(p->dir.get(), e->host_name.c_str(), AT_REMOVEDIR) != 0) return DosError::access_denied;
    return {};
}

DosResult<void> HostDrive::set_attributes(std::string_view path, std::uint8_t attributes) {
    auto p = parent_of(names_given_, root_fd_, path);
    if (!p) return p.error();
    auto e = lookup(names_given_, p->dir.get(), p->leaf);
    if (!e) return DosError::file_not_found;
    // Accepted without any change to the host directory.
    if (e->directory()) return {};
    // Only read-only has a host meaning; hidden, system and archive are accepted and dropped.
    Fd fd(::openat(p->dir.get(), e->host_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return host_error(errno);
    // Setting read-only clears all three write bits, and clearing it gives back the owner's alone:
    // 0664 becomes 0444, then 0644.
    const mode_t mode = (attributes & attr::read_only) ? (e->st.st_mode & ~mode_t(0222)) : (e->st.st_mode | S_IWUSR);
    if (::fchmod(fd.get(), mode & 07777) != 0) return host_error(errno);
    return {};
}

DosResult<DiskSpace> HostDrive::space() {
    struct statvfs v {};
    if (::fstatvfs(root_fd_, &v) != 0) return DosError::not_ready;
    // Clusters of 32 KiB let a 16-bit count reach just under 2 GiB. A 1 GiB file system gives
    // 32768 clusters; larger ones stop at 65535.
    constexpr std::uint64_t cluster = 64 * 512;
    DiskSpace s;
    s.sectors_per_cluster = 64;
    s.bytes_per_sector = 512;
    s.total_clusters = std::uint16_t(std::min<std::uint64_t>(std::uint64_t(v.f_blocks) * v.f_frsize / cluster, 0xFFFF));
    // f_bavail leaves out blocks reserved for the superuser, so free space is what an ordinary
    // process can use.
    s.free_clusters = std::uint16_t(std::min<std::uint64_t>(std::uint64_t(v.f_bavail) * v.f_frsize / cluster, 0xFFFF));
    s.media_byte = 0xF8;
    return s;
}

}  // namespace slotdisk::dos
