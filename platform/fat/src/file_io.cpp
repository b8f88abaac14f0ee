// Open files: handles, reading and writing through the cluster chain, with
// runs of whole sectors going past the cache in one device call.

#include "volume_parts.hpp"

#include <algorithm>

namespace slotdisk::fat {

using namespace detail;
namespace dirent = layout::dirent;

// How many whole sectors from file position `pos` (sector-aligned) lie one
// after another on the disk, up to `wanted`; clusters are followed while the
// chain stays contiguous.
Result<std::uint32_t> FatVolume::contiguous_sectors(OpenFile& f, std::uint32_t pos, std::uint16_t cluster,
                                                    std::uint32_t wanted, bool extend) {
    // Starts with what is left of the current cluster, then adds one cluster for each link that
    // lands on the next disk cluster. With 2048-byte clusters, pos 1024 and 9 sectors wanted, the
    // run goes from 2 to 6 to 9, the last step capped by wanted.
    const std::uint32_t bpc = info_.bytes_per_cluster();
    const std::uint32_t per_cluster = bpc / 512;
    std::uint32_t run = std::min(wanted, (bpc - pos % bpc) / 512);
    std::uint32_t index = pos / bpc;
    while (run < wanted) {
        // Asked only while sectors are still wanted, so a read doesn't step past the clusters its
        // size needs. With extend set this may allocate the cluster, which stays in the chain even
        // if it isn't adjacent and the run ends here.
        auto next = cluster_at(f, index + 1, extend);
        if (!next) return next.failure();
        if (*next != cluster + 1) break;
        cluster = *next;
        ++index;
        run = std::min(wanted, run + per_cluster);
    }
    return run;
}

// A file is identified by the place of its directory entry, so this finds handles opened through
// any path. create_impl() relies on it before it frees a chain.
bool FatVolume::is_open(Location where) const {
    return std::any_of(files_.begin(), files_.end(), [&](const auto& f) { return f.second.entry == where; });
}

// The pointer leads into files_, so it must not be kept across close() of the same handle or a
// roll back, which puts the saved table in place of the current one.
Result<FatVolume::OpenFile*> FatVolume::handle(FileHandle file) {
    auto it = files_.find(file.id);
    if (it == files_.end()) return FatError::invalid_handle;
    return &it->second;
}

Result<const FatVolume::OpenFile*> FatVolume::handle(FileHandle file) const {
    auto it = files_.find(file.id);
    if (it == files_.end()) return FatError::invalid_handle;
    return &it->second;
}

// An existing file is emptied and its entry reused, unless it is read-only, a directory or open.
Result<FileHandle> FatVolume::create(std::string_view path, std::uint8_t attributes) {
    return create_impl(path, attributes, false);
}

// Any existing entry of that name gives file_exists, a directory or read-only file included,
// because that test comes before the others.
Result<FileHandle> FatVolume::create_new(std::string_view path, std::uint8_t attributes) {
    return create_impl(path, attributes, true);
}

Result<FileHandle> FatVolume::create_impl(std::string_view path, std::uint8_t attributes, bool must_be_new) {
    // Saves the handle table and free-cluster count, and later each sector before its first
    // change. The destructor of op rolls back whatever is still held when the method returns, so
    // early returns need no cleanup of their own.
    Operation op(*this);
    if (auto w = writable(); !w) return w.failure();
    if (attributes & (attr::volume_label | attr::directory | 0xC0)) return FatError::access_denied;
    attributes |= attr::archive;
    auto parent = resolve_parent(path);
    if (!parent) return finish(Result<FileHandle>(parent.failure()));
    if (is_dot(parent->name)) return FatError::access_denied;
    auto existing = lookup(parent->dir, parent->name);
    if (!existing) return finish(Result<FileHandle>(existing.failure()));

    OpenFile file;
    file.mode = OpenMode::read_write;
    file.modified = now();
    // The new entry owns no clusters. The first one is allocated by the first write, when
    // cluster_at() finds first_cluster at 0.
    auto record = make_record(parent->name, attributes, 0, 0, file.modified);
    if (*existing) {
        const auto& e = **existing;
        Location where{parent->dir, e.index};
        if (must_be_new) return finish(Result<FileHandle>(FatError::file_exists));
        // An open handle keeps its own copy of the first cluster and size, so replacing the file
        // under it would leave it reading clusters that may belong to another file.
        if (e.is_directory() || (e.attributes & attr::read_only) || is_open(where)) return FatError::access_denied;
        // The new record has no link to the old chain, so without this the clusters would stay
        // allocated with no entry leading to them. An empty file has first cluster 0 and nothing
        // to free.
        if (e.first_cluster != 0)
            if (auto r = free_chain(e.first_cluster); !r) return finish(Result<FileHandle>(r.failure()));
        auto p = entry_bytes(where, true);
        if (!p) return finish(Result<FileHandle>(p.failure()));
        // The whole 32-byte entry is replaced in its old slot, so the old attributes and times go
        // too.
        std::copy(record.begin(), record.end(), *p);
        file.entry = where;
    } else {
        auto added = add_entry(parent->dir, record);
        if (!added) return finish(Result<FileHandle>(added.failure()));
        file.entry = *added;
    }
    // A roll back restores files_ but not next_handle_, so the id of an undone create isn't given
    // to the next file.
    FileHandle h{next_handle_++};
    files_.emplace(h.id, file);
    return finish(Result<FileHandle>(h));  // a failed write: undone, the handle with it
}

// The same file may be open several times. Each handle has its own position and mode, while
// store_entry() keeps size, chain and time alike among them.
Result<FileHandle> FatVolume::open(std::string_view path, OpenMode mode) {
    Operation op(*this);
    auto found = resolve(path);
    if (!found) return finish(Result<FileHandle>(found.failure()));
    const auto& e = found->entry;
    if (found->root || e.is_directory()) return FatError::access_denied;
    if (e.is_label()) return FatError::file_not_found;
    if (mode != OpenMode::read && (e.attributes & attr::read_only)) return FatError::access_denied;
    OpenFile file;
    file.entry = found->where;
    file.first_cluster = e.first_cluster;
    file.size = e.size;
    file.mode = mode;
    file.modified = e.modified;
    FileHandle h{next_handle_++};
    files_.emplace(h.id, file);
    return finish(Result<FileHandle>(h));
}

// Nothing is written here: write(), truncate() and set_file_time() have each stored the directory
// entry already.
Result<void> FatVolume::close(FileHandle file) {
    if (files_.erase(file.id) == 0) return FatError::invalid_handle;
    return {};
}

Result<std::uint32_t> FatVolume::size(FileHandle file) const {
    auto f = handle(file);
    if (!f) return f.failure();
    return (*f)->size;
}

Result<std::uint32_t> FatVolume::position(FileHandle file) const {
    auto f = handle(file);
    if (!f) return f.failure();
    return (*f)->position;
}

Result<FileTime> FatVolume::file_time(FileHandle file) const {
    auto f = handle(file);
    if (!f) return f.failure();
    return (*f)->modified;
}

// The time goes into the entry at once, but a later write() or truncate() replaces it with the
// current time.
Result<void> FatVolume::set_file_time(FileHandle file, FileTime when) {
    Operation op(*this);
    auto f = handle(file);
    if (!f) return f.failure();
    if (auto w = writable(); !w) return w;
    (*f)->modified = when;
    return finish(store_entry(**f));
}

// Moving past the end is allowed and changes neither size nor chain. A read there returns 0 bytes,
// and a write first fills the gap with zeros. A refused target leaves the position as it was.
Result<std::uint32_t> FatVolume::seek(FileHandle file, std::int64_t offset, SeekOrigin origin) {
    auto f = handle(file);
    if (!f) return f.failure();
    std::int64_t base = origin == SeekOrigin::begin ? 0 : origin == SeekOrigin::current ? (*f)->position : (*f)->size;
    std::int64_t target = base + offset;
    if (target < 0 || target > std::int64_t{max_file_size}) return FatError::invalid_position;
    (*f)->position = static_cast<std::uint32_t>(target);
    return (*f)->position;
}

// The cluster holding byte index*cluster_size of the file; extend allocates
// missing clusters (the caller has checked there is room).
Result<std::uint16_t> FatVolume::cluster_at(OpenFile& file, std::uint32_t index, bool extend) {
    // No chain can have more links than the volume has clusters, so such an index means a full
    // disk when growing and a damaged chain when reading.
    if (index >= info_.cluster_count) return extend ? FatError::disk_full : FatError::corrupt;
    // The new first cluster is known only to this handle until store_entry() puts it in the
    // directory entry, so a caller that extends must store the entry before it finishes.
    if (file.first_cluster == 0) {
        if (!extend) return FatError::corrupt;
        auto c = allocate_cluster(0);
        if (!c) return c;
        file.first_cluster = *c;
        file.walk_index = 0;
        file.walk_cluster = *c;
    }
    // The chain links forward only, so the handle remembers where the last walk stopped. Going
    // from index 4 to 5 costs one FAT lookup, while going back from 5 to 3 starts again at the
    // first cluster.
    if (file.walk_cluster == 0 || index < file.walk_index) {
        if (!valid_cluster(file.first_cluster)) return FatError::corrupt;
        file.walk_index = 0;
        file.walk_cluster = file.first_cluster;
    }
    while (file.walk_index < index) {
        auto next = next_cluster(file.walk_cluster);
        if (!next) return next;
        // A chain longer than the clusters in use runs in a loop.
        if (*next != 0 && file.walk_index + 2 > info_.cluster_count - free_clusters_) return FatError::corrupt;
        // Here 0 stands for the end of the chain. When extending, the current tail is passed to
        // allocate_cluster(), and the walk moves on to the cluster it returns.
        if (*next == 0) {
            if (!extend) return FatError::corrupt;  // the size claims more than the chain holds
            next = allocate_cluster(file.walk_cluster);
            if (!next) return next;
        }
        file.walk_cluster = *next;
        ++file.walk_index;
    }
    return file.walk_cluster;
}

Result<std::size_t> FatVolume::read(FileHandle file, std::span<std::uint8_t> out) {
    auto h = handle(file);
    if (!h) return h.failure();
    OpenFile& f = **h;
    if (f.mode == OpenMode::write) return FatError::access_denied;
    // At or past the end this is a successful read of 0 bytes. It also keeps the subtraction on
    // the next line from wrapping.
    if (f.position >= f.size || out.empty()) return std::size_t{0};
    std::uint32_t count = static_cast<std::uint32_t>(std::min<std::uint64_t>(out.size(), f.size - f.position));
    std::uint32_t bpc = info_.bytes_per_cluster();
    std::uint32_t done = 0;
    std::vector<std::uint8_t> buffer(512);
    while (done < count) {
        std::uint32_t pos = f.position + done;
        auto c = cluster_at(f, pos / bpc, false);
        if (!c) return finish(Result<std::size_t>(c.failure()));
        // With 2048-byte clusters, pos 5000 is in cluster index 2, second sector of that cluster
        // (904 / 512 = 1), at offset 392, so at most 120 bytes come from this sector.
        std::uint32_t lba = cluster_sector(*c) + (pos % bpc) / 512;
        std::uint32_t offset = pos % 512;
        if (offset == 0 && count - done >= 512) {
            auto run = contiguous_sectors(f, pos, *c, (count - done) / 512, false);
            if (!run) return finish(Result<std::size_t>(run.failure()));
            if (auto r = read_direct(lba, out.subspan(done, std::size_t{*run} * 512)); !r)
                return finish(Result<std::size_t>(r.failure()));
            done += *run * 512;
            continue;
        }
        std::uint32_t n = std::min<std::uint32_t>(512 - offset, count - done);
        // A partial sector is read into a local buffer, so it pushes nothing out of the cache.
        // read_direct() still prefers a cached copy, so changes not yet on the device are seen.
        if (auto r = read_direct(lba, buffer); !r) return finish(Result<std::size_t>(r.failure()));
        std::copy_n(buffer.begin() + offset, n, out.begin() + done);
        done += n;
    }
    // The position moves only after all bytes have arrived; a failure on the way leaves it where
    // it was, though out may be partly filled.
    f.position += count;
    return finish(Result<std::size_t>(count));
}

// Fills [from, to) of the file with zeros, allocating as it goes.
Result<void> FatVolume::zero_range(OpenFile& f, std::uint32_t from, std::uint32_t to) {
    std::uint32_t bpc = info_.bytes_per_cluster();
    std::vector<std::uint8_t> buffer(512);
    for (std::uint32_t pos = from; pos < to;) {
        auto c = cluster_at(f, pos / bpc, true);
        if (!c) return c.failure();
        std::uint32_t lba = cluster_sector(*c) + (pos % bpc) / 512;
        std::uint32_t offset = pos % 512;
        std::uint32_t n = std::min<std::uint32_t>(512 - offset, to - pos);
        // Whole sectors go straight out, partial ones through the cache so that the bytes before
        // `from` survive. From 700 to 2000 this clears 324 bytes, one whole sector and then 464
        // bytes.
        if (n == 512) {
            std::fill(buffer.begin(), buffer.end(), 0);
            if (auto r = write_direct(lba, buffer); !r) return r;
        } else {
            auto s = sector(lba, true);
            if (!s) return s.failure();
            std::fill_n(*s + offset, n, 0);
        }
        pos += n;
    }
    return {};
}

Result<std::size_t> FatVolume::write(FileHandle file, std::span<const std::uint8_t> in) {
    Operation op(*this);
    auto h = handle(file);
    if (!h) return h.failure();
    OpenFile& f = **h;
    if (f.mode == OpenMode::read) return FatError::access_denied;
    if (auto w = writable(); !w) return w.failure();
    if (in.empty()) return std::size_t{0};

    std::uint64_t bpc = info_.bytes_per_cluster();
    // Clusters the size accounts for, rounded up. With 2048-byte clusters, size 3000 and 3 free
    // clusters, have is 2 and room is 10240, so 5000 bytes at position 9000 are cut to 1240.
    std::uint64_t have = (std::uint64_t{f.size} + bpc - 1) / bpc;
    std::uint64_t room = (have + free_clusters_) * bpc;
    std::uint64_t end = std::min<std::uint64_t>({std::uint64_t{f.position} + in.size(), room, max_file_size});
    // A write that fits in part succeeds with a smaller count, which callers must check. It fails
    // only when not a single byte fits.
    if (end <= f.position) return FatError::disk_full;
    auto count = static_cast<std::uint32_t>(end - f.position);

    if (f.position > f.size)
        if (auto r = zero_range(f, f.size, f.position); !r) return finish(Result<std::size_t>(r.failure()));
    std::uint32_t done = 0;
    while (done < count) {
        std::uint32_t pos = f.position + done;
        auto c = cluster_at(f, static_cast<std::uint32_t>(pos / bpc), true);
        if (!c) return finish(Result<std::size_t>(c.failure()));
        std::uint32_t lba = cluster_sector(*c) + static_cast<std::uint32_t>((pos % bpc) / 512);
        std::uint32_t offset = pos % 512;
        std::uint32_t n = std::min<std::uint32_t>(512 - offset, count - done);
        // n is 512 only when pos is at the start of a sector and at least a whole sector remains,
        // which is what contiguous_sectors() and write_direct() need.
        if (n == 512) {
            auto run = contiguous_sectors(f, pos, *c, (count - done) / 512, true);
            if (!run) return finish(Result<std::size_t>(run.failure()));
            n = *run * 512;
            if (auto r = write_direct(lba, in.subspan(done, n)); !r) return finish(Result<std::size_t>(r.failure()));
        } else {
            // Loads the sector first, because the bytes around the written part must be kept.
            auto s = sector(lba, true);
            if (!s) return finish(Result<std::size_t>(s.failure()));
            std::copy_n(in.begin() + done, n, *s + offset);
        }
        done += n;
    }
    f.position += count;
    f.size = std::max(f.size, f.position);
    f.modified = now();
    // Size and first cluster reach the entry in the same operation as the data and FAT changes, so
    // a roll back undoes them together.
    if (auto r = store_entry(f); !r) return finish(Result<std::size_t>(r.failure()));
    return finish(Result<std::size_t>(std::size_t{count}));
}

Result<void> FatVolume::resize(OpenFile& f, std::uint32_t new_size) {
    std::uint32_t bpc = info_.bytes_per_cluster();
    std::uint32_t keep = static_cast<std::uint32_t>((std::uint64_t{new_size} + bpc - 1) / bpc);
    if (new_size < f.size) {
        // A file of size 0 keeps no cluster, so the whole chain goes and first_cluster returns to
        // 0.
        if (keep == 0) {
            if (f.first_cluster != 0)
                if (auto r = free_chain(f.first_cluster); !r) return r;
            f.first_cluster = 0;
        } else {
            auto last = cluster_at(f, keep - 1, false);
            if (!last) return last.failure();
            // The link to the tail must be read before the end mark overwrites it, as nothing else
            // leads to the clusters being freed.
            auto next = fat_entry(*last);
            if (!next) return next.failure();
            if (auto r = set_fat_entry(*last, 0xFFFF); !r) return r;
            // The last kept cluster may already end the chain: shrinking from 2000 to 1000 bytes
            // within one 2048-byte cluster frees nothing.
            if (!is_end(*next)) {
                if (!valid_cluster(*next)) return FatError::corrupt;
                if (auto r = free_chain(*next); !r) return r;
            }
        }
        // The remembered cluster may be among those just freed, so the next walk has to start at
        // the beginning.
        f.walk_index = 0;
        f.walk_cluster = 0;
    } else if (new_size > f.size) {
        std::uint32_t have = static_cast<std::uint32_t>((std::uint64_t{f.size} + bpc - 1) / bpc);
        // Checked before anything is allocated. Growth within the last cluster gives keep equal to
        // have and passes even on a full disk.
        if (keep - have > free_clusters_) return FatError::disk_full;
        if (auto r = zero_range(f, f.size, new_size); !r) return r;
    }
    f.size = new_size;
    return {};
}

Result<void> FatVolume::truncate(FileHandle file) {
    Operation op(*this);
    auto h = handle(file);
    if (!h) return h.failure();
    OpenFile& f = **h;
    if (f.mode == OpenMode::read) return FatError::access_denied;
    if (auto w = writable(); !w) return w;
    // The position becomes the new size in both directions: past the end, the file grows with
    // zeros.
    if (auto r = resize(f, f.position); !r) return finish(r);
    f.modified = now();
    return finish(store_entry(f));
}

// Writes size, first cluster and time into the cached entry, leaving name and creation fields
// alone. Every path that changes a chain or size through a handle has to end here.
Result<void> FatVolume::store_entry(OpenFile& f) {
    auto p = entry_bytes(f.entry, true);
    if (!p) return p.failure();
    std::span<std::uint8_t> record(*p, dirent::size);
    layout::put32(record, dirent::file_size, f.size);
    layout::put16(record, dirent::first_cluster, f.first_cluster);
    layout::put16(record, dirent::time, f.modified.dos_time());
    layout::put16(record, dirent::date, f.modified.dos_date());
    record[dirent::attributes] |= attr::archive;
    // Other handles on the same file see the new chain and size.
    for (auto& [id, other] : files_) {
        if (&other == &f || !(other.entry == f.entry)) continue;
        // Their remembered walk could lead to freed clusters, so it is reset too. Their positions
        // stay, even if they now lie past the end.
        other.first_cluster = f.first_cluster;
        other.size = f.size;
        other.modified = f.modified;
        other.walk_index = 0;
        other.walk_cluster = 0;
    }
    return {};
}

Result<std::vector<std::uint8_t>> FatVolume::read_file(std::string_view path) {
    auto h = open(path, OpenMode::read);
    if (!h) return h.failure();
    auto n = size(*h);
    // A size no chain on this volume could hold is damage, not a reason to allocate.
    if (*n > std::uint64_t{info_.cluster_count} * info_.bytes_per_cluster()) {
        (void)close(*h);
        return FatError::corrupt;
    }
    std::vector<std::uint8_t> data(*n);
    auto got = read(*h, data);
    (void)close(*h);
    if (!got) return got.failure();
    data.resize(*got);
    return data;
}

Result<void> FatVolume::write_file(std::string_view path, std::span<const std::uint8_t> data,
                                   std::uint8_t attributes) {
    // The read-only bit is held back until the data is in. After a failed write the file can still
    // be replaced, which create() refuses for read-only files.
    auto h = create(path, attributes & ~attr::read_only);
    if (!h) return h.failure();
    // create() and write() are separate operations, so a failed write doesn't bring back the
    // content that create() has already dropped.
    auto wrote = write(*h, data);
    (void)close(*h);
    if (!wrote) return wrote.failure();
    // The part that did fit stays in the file although the call reports disk_full.
    if (*wrote < data.size()) return FatError::disk_full;
    if (attributes & attr::read_only) return set_attributes(path, attributes | attr::archive);
    return {};
}
}  // namespace slotdisk::fat
