/*
 * Turns failures of the disk and FAT layers into DOS error codes, gives each code a text, and
 * tells for a drive whether a path is a directory. A FAT failure enters at from_fat, which hands
 * the disk status of an I/O error on to from_disk_status. Several causes share one DOS code, so a
 * code does not lead back to its cause. The directory test rests on the drive's own space and stat
 * and passes on errors that leave the question open.
 */
#include "slotdisk/dos/drive.hpp"
#include "slotdisk/dos/error.hpp"

namespace slotdisk::dos {

std::string_view to_string(DosError e) {
    switch (e) {
        case DosError::invalid_function: return "invalid function";
        case DosError::file_not_found: return "file not found";
        case DosError::path_not_found: return "path not found";
        case DosError::too_many_open_files: return "too many open files";
        case DosError::access_denied: return "access denied";
        case DosError::invalid_handle: return "invalid handle";
        case DosError::arena_trashed: return "memory control blocks destroyed";
        case DosError::insufficient_memory: return "insufficient memory";
        case DosError::invalid_block: return "invalid memory block";
        case DosError::bad_environment: return "bad environment";
        case DosError::invalid_format: return "invalid format";
        case DosError::invalid_access: return "invalid access code";
        case DosError::invalid_data: return "invalid data";
        case DosError::invalid_drive: return "invalid drive";
        case DosError::current_directory: return "attempt to remove the current directory";
        case DosError::not_same_device: return "not same device";
        case DosError::no_more_files: return "no more files";
        case DosError::write_protect: return "write protect";
        case DosError::unknown_unit: return "unknown unit";
        case DosError::not_ready: return "not ready";
        case DosError::bad_command: return "unknown command";
        case DosError::crc_error: return "data error";
        case DosError::bad_request: return "bad request structure length";
        case DosError::seek_error: return "seek";
        case DosError::unknown_media: return "unknown media type";
        case DosError::sector_not_found: return "sector not found";
        case DosError::out_of_paper: return "printer out of paper";
        case DosError::write_fault: return "write fault";
        case DosError::read_fault: return "read fault";
        case DosError::general_failure: return "general failure";
        case DosError::file_exists: return "file exists";
        case DosError::cannot_make: return "cannot make directory entry";
    }
    // Reached by a value outside the cases; with no default label, a compiler can warn when a new
    // enumerator has no text.
    return "unknown error";
}

DosError from_disk_status(disk::DiskStatus status) {
    using disk::DiskStatus;
    switch (status) {
        case DiskStatus::write_protected: return DosError::write_protect;
        case DiskStatus::not_ready:
        case DiskStatus::media_changed: return DosError::not_ready;
        case DiskStatus::bad_crc: return DosError::crc_error;
        case DiskStatus::sector_not_found:
        case DiskStatus::address_mark_not_found: return DosError::sector_not_found;
        case DiskStatus::seek_failed: return DosError::seek_error;
        case DiskStatus::write_fault: return DosError::write_fault;
        // Statuses without a case of their own, later additions included, end up here without a
        // warning.
        default: return DosError::general_failure;
    }
}

DosError from_fat(fat::Failure failure) {
    using fat::FatError;
    switch (failure.error) {
        case FatError::file_not_found: return DosError::file_not_found;
        case FatError::path_not_found:
        case FatError::not_a_directory: return DosError::path_not_found;
        case FatError::access_denied:
        // A full disk and a directory that still has entries both reach the program as "access
        // denied".
        case FatError::disk_full:
        case FatError::directory_not_empty: return DosError::access_denied;
        case FatError::file_exists: return DosError::file_exists;
        case FatError::no_more_files: return DosError::no_more_files;
        // A name that breaks the naming rules cannot belong to a file, so it reads as one that is
        // not there.
        case FatError::invalid_name: return DosError::file_not_found;
        case FatError::invalid_handle: return DosError::invalid_handle;
        case FatError::invalid_position: return DosError::seek_error;
        case FatError::invalid_parameter: return DosError::invalid_function;
        // A volume we cannot read is what DOS calls a general failure.
        case FatError::unsupported:
        case FatError::corrupt: return DosError::general_failure;
        // The one case that looks at failure.status; the others are settled by the error alone.
        case FatError::io_error: return from_disk_status(failure.status);
        case FatError::write_protected: return DosError::write_protect;
        case FatError::not_ready: return DosError::not_ready;
    }
    return DosError::general_failure;
}

// Three outcomes: true, false for a file or a missing path, and an error when the drive could not
// tell. Callers must check for the error before using the bool.
DosResult<bool> Drive::is_directory(std::string_view path) {
    if (path.empty() || path == "\\") {
        auto s = space();  // the root exists when the medium is readable
        if (!s) return s.error();
        return true;
    }
    auto info = stat(path);
    if (!info) {
        // Both "not found" codes are an answer, not a failure; something like not_ready must go
        // up, or an empty drive would look like a missing directory.
        if (info.error() == DosError::file_not_found || info.error() == DosError::path_not_found) return false;
        return info.error();
    }
    return (info->attributes & attr::directory) != 0;
}

}  // namespace slotdisk::dos
