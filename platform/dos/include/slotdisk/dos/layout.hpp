#pragma once
// Where DOS keeps things in a program's memory: the program segment prefix,
// the find record in the disk transfer area, the EXEC parameter block and the
// file control block. Offsets in bytes from the structure's start.

#include <cstdint>

namespace slotdisk::dos::layout {

namespace psp {
inline constexpr std::uint16_t int20 = 0x00;            // INT 20h
inline constexpr std::uint16_t memory_top = 0x02;       // first segment past the program
inline constexpr std::uint16_t far_call = 0x05;         // CALL FAR to DOS
inline constexpr std::uint16_t dos_entry = 0x06;
inline constexpr std::uint16_t terminate_vector = 0x0A;       // INT 22h as the program started
inline constexpr std::uint16_t break_vector = 0x0E;           // INT 23h
inline constexpr std::uint16_t critical_error_vector = 0x12;  // INT 24h
inline constexpr std::uint16_t parent = 0x16;
inline constexpr std::uint16_t handles = 0x18;  // the job file table
inline constexpr std::uint16_t environment = 0x2C;
inline constexpr std::uint16_t handle_count = 0x32;
inline constexpr std::uint16_t handle_table = 0x34;  // far pointer to the job file table
inline constexpr std::uint16_t previous_psp = 0x38;
inline constexpr std::uint16_t dos_call = 0x50;  // INT 21h, RETF
inline constexpr std::uint16_t fcb1 = 0x5C;
inline constexpr std::uint16_t fcb2 = 0x6C;
inline constexpr std::uint16_t tail = 0x80;  // length byte, text, CR; also the first DTA
inline constexpr std::uint16_t bytes = 0x100;
}  // namespace psp

// What 4Eh/4Fh leave in the disk transfer area.
namespace find {
inline constexpr std::uint16_t attributes = 0x15;
inline constexpr std::uint16_t time = 0x16;
inline constexpr std::uint16_t date = 0x18;
inline constexpr std::uint16_t size = 0x1A;
inline constexpr std::uint16_t name = 0x1E;  // ASCIIZ, "NAME.EXT"
inline constexpr std::uint16_t name_bytes = 13;
inline constexpr std::uint16_t bytes = 43;
}  // namespace find

// 4B00h's parameter block.
namespace exec_block {
inline constexpr std::uint16_t environment = 0x00;  // segment; 0: a copy of the parent's
inline constexpr std::uint16_t tail = 0x02;         // far pointers from here on
inline constexpr std::uint16_t fcb1 = 0x06;
inline constexpr std::uint16_t fcb2 = 0x0A;
inline constexpr std::uint16_t bytes = 0x0E;
}  // namespace exec_block

// An unopened file control block, as EXEC hands the first two words over.
namespace fcb {
inline constexpr std::uint16_t drive = 0x00;  // 0: current, 1: A
inline constexpr std::uint16_t name = 0x01;   // 8 blank-padded bytes
inline constexpr std::uint16_t ext = 0x09;    // 3 bytes
inline constexpr std::uint16_t bytes = 0x25;
}  // namespace fcb

}  // namespace slotdisk::dos::layout
