#pragma once
// A mounted FAT12/FAT16 volume on a block device.
//
// Paths are absolute on the volume: components separated by '\' or '/', a
// leading separator optional, "." and ".." allowed ("" or "\" is the root).
//
// Consistency: the volume caches sectors, but every public operation writes
// all it changed to the device before it returns (both FAT copies, the
// directory entry of a written file with its size and time). A crash between
// operations therefore leaves a volume that fsck finds clean; close() only
// releases the handle. Sectors read earlier stay cached, so call
// discard_cache() when something else has written the device.
//
// Within an operation the writes go in an order that never leaves an entry
// pointing at clusters the FAT holds free or at data not yet written: file
// data first; then, when clusters were allocated, the FAT before the
// directory, and when clusters were freed, the directory before the FAT. A
// crash inside an operation thus leaves at worst lost clusters, or the second
// FAT copy one sector behind the first.
//
// A failed operation (a read or write the device refused) is undone: the
// volume's state returns to what it was before it, and whatever of it had
// reached the device is written back in the reverse order, so the FAT holds
// no cluster that no entry owns. Calling the operation again (a Retry) does
// it whole. When the device still refuses, the sectors owed to it stay in
// the cache and go out with the next operation or write_back(); when the
// next operation finds them refused again, they are set aside and the volume
// goes on with the disk as it is; each later operation tries them first
// again (so the same diskette back, or a device that recovered, gets them),
// until one writes on top of the disk as it is.

#include "slotdisk/base/attributes.hpp"
#include "slotdisk/base/file_time.hpp"
#include "slotdisk/disk/block_device.hpp"
#include "slotdisk/fat/error.hpp"
#include "slotdisk/fat/names.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace slotdisk::fat {

namespace attr = base::attr;
using base::FileTime;

// Supplies the time stamped on created and written files.
using Clock = std::function<FileTime()>;

enum class FatType : std::uint8_t { fat12 = 12, fat16 = 16 };

// One entry as a directory listing shows it.
struct DirEntry {
    ShortName name;
    std::uint8_t attributes = 0;
    std::uint32_t size = 0;
    std::uint16_t first_cluster = 0;
    FileTime modified;
    std::uint32_t index = 0;  // slot number inside its directory

    std::string display_name() const { return name.to_string(); }
    bool is_directory() const { return (attributes & attr::directory) != 0; }
    bool is_label() const { return (attributes & attr::volume_label) != 0; }
};

enum class OpenMode : std::uint8_t { read, write, read_write };
enum class SeekOrigin : std::uint8_t { begin, current, end };

// An open file of one volume; valid until close().
struct FileHandle {
    std::uint32_t id = 0;
    friend constexpr bool operator==(const FileHandle&, const FileHandle&) = default;
};

// The geometry and counts read from the boot sector at mount.
struct VolumeInfo {
    FatType type = FatType::fat12;
    std::uint8_t media_byte = 0;
    std::uint8_t sectors_per_cluster = 1;
    std::uint16_t reserved_sectors = 1;
    std::uint8_t fat_count = 2;
    std::uint16_t root_entries = 0;
    std::uint16_t sectors_per_fat = 0;
    std::uint32_t total_sectors = 0;
    std::uint32_t hidden_sectors = 0;
    std::uint16_t sectors_per_track = 0;
    std::uint16_t heads = 0;
    std::uint32_t first_root_sector = 0;
    std::uint32_t first_data_sector = 0;
    std::uint32_t cluster_count = 0;  // data clusters, numbered 2..cluster_count+1

    std::uint32_t bytes_per_cluster() const { return sectors_per_cluster * 512u; }
};

class FatVolume {
public:
    // Reads and checks the boot sector's parameter block; corrupt or
    // unsupported when it does not describe a FAT12/FAT16 volume on the device.
    static Result<FatVolume> mount(disk::BlockDevice& device, Clock clock = {});

    FatVolume(FatVolume&&) noexcept = default;
    FatVolume& operator=(FatVolume&&) noexcept = default;
    FatVolume(const FatVolume&) = delete;
    FatVolume& operator=(const FatVolume&) = delete;
    ~FatVolume();

    const VolumeInfo& info() const { return info_; }
    std::uint32_t free_clusters() const { return free_clusters_; }
    std::uint64_t free_bytes() const { return std::uint64_t{free_clusters_} * info_.bytes_per_cluster(); }
    void set_clock(Clock clock);
    // Drops every cached sector, also those still owed to the device (after
    // someone else wrote the device).
    void discard_cache();
    // Drops what the device already holds and keeps what is owed to it (the
    // same diskette came back: it may have been changed meanwhile only by us).
    void discard_clean_sectors();
    // Whether sectors wait to be written (the device refused them so far).
    bool has_unwritten_sectors() const;
    // Writes what is owed to the device.
    Result<void> write_back();
    // Ignore, as DOS answers a critical error: when the last transfer the
    // device refused held file data only, the operation may be called again
    // and goes on as if that transfer had worked (a read leaves the bytes
    // the buffer holds, a write is skipped), until forget_ignored(). A
    // refused FAT or directory sector cannot be ignored: the call fails.
    bool ignore_last_fault();
    void forget_ignored();

