/*
 * Maps each listed error value to a short fixed phrase for messages, with one general phrase for
 * any other value. The views refer to string literals, so they stay valid for the whole run and
 * callers need not copy or free them.
 */
#include "slotdisk/fat/error.hpp"

namespace slotdisk::fat {

std::string_view to_string(FatError error) {
    switch (error) {
        case FatError::file_not_found: return "file not found";
        case FatError::path_not_found: return "path not found";
        case FatError::access_denied: return "access denied";
        case FatError::file_exists: return "file exists";
        case FatError::no_more_files: return "no more files";
        case FatError::disk_full: return "disk full";
        case FatError::invalid_name: return "invalid name";
        case FatError::not_a_directory: return "not a directory";
        case FatError::directory_not_empty: return "directory not empty";
        case FatError::invalid_handle: return "invalid handle";
        case FatError::invalid_position: return "invalid position";
        case FatError::invalid_parameter: return "invalid parameter";
        case FatError::unsupported: return "unsupported file system";
        case FatError::corrupt: return "damaged file system";
        case FatError::io_error: return "disk error";
        case FatError::write_protected: return "write-protected";
        case FatError::not_ready: return "drive not ready";
    }
    // Reached only by a value without a case, such as a number cast to the enum.
    return "unknown error";
}

}  // namespace slotdisk::fat
