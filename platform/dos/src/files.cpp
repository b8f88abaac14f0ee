// Drive, directory and handle services.

#include "kernel.hpp"
#include "slotdisk/fat/names.hpp"

namespace slotdisk::dos {
namespace {

// The handle table lies in the PSP at 18h, one byte per handle, so handle 5 is at offset 1Dh. Each
// byte is an index into sft, or FFh when the handle is free.
constexpr std::uint16_t jft_offset = 0x18;

// For calls whose path names a directory, where a missing name is reported as a missing path.
// Other errors pass unchanged.
DosError to_path_error(DosError e) { return e == DosError::file_not_found ? DosError::path_not_found : e; }

}  // namespace

// --- handles -----------------------------------------------------------------------

std::uint8_t Kernel::jft(std::uint16_t psp, std::uint16_t handle) const {
    // A handle beyond the table reads like a free one, which spares callers their own range check.
    if (handle >= jft_size) return 0xFF;
    return mem.read8(FarPtr{psp, std::uint16_t(jft_offset + handle)});
}

void Kernel::set_jft(std::uint16_t psp, std::uint16_t handle, std::uint8_t s) {
    // Nothing is checked here: the handle must be below jft_size, or the write lands in the PSP
    // behind the table.
    mem.write8(FarPtr{psp, std::uint16_t(jft_offset + handle)}, s);
}

// Finds the lowest free file entry and the lowest free handle of the current process. Both are
// found before either table is changed, so a failure leaves the tables as they were and drops e
// together with its file.
DosResult<std::uint16_t> Kernel::add_handle(OpenEntry e) {
    std::size_t s = 0;
    while (s < sft.size() && sft[s].refs > 0) ++s;
    std::uint16_t h = 0;
    while (h < jft_size && jft(current_psp, h) != 0xFF) ++h;
    if (s == sft.size() || h == jft_size) return DosError::too_many_open_files;
    // One handle refers to the entry from the start, whatever count the caller filled in. A count
    // above 0 is what marks the entry as taken.
    e.refs = 1;
    sft[s] = std::move(e);
    set_jft(current_psp, h, std::uint8_t(s));
    return h;
}

// Goes from handle to table byte to file entry, for the current process only. Null means that the
// handle is out of range, closed, or points to a free entry.
OpenEntry* Kernel::entry(std::uint16_t handle) {
    const std::uint8_t s = jft(current_psp, handle);
    if (s >= sft.size() || sft[s].refs <= 0) return nullptr;
    return &sft[s];
}

// Gives up one reference. The last one overwrites the entry with a blank, which lets go of its
// file and frees the slot. Bad indexes and free entries are ignored, so close_all can pass on each
// slot untested.
void Kernel::release(std::uint8_t s) {
    if (s >= sft.size() || sft[s].refs <= 0) return;
    if (--sft[s].refs == 0) sft[s] = OpenEntry{};
}

// Works on the given PSP, which need not be the current one. Entries that another process or
// handle still refers to stay open.
void Kernel::close_all(std::uint16_t psp) {
    for (std::uint16_t h = 0; h < jft_size; ++h) {
        release(jft(psp, h));
        set_jft(psp, h, 0xFF);
    }
}

DosResult<std::size_t> Kernel::read_handle(std::uint16_t handle, std::span<std::uint8_t> out) {
    OpenEntry* e = entry(handle);
    if (!e) return DosError::invalid_handle;
    if (e->access == Access::write) return DosError::access_denied;
    switch (e->device) {
        case Device::con: return con_read(out);
        case Device::none: break;
        // Devices other than the console have no input here: zero bytes, which a program takes for
        // end of file.
        default: return std::size_t{0};
    }
    // The second argument of disk_call is true for operations that may change the disk and false
    // for those that only look.
    return disk_call(e->drive, false, [&] { return e->file->read(out); });
}

DosResult<std::size_t> Kernel::write_handle(std::uint16_t handle, std::span<const std::uint8_t> in) {
    OpenEntry* e = entry(handle);
    if (!e) return DosError::invalid_handle;
    if (e->access == Access::read) return DosError::access_denied;
    switch (e->device) {
        case Device::con: con_write_bytes(in); return in.size();
        case Device::none: break;
        // The other devices accept everything and report the full count, so a program does not see
        // a full disk.
        default: return in.size();
    }
    // Set before the outcome is known, so even a failed write counts. The device information call
    // reports it.
    e->written = true;
    // In DOS, writing zero bytes is a request to cut or extend the file to the current position,
    // so it must not be skipped as an empty write.
    if (in.empty()) {
        auto r = disk_call(e->drive, true, [&] { return e->file->truncate(); });
        if (!r) return r.error();
        return std::size_t{0};
    }
    return disk_call(e->drive, true, [&] { return e->file->write(in); });
}

void Kernel::write_back_drives() {
    for (auto& d : owned_drives) d->write_back();
    for (auto& [index, d] : attached) d->write_back();
}

void Kernel::reset_drives() {
    for (auto& d : owned_drives) d->reset();
    for (auto& [index, d] : attached) d->reset();
}

// --- drives ---------------------------------------------------------------------------

void Kernel::svc_disk_reset(Regs& r) {
    // Written back first, because the reset that follows discards cached sectors.
    write_back_drives();
    reset_drives();
    succeed(r);
}

void Kernel::svc_select_drive(Regs& r) {
    // An invalid drive is ignored without an error. AL gets the number of drive letters either
    // way, so a program has to read the current drive back to see whether the change took place.
    if (drive_at(r.dl())) current_drive = r.dl();
    r.set_al(std::uint8_t(drive_letters));
}

void Kernel::svc_current_drive(Regs& r) { r.set_al(std::uint8_t(current_drive)); }

// Only the address is kept. Find calls read and write their record there later, so the memory must
// still be the program's own by then.
void Kernel::svc_set_dta(Regs& r) { dta = FarPtr{r.ds, r.dx}; }

void Kernel::svc_get_dta(Regs& r) {
    r.es = dta.segment;
    r.bx = dta.offset;
}

void Kernel::svc_allocation(Regs& r) {
    // Function 1Bh has no drive argument and passes 0, the default drive; 1Ch takes it from DL.
    const auto index = drive_from_dl(r.ah() == 0x1B ? 0 : r.dl());
    if (!index) return r.set_al(0xFF);
    auto space = disk_call(*index, false, [&] { return drive_at(*index)->space(); });
    if (!space) return r.set_al(0xFF);
    // The caller gets a pointer to the media byte, not its value, so the byte needs a place in DOS
    // memory. Each drive has its own offset there: index 2 uses offset 2.
    const FarPtr media{dos_data_segment, std::uint16_t(*index)};
    mem.write8(media, space->media_byte);
    r.set_al(space->sectors_per_cluster);
    r.cx = space->bytes_per_sector;
    r.dx = space->total_clusters;
    r.ds = media.segment;
    r.bx = media.offset;
}

void Kernel::svc_free_space(Regs& r) {
    const auto index = drive_from_dl(r.dl());
    // This call signals failure by FFFFh in AX, not through fail(), as that can't be a real count
    // of sectors per cluster.
    if (!index) {
        r.ax = 0xFFFF;
        return;
    }
    auto space = disk_call(*index, false, [&] { return drive_at(*index)->space(); });
    if (!space) {
        r.ax = 0xFFFF;
        return;
    }
    // Free bytes are AX * BX * CX: 2 sectors per cluster, 300 free clusters and 512 bytes per
    // sector make 307200.
    r.ax = space->sectors_per_cluster;
    r.bx = space->free_clusters;
    r.cx = space->bytes_per_sector;
    r.dx = space->total_clusters;
}

// --- directories --------------------------------------------------------------------

void Kernel::svc_mkdir(Regs& r) {
    auto p = resolve(read_asciiz({r.ds, r.dx}));
    if (!p) return fail(r, to_path_error(p.error()));
    if (p->device != Device::none || p->path == "\\") return fail(r, DosError::access_denied);
    auto done = disk_call(p->drive, true, [&] { return drive_at(p->drive)->make_directory(p->path); });
    // A name already in use is reported by this function as access denied; file_exists does not
    // reach the program from here.
    if (!done) return fail(r, done.error() == DosError::file_exists ? DosError::access_denied : done.error());
    succeed(r);
}

void Kernel::svc_rmdir(Regs& r) {
    auto p = resolve(read_asciiz({r.ds, r.dx}));
    if (!p) return fail(r, to_path_error(p.error()));
    if (p->device != Device::none) return fail(r, DosError::path_not_found);
    if (p->path == "\\") return fail(r, DosError::access_denied);
    // cwd holds the path without its leading backslash, so one is put back before comparing.
    const std::string current = "\\" + cwd[std::size_t(p->drive)];
    // A directory can't be removed while it is the drive's current one or lies above it. The added
    // backslash limits the match to whole names: with \DOCS current, \DOC may go, but with \DOC\A
    // current it may not.
    if (current == p->path || current.starts_with(p->path + "\\")) return fail(r, DosError::current_directory);
    auto done = disk_call(p->drive, true, [&] { return drive_at(p->drive)->remove_directory(p->path); });
    if (!done) return fail(r, to_path_error(done.error()));
    succeed(r);
}

void Kernel::svc_chdir(Regs& r) {
    auto p = resolve(read_asciiz({r.ds, r.dx}));
    if (!p) return fail(r, to_path_error(p.error()));
    if (p->device != Device::none) return fail(r, DosError::path_not_found);
    auto is_dir = disk_call(p->drive, false, [&] { return drive_at(p->drive)->is_directory(p->path); });
    if (!is_dir) return fail(r, to_path_error(is_dir.error()));
    if (!*is_dir) return fail(r, DosError::path_not_found);
    // Each drive has its own current directory, and this does not select the drive. The leading
    // backslash is cut off, so \DOS\BIN is kept as DOS\BIN and the root as an empty string.
    cwd[std::size_t(p->drive)] = p->path.substr(1);
    succeed(r);
}

void Kernel::svc_get_cwd(Regs& r) {
    const auto index = drive_from_dl(r.dl());
    if (!index) return fail(r, DosError::invalid_drive);
    // The stored form is already what the caller expects: no drive letter and no leading
    // backslash.
    write_asciiz({r.ds, r.si}, cwd[std::size_t(*index)]);
    r.ax = 0x0100;
    succeed(r);
}

// --- handles: open, close, read, write -------------------------------------------

void Kernel::svc_create(Regs& r) {
    auto p = resolve(read_asciiz({r.ds, r.dx}));
    if (!p) return fail(r, p.error());
    // A starting value only; both branches below replace it or return.
    DosResult<std::uint16_t> h = DosError::access_denied;
    if (p->device != Device::none) {
        h = add_handle(OpenEntry{p->device, nullptr, -1, Access::read_write, 0, false});
    } else {
        // Functions 3Ch and 5Bh share this code. 5Bh refuses a name that exists, while 3Ch does
        // not ask for that.
        const bool must_be_new = r.ah() == 0x5B;
        // Directory and volume label bits are silently dropped, so this call can create only
        // ordinary files.
        const std::uint8_t attributes = std::uint8_t(r.cx & (attr::read_only | attr::hidden | attr::system | attr::archive));
        auto file = disk_call(p->drive, true,
                              [&] { return drive_at(p->drive)->create(p->path, attributes, must_be_new); });
        if (!file) return fail(r, file.error());
        // The last field marks the file as written from the start, unlike in svc_open, since
        // creating it has already changed the disk.
        h = add_handle(OpenEntry{Device::none, std::move(*file), p->drive, Access::read_write, 0, true});
    }
    if (!h) return fail(r, h.error());
    r.ax = *h;
    succeed(r);
}

void Kernel::svc_open(Regs& r) {
    // Only the low three bits select the access; the sharing bits above are ignored. A mode of 42h
    // gives 2, read and write.
    const std::uint8_t mode = r.al() & 0x07;
    if (mode > 2) return fail(r, DosError::invalid_access);
    const Access access = mode == 0 ? Access::read : mode == 1 ? Access::write : Access::read_write;
    auto p = resolve(read_asciiz({r.ds, r.dx}));
    if (!p) return fail(r, p.error());
    DosResult<std::uint16_t> h = DosError::access_denied;
    if (p->device != Device::none) {
        h = add_handle(OpenEntry{p->device, nullptr, -1, access, 0, false});
    } else {
        auto file = disk_call(p->drive, access != Access::read, [&] { return drive_at(p->drive)->open(p->path, access); });
        if (!file) return fail(r, file.error());
        h = add_handle(OpenEntry{Device::none, std::move(*file), p->drive, access, 0, false});
    }
    if (!h) return fail(r, h.error());
    r.ax = *h;
    succeed(r);
}

void Kernel::svc_close(Regs& r) {
    if (!entry(r.bx)) return fail(r, DosError::invalid_handle);
    // The entry is released while the table byte still names it, and only then is the handle
    // marked free. The file itself stays open as long as a duplicate refers to it.
    release(jft(current_psp, r.bx));
    set_jft(current_psp, r.bx, 0xFF);
    succeed(r);
}

void Kernel::svc_read(Regs& r) {
    auto n = read_handle(r.bx, mem.span(FarPtr{r.ds, r.dx}, r.cx));
    if (!n) return fail(r, n.error());
    // The count fits in AX because the request came from the 16-bit CX. It may be smaller than CX.
    r.ax = std::uint16_t(*n);
    succeed(r);
}

void Kernel::svc_write(Regs& r) {
    auto n = write_handle(r.bx, mem.span(FarPtr{r.ds, r.dx}, r.cx));
    if (!n) return fail(r, n.error());
    r.ax = std::uint16_t(*n);
    succeed(r);
}

void Kernel::svc_delete(Regs& r) {
    auto p = resolve(read_asciiz({r.ds, r.dx}));
    if (!p) return fail(r, p.error());
    if (p->device != Device::none) return fail(r, DosError::access_denied);
    auto done = disk_call(p->drive, true, [&] { return drive_at(p->drive)->remove(p->path); });
    if (!done) return fail(r, done.error());
    succeed(r);
}

void Kernel::svc_seek(Regs& r) {
    OpenEntry* e = entry(r.bx);
    if (!e) return fail(r, DosError::invalid_handle);
    // AL is cast to Origin further down, so values above 2 must be turned away here.
    if (r.al() > 2) return fail(r, DosError::invalid_function);
    // Devices have no position: a seek succeeds and reports 0.
    if (e->device != Device::none) {
        r.ax = r.dx = 0;
        return succeed(r);
    }
    // CX:DX is one signed 32-bit offset, so FFFFh:FFFEh means 2 bytes back. The new position
    // returns split the same way, high word in DX and low word in AX.
    const auto offset = std::int32_t((std::uint32_t(r.cx) << 16) | r.dx);
    auto pos = disk_call(e->drive, false, [&] { return e->file->seek(offset, Origin(r.al())); });
    if (!pos) return fail(r, pos.error());
    r.ax = std::uint16_t(*pos);
    r.dx = std::uint16_t(*pos >> 16);
    succeed(r);
}

void Kernel::svc_attributes(Regs& r) {
    if (r.al() > 1) return fail(r, DosError::invalid_function);
    auto p = resolve(read_asciiz({r.ds, r.dx}));
    if (!p) return fail(r, p.error());
    // The root has no directory entry of its own, so there are no attributes to read or set.
    if (p->device != Device::none || p->path == "\\") return fail(r, DosError::file_not_found);
    if (r.al() == 0) {
        auto info = disk_call(p->drive, false, [&] { return drive_at(p->drive)->stat(p->path); });
        if (!info) return fail(r, info.error());
        r.cx = r.ax = info->attributes;
        return succeed(r);
    }
    // These two bits decide what kind of entry it is, so they can't be changed as attributes.
    if (r.cx & (attr::volume_label | attr::directory)) return fail(r, DosError::access_denied);
    auto done = disk_call(p->drive, true,
                          [&] { return drive_at(p->drive)->set_attributes(p->path, std::uint8_t(r.cx)); });
    if (!done) return fail(r, done.error());
    succeed(r);
}

void Kernel::svc_ioctl(Regs& r) {
    const std::uint8_t sub = r.al();
    if (sub == 0x08 || sub == 0x09) {  // removable / remote, by drive
        const auto index = drive_from_dl(r.bl());
        if (!index) return fail(r, DosError::invalid_drive);
        // For 08h, AX is 0 for removable and 1 for fixed; the first two drive indexes, A: and B:,
        // count as removable. For 09h, DX of 0 says that the drive is local.
        r.ax = sub == 0x08 ? (*index < 2 ? 0 : 1) : 0;
        r.dx = 0;
        return succeed(r);
    }
    OpenEntry* e = entry(r.bx);
    if (!e) return fail(r, DosError::invalid_handle);
    switch (sub) {
        case 0x00: {
            std::uint16_t info = 0;
            switch (e->device) {
                case Device::con: info = 0x80D3; break;  // device, stdin, stdout, special
                case Device::nul: info = 0x8084; break;
                case Device::aux: info = 0x80C0; break;
                case Device::prn: info = 0xA0C0; break;
                // For a file, bit 7 is clear, the low six bits hold the drive and bit 6 means not
                // yet written. On drive index 2 that is 42h before the first write and 02h after
                // it.
                case Device::none: info = std::uint16_t((e->drive & 0x3F) | (e->written ? 0 : 0x40)); break;
            }
            r.dx = r.ax = info;
            return succeed(r);
        }
        // Setting device information is accepted for devices but changes nothing; for disk files
        // it is an error.
        case 0x01:
            if (e->device == Device::none) return fail(r, DosError::invalid_function);
            return succeed(r);
        case 0x06: {
            bool ready = false;
            if (e->device == Device::con) {
                // Ready if part of an entered line is still waiting to be read, or if a key has
                // been pressed.
                ready = !con_line.empty() || key_ready();
            } else if (e->device == Device::none) {
                auto size = e->file->size();
                // Seeking by 0 from the current position reads the position without moving it. The
                // file is ready until it reaches its end.
                auto pos = e->file->seek(0, Origin::current);
                ready = size && pos && *pos < *size;
            }
            r.set_al(ready ? 0xFF : 0x00);
            return succeed(r);
        }
        case 0x07:
            r.set_al(0xFF);
            return succeed(r);
        default: return fail(r, DosError::invalid_function);
    }
}

// The new handle points to the same file entry, so both share one position and one access mode.
// The entry is freed only after both are closed, which is why its count must rise with the table
// byte.
void Kernel::svc_dup(Regs& r) {
    OpenEntry* e = entry(r.bx);
    if (!e) return fail(r, DosError::invalid_handle);
    const std::uint8_t s = jft(current_psp, r.bx);
    std::uint16_t h = 0;
    while (h < jft_size && jft(current_psp, h) != 0xFF) ++h;
    if (h == jft_size) return fail(r, DosError::too_many_open_files);
    set_jft(current_psp, h, s);
    ++sft[s].refs;
    r.ax = h;
    succeed(r);
}

void Kernel::svc_force_dup(Regs& r) {
    if (!entry(r.bx) || r.cx >= jft_size) return fail(r, DosError::invalid_handle);
    const std::uint8_t s = jft(current_psp, r.bx);
    // Must come before the release below: if this were the only reference, releasing it would
    // close the file that is to be duplicated.
    if (r.cx == r.bx) return succeed(r);
    // Whatever CX referred to is closed first; a free handle is simply ignored. If both handles
    // already share the entry, its count goes from 2 to 1 and back to 2, so the file stays open.
    release(jft(current_psp, r.cx));
    set_jft(current_psp, r.cx, s);
    ++sft[s].refs;
    succeed(r);
}

void Kernel::svc_file_time(Regs& r) {
    OpenEntry* e = entry(r.bx);
    if (!e) return fail(r, DosError::invalid_handle);
    if (r.al() > 1) return fail(r, DosError::invalid_function);
    // Devices carry no time stamp: reading gives zeros, and setting one succeeds without effect.
    if (e->device != Device::none) {
        if (r.al() == 0) r.cx = r.dx = 0;
        return succeed(r);
    }
    if (r.al() == 0) {
        auto stamp = disk_call(e->drive, false, [&] { return e->file->stamp(); });
        if (!stamp) return fail(r, stamp.error());
        r.cx = stamp->time;
        r.dx = stamp->date;
        return succeed(r);
    }
    // The stamp takes the date first, so DX comes before CX.
    auto done = disk_call(e->drive, true, [&] { return e->file->set_stamp(FileStamp{r.dx, r.cx}); });
    if (!done) return fail(r, done.error());
    succeed(r);
}

// --- find, rename -------------------------------------------------------------------

namespace {

// The find record in the DTA: 15h bytes of search state, then what was found.
void write_found(Memory& mem, FarPtr dta, const FileInfo& f) {
    mem.write8(dta + 0x15, f.attributes);
    mem.write16(dta + 0x16, f.time);
    mem.write16(dta + 0x18, f.date);
    mem.write32((dta + 0x1A).linear(), f.size);
    // Thirteen bytes hold eight for the name, the dot, three for the extension and a closing zero.
    // Bytes behind a shorter name are cleared, so nothing remains of a longer one found before.
    for (std::uint16_t i = 0; i < 13; ++i)
        mem.write8(dta + std::uint16_t(0x1E + i), i < f.name.size() ? std::uint8_t(f.name[i]) : 0);
}

}  // namespace

// Runs the whole search at once and keeps the results in the kernel. The DTA receives only a
// search number and a position, which is all svc_find_next needs to go on.
void Kernel::svc_find_first(Regs& r) {
    auto p = resolve(read_asciiz({r.ds, r.dx}), true);
    if (!p) return fail(r, p.error());
    if (p->device != Device::none) return fail(r, DosError::file_not_found);
    const std::string dir = p->dir(), pattern = p->leaf();
    if (pattern.empty()) return fail(r, DosError::file_not_found);
    const auto attributes = std::uint8_t(r.cx);
    auto found = disk_call(p->drive, false, [&] { return drive_at(p->drive)->find(dir, pattern, attributes); });
    if (!found)
        return fail(r, found.error() == DosError::no_more_files ? DosError::file_not_found : found.error());
    if (found->empty()) return fail(r, DosError::file_not_found);

    const std::uint16_t id = next_search_id;
    // Numbers run from 1 to FFFFh and then start again at 1. 0 is left out because svc_find_next
    // takes it to mean no search.
    next_search_id = std::uint16_t(next_search_id == 0xFFFF ? 1 : next_search_id + 1);
    // The slots are reused in turn, so a new search pushes out an old one that was never finished.
    // With 8 slots, search 9 would replace search 1.
    Search& s = searches[id % searches.size()];
    s = Search{id, p->drive, std::move(*found)};

    // The drive is stored counting from 1, so index 0 is written as 1.
    mem.write8(dta, std::uint8_t(p->drive + 1));
    const auto name = fat::parse_pattern(pattern);
    // The pattern goes in as eleven bytes without the dot, or as blanks if it can't be parsed.
    for (std::uint16_t i = 0; i < 11; ++i) mem.write8(dta + std::uint16_t(1 + i), name ? std::uint8_t(name->bytes[i]) : ' ');
    mem.write8(dta + 0x0C, attributes);
    // Result 0 is handed out by this call, so the next one starts at 1.
    mem.write16(dta + 0x0D, 1);  // the next result
    mem.write16(dta + 0x0F, id);
    write_found(mem, dta, s.results.front());
    r.ax = 0;
    succeed(r);
}

void Kernel::svc_find_next(Regs& r) {
    // All state comes from the DTA, so a program can run several searches side by side by
    // switching DTAs.
    const std::uint16_t position = mem.read16(dta + 0x0D), id = mem.read16(dta + 0x0F);
    Search& s = searches[id % searches.size()];
    // A slot that now holds another search has a different number, so the old search just ends
    // instead of returning someone else's files. This also bounds the position, which the program
    // could have overwritten.
    if (id == 0 || s.id != id || position >= s.results.size()) return fail(r, DosError::no_more_files);
    write_found(mem, dta, s.results[position]);
    mem.write16(dta + 0x0D, std::uint16_t(position + 1));
    r.ax = 0;
    succeed(r);
}

void Kernel::svc_rename(Regs& r) {
    auto from = resolve(read_asciiz({r.ds, r.dx}));
    if (!from) return fail(r, from.error());
    auto to = resolve(read_asciiz({r.es, r.di}));
    // Only the new name has a missing file turned into a missing path; the old name keeps its own
    // error.
    if (!to) return fail(r, to_path_error(to.error()));
    if (from->device != Device::none || to->device != Device::none) return fail(r, DosError::access_denied);
    // A rename only changes directory entries within one volume and moves no data, so both names
    // must be on the same drive.
    if (from->drive != to->drive) return fail(r, DosError::not_same_device);
    auto done = disk_call(from->drive, true, [&] { return drive_at(from->drive)->rename(from->path, to->path); });
    if (!done) return fail(r, done.error() == DosError::file_exists ? DosError::access_denied : done.error());
    succeed(r);
}

// The table is indexed by the function number in AH. 1Bh and 1Ch share a handler, as do 3Ch and
// 5Bh; these handlers look at AH again to tell them apart, so AH must still be intact when they
// run.
void Kernel::register_file_services() {
    services[0x0D] = &Kernel::svc_disk_reset;
    services[0x0E] = &Kernel::svc_select_drive;
    services[0x19] = &Kernel::svc_current_drive;
    services[0x1A] = &Kernel::svc_set_dta;
    services[0x1B] = &Kernel::svc_allocation;
    services[0x1C] = &Kernel::svc_allocation;
    services[0x2F] = &Kernel::svc_get_dta;
    services[0x36] = &Kernel::svc_free_space;
    services[0x39] = &Kernel::svc_mkdir;
    services[0x3A] = &Kernel::svc_rmdir;
    services[0x3B] = &Kernel::svc_chdir;
    services[0x3C] = &Kernel::svc_create;
    services[0x3D] = &Kernel::svc_open;
    services[0x3E] = &Kernel::svc_close;
    services[0x3F] = &Kernel::svc_read;
    services[0x40] = &Kernel::svc_write;
    services[0x41] = &Kernel::svc_delete;
    services[0x42] = &Kernel::svc_seek;
    services[0x43] = &Kernel::svc_attributes;
    services[0x44] = &Kernel::svc_ioctl;
    services[0x45] = &Kernel::svc_dup;
    services[0x46] = &Kernel::svc_force_dup;
    services[0x47] = &Kernel::svc_get_cwd;
    services[0x4E] = &Kernel::svc_find_first;
    services[0x4F] = &Kernel::svc_find_next;
    services[0x56] = &Kernel::svc_rename;
    services[0x57] = &Kernel::svc_file_time;
    services[0x5B] = &Kernel::svc_create;
}

}  // namespace slotdisk::dos