    // Directories.
    Result<std::vector<DirEntry>> list(std::string_view dir_path);
    // DOS find semantics: entries matching the pattern whose hidden, system and
    // directory bits are all in attribute_mask; a mask with the label bit
    // finds only the label. "." and ".." are included for a sub-directory.
    // Empty when nothing matches.
    Result<std::vector<DirEntry>> find(std::string_view dir_path, std::string_view pattern,
                                       std::uint8_t attribute_mask);
    Result<DirEntry> stat(std::string_view path);
    Result<void> make_directory(std::string_view path);
    Result<void> remove_directory(std::string_view path);

    // Files and directories.
    Result<void> remove(std::string_view path);  // files only
    // Moves a file or directory, also into another directory.
    Result<void> rename(std::string_view from, std::string_view to);
    Result<void> set_attributes(std::string_view path, std::uint8_t attributes);

    // Open files. A file may be open on several handles, which share its
    // size and clusters; it cannot be removed or re-created while open.
    // Creates the file, or truncates an existing one (not read-only, not a directory).
    Result<FileHandle> create(std::string_view path, std::uint8_t attributes = 0);
    // Like create, but file_exists when the name is taken.
    Result<FileHandle> create_new(std::string_view path, std::uint8_t attributes = 0);
    Result<FileHandle> open(std::string_view path, OpenMode mode = OpenMode::read);
    Result<std::size_t> read(FileHandle file, std::span<std::uint8_t> out);
    // Writes at the position, zero-filling a gap after the end. On a full disk
    // writes what fits and returns the count; disk_full when nothing fits.
    Result<std::size_t> write(FileHandle file, std::span<const std::uint8_t> in);
    Result<std::uint32_t> seek(FileHandle file, std::int64_t offset, SeekOrigin origin = SeekOrigin::begin);
    // Makes the position the end of the file (shrinking it, or growing it with zeros).
    Result<void> truncate(FileHandle file);
    Result<std::uint32_t> size(FileHandle file) const;
    Result<std::uint32_t> position(FileHandle file) const;
    Result<FileTime> file_time(FileHandle file) const;
    Result<void> set_file_time(FileHandle file, FileTime when);
    Result<void> close(FileHandle file);
    std::size_t open_file_count() const { return files_.size(); }

    // Whole-file helpers.
    Result<std::vector<std::uint8_t>> read_file(std::string_view path);
    Result<void> write_file(std::string_view path, std::span<const std::uint8_t> data,
                            std::uint8_t attributes = 0);

    // The label from the root directory ("" when none); set_label("") removes it.
    Result<std::string> label();
    Result<void> set_label(std::string_view label);

private:
    struct Location {
        std::uint16_t dir_cluster = 0;  // 0: the root directory
        std::uint32_t index = 0;        // slot inside the directory
        friend bool operator==(const Location&, const Location&) = default;
    };
    struct OpenFile {
        Location entry;
        std::uint16_t first_cluster = 0;
        std::uint32_t size = 0;
        std::uint32_t position = 0;
        OpenMode mode = OpenMode::read;
        FileTime modified;
        // Where the last chain walk ended, so sequential access stays linear.
        std::uint32_t walk_index = 0;
        std::uint16_t walk_cluster = 0;
    };

    struct CachedSector {
        std::uint32_t lba = 0;
        std::uint64_t last_use = 0;
        bool dirty = false;
        bool directory = false;  // holds directory entries (also in the data area)
        std::vector<std::uint8_t> data;
    };
    struct Found;
    struct Parent;
    // What an operation under way changed, so a failure can put it back.
    struct Undo {
        struct Before {
            std::vector<std::uint8_t> data;
            bool dirty = false;
            bool directory = false;
            bool sent = false;  // a device write of it was tried during the operation
        };
        std::uint32_t free_clusters = 0;
        std::uint16_t next_free_hint = 2;
        std::map<std::uint32_t, OpenFile> files;
        std::map<std::uint32_t, Before> sectors;  // by LBA: as before the first change
        bool released = false;
    };
    // Begun by every public operation that may change the volume; one that
    // ends without finish() succeeding is undone.
    class Operation {
    public:
        explicit Operation(FatVolume& volume);
        ~Operation();
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

    private:
        FatVolume& volume_;
        int exceptions_;  // in flight at the start: more at the end means the machine went down
    };

