#pragma once
// Guest stores on the short path. Unicorn 2.0 keeps no dirty bits for RAM:
// every page counts as clean, so every guest store leaves the translated
// code's fast path for the one that looks for translations to drop, on
// pages that never held code as on those that do. The program defines some
// of the library's own functions (the library calls them through its PLT,
// and the program's definitions come first) to give back what the stubs
// took out: pages that hold translated code keep the slow path, the others
// lose it. With another library version every call goes on to the
// library's own function and nothing changes.

#include <cstddef>
#include <cstdint>
#include <vector>

struct uc_struct;

namespace slotdisk::unicorn_stores {

// Which pages of one emulator's memory hold translated code. Live while
// its emulator is; the memory is mapped from guest address 0 in one piece.
class CodePages {
public:
    CodePages(uc_struct* uc, std::uint8_t* memory, std::size_t size);
    ~CodePages();
    CodePages(const CodePages&) = delete;
    CodePages& operator=(const CodePages&) = delete;

    // While one lives, the library's page-table fills on the calling
    // thread are this emulator's: it must live around every call that may
    // fill one (a run, a removal of translations). A fill outside leaves
    // its page's stores on the slow path.
    class Running {
    public:
        explicit Running(CodePages& pages);
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        CodePages* outer_;
    };

    // The library's calls, told to the emulator they concern.
    static CodePages* running();
    static CodePages* of(uc_struct* uc);
    void fill(void* cpu, std::uint64_t address, std::uint64_t physical, int prot, std::uint64_t size);
    void gains_code(std::uint64_t physical);
    void loses_code(std::uint64_t physical);

private:
    uc_struct* uc_;
    std::uint8_t* memory_;
    std::size_t size_;
    void* cpu_ = nullptr;  // the library's CPUState, known from its first fill
    std::vector<bool> code_;  // a flag a 4 KiB page
};

// Whether the process resolves the library's calls to this program's
// functions and the library is one whose internals they match.
bool stores_take_short_path();

}  // namespace slotdisk::unicorn_stores