    FatVolume(disk::BlockDevice& device, VolumeInfo info, Clock clock);
    // Writes the cache out at the end of a public operation; the first error
    // wins, and a failed operation is undone.
    template <class T>
    Result<T> finish(Result<T> result);
    void roll_back(bool write = true);
    // Sets aside what the device refused twice: the volume is read afresh.
    void give_up_unwritten();
    Result<void> send_given_up();
    void remember(const CachedSector& s);
    FileTime now() const;

    // Sector cache.
    Result<std::uint8_t*> sector(std::uint32_t lba, bool for_write, bool directory = false);
    Result<void> flush();
    Result<void> read_direct(std::uint32_t lba, std::span<std::uint8_t> out);
    // `file_data`: sectors of a file rather than of a new directory's cluster.
    Result<void> write_direct(std::uint32_t lba, std::span<const std::uint8_t> in, bool file_data = true);
    Result<void> write_sector_out(std::uint32_t lba, std::span<const std::uint8_t> data, bool file_data = false);
    // Device transfers, run by run; what the device refuses is noted for ignore_last_fault().
    disk::DiskStatus device_read(std::uint32_t lba, std::span<std::uint8_t> out, bool file_data);
    disk::DiskStatus device_write(std::uint32_t lba, std::span<const std::uint8_t> in, bool file_data);
    Result<std::uint32_t> contiguous_sectors(OpenFile& f, std::uint32_t pos, std::uint16_t cluster,
                                             std::uint32_t wanted, bool extend);

    // FAT.
    Result<std::uint16_t> fat_entry(std::uint16_t cluster);
    Result<void> set_fat_entry(std::uint16_t cluster, std::uint16_t value);
    Result<std::uint16_t> next_cluster(std::uint16_t cluster);
    Result<std::uint16_t> allocate_cluster(std::uint16_t previous);
    Result<void> free_chain(std::uint16_t first);
    Result<void> count_free();
    bool is_end(std::uint16_t value) const;
    bool valid_cluster(std::uint16_t cluster) const;
    std::uint32_t cluster_sector(std::uint16_t cluster) const;

    // Directories.
    Result<std::vector<std::uint32_t>> dir_sectors(std::uint16_t dir_cluster);
    Result<std::uint8_t*> entry_bytes(Location where, bool for_write);
    Result<std::optional<DirEntry>> lookup(std::uint16_t dir_cluster, const ShortName& name);
    Result<std::vector<DirEntry>> entries(std::uint16_t dir_cluster);
    Result<std::uint16_t> resolve_dir(std::string_view path);
    Result<Parent> resolve_parent(std::string_view path);
    Result<Found> resolve(std::string_view path);
    Result<Location> free_slot(std::uint16_t dir_cluster);
    Result<Location> add_entry(std::uint16_t dir_cluster, std::span<const std::uint8_t, 32> record);
    Result<void> erase_entry(Location where);
    Result<bool> is_ancestor(std::uint16_t ancestor, std::uint16_t dir_cluster);

    // Files.
    Result<FileHandle> create_impl(std::string_view path, std::uint8_t attributes, bool must_be_new);
    Result<std::uint16_t> cluster_at(OpenFile& file, std::uint32_t index, bool extend);
    Result<void> resize(OpenFile& file, std::uint32_t new_size);
    Result<void> zero_range(OpenFile& file, std::uint32_t from, std::uint32_t to);
    Result<void> store_entry(OpenFile& file);
    Result<OpenFile*> handle(FileHandle file);
    Result<const OpenFile*> handle(FileHandle file) const;
    Result<void> writable() const;
    bool is_open(Location where) const;

    disk::BlockDevice* device_;
    VolumeInfo info_;
    Clock clock_;
    std::uint32_t free_clusters_ = 0;
    std::uint16_t next_free_hint_ = 2;
    bool released_ = false;  // the operation under way freed clusters
    std::vector<CachedSector> cache_;
    std::uint64_t use_counter_ = 0;
    std::size_t last_hit_ = 0;  // FAT walks ask for the same sector many times running
    std::map<std::uint32_t, OpenFile> files_;
    std::uint32_t next_handle_ = 1;
    std::optional<Undo> undo_;
    std::vector<CachedSector> given_up_;  // owed, but no longer in the way of other calls
    bool given_up_released_ = false;
    std::uint64_t device_writes_ = 0;     // that worked
    std::uint64_t writes_at_start_ = 0;   // of the operation under way
    struct Refused {
        std::uint32_t lba = 0, count = 0;
        bool write = false;
        bool file_data = false;
    };
    std::optional<Refused> last_refused_;
    std::set<std::uint32_t> ignored_reads_, ignored_writes_;
};

}  // namespace slotdisk::fat
