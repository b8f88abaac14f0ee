#include "unicorn_stores.hpp"

#include <dlfcn.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <mutex>

namespace slotdisk::unicorn_stores {
namespace {

constexpr std::uint64_t page_size = 4096;
constexpr int page_write = 0x2;  // PAGE_WRITE in the library's page rights

// The library's own internals these definitions match: 2.0.x, as built
// from one source for every target.
bool library_is_two_point_zero() {
    static const bool two_point_zero = [] {
        unsigned major = 0, minor = 0;
        uc_version(&major, &minor);
        return major == 2 && minor == 0;
    }();
    return two_point_zero;
}

template <class F>
F library_function(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Takes the "clean" mark off the entries for a page at `address`.
void set_dirty(void* cpu, std::uint64_t address) {
    using SetDirty = void (*)(void*, std::uint64_t);
    static const auto own = library_function<SetDirty>("tlb_set_dirty_x86_64");
    if (own) own(cpu, address);
}

// Puts it back on every entry that maps the host bytes [from, from + n).
void reset_dirty(void* cpu, const std::uint8_t* from, std::uintptr_t n) {
    using ResetDirty = void (*)(void*, std::uintptr_t, std::uintptr_t);
    static const auto own = library_function<ResetDirty>("tlb_reset_dirty_x86_64");
    if (own) own(cpu, reinterpret_cast<std::uintptr_t>(from), n);
}

// The library calls back without saying which emulator it serves: the one
// this thread runs, or (for a call from outside a run) the one its handle
// belongs to.
thread_local CodePages* running_pages = nullptr;
std::mutex registry_mutex;
std::vector<CodePages*> registry;

char no_page_set;

}  // namespace

CodePages::CodePages(uc_struct* uc, std::uint8_t* memory, std::size_t size)
    : uc_(uc), memory_(memory), size_(size), code_((size + page_size - 1) / page_size) {
    const std::lock_guard lock(registry_mutex);
    registry.push_back(this);
}

CodePages::~CodePages() {
    const std::lock_guard lock(registry_mutex);
    registry.erase(std::find(registry.begin(), registry.end(), this));
}

CodePages::Running::Running(CodePages& pages) : outer_(running_pages) { running_pages = &pages; }
CodePages::Running::~Running() { running_pages = outer_; }

CodePages* CodePages::running() { return running_pages; }

CodePages* CodePages::of(uc_struct* uc) {
    if (running_pages && running_pages->uc_ == uc) return running_pages;
    const std::lock_guard lock(registry_mutex);
    const auto found = std::find_if(registry.begin(), registry.end(), [uc](CodePages* p) { return p->uc_ == uc; });
    return found == registry.end() ? nullptr : *found;
}

// A page the library just entered in its table takes stores on the short
// path unless it holds code. Only where the address is the physical one
// (real mode, below the A20 wrap): the library clears the mark for the
// address in every table, and elsewhere that could be another page.
void CodePages::fill(void* cpu, std::uint64_t address, std::uint64_t physical, int prot, std::uint64_t size) {
    cpu_ = cpu;
    if (!(prot & page_write) || size < page_size || address != physical || physical >= size_) return;
    if (!code_[physical / page_size]) set_dirty(cpu, address);
}

// The page's first translation: its stores must look for code again,
// whatever address they come through (the table holds host addresses).
void CodePages::gains_code(std::uint64_t physical) {
    if (physical >= size_) return;
    code_[physical / page_size] = true;
    // Before the first fill no entry has lost it.
    if (cpu_) reset_dirty(cpu_, memory_ + physical / page_size * page_size, page_size);
}

// Its last translation dropped: the store that dropped it is the last slow one.
// The library says so of any page it looks at and finds without code.
void CodePages::loses_code(std::uint64_t physical) {
    if (physical >= size_ || !code_[physical / page_size]) return;
    code_[physical / page_size] = false;
    if (cpu_) set_dirty(cpu_, physical / page_size * page_size);
}

}  // namespace slotdisk::unicorn_stores

using slotdisk::unicorn_stores::CodePages;
using slotdisk::unicorn_stores::library_function;
using slotdisk::unicorn_stores::library_is_two_point_zero;

// The library's attributes of a page-table entry: 23 bits in 32, passed as
// one word.
struct MemTxAttrs {
    std::uint32_t bits;
};

extern "C" {

void tlb_set_page_with_attrs_x86_64(void* cpu, std::uint64_t address, std::uint64_t physical, MemTxAttrs attrs,
                                    int prot, int mmu_idx, std::uint64_t size) {
    using SetPage = void (*)(void*, std::uint64_t, std::uint64_t, MemTxAttrs, int, int, std::uint64_t);
    static const auto own = library_function<SetPage>("tlb_set_page_with_attrs_x86_64");
    own(cpu, address, physical, attrs, prot, mmu_idx, size);
    if (!library_is_two_point_zero()) return;
    if (CodePages* pages = CodePages::running()) pages->fill(cpu, address, physical, prot, size);
}

void tlb_protect_code_x86_64(uc_struct* uc, std::uintptr_t ram_address) {
    using Protect = void (*)(uc_struct*, std::uintptr_t);
    static const auto own = library_function<Protect>("tlb_protect_code_x86_64");
    own(uc, ram_address);
    if (!library_is_two_point_zero()) return;
    if (CodePages* pages = CodePages::of(uc)) pages->gains_code(ram_address);
}

void tlb_unprotect_code_x86_64(uc_struct* uc, std::uintptr_t ram_address) {
    using Unprotect = void (*)(uc_struct*, std::uintptr_t);
    static const auto own = library_function<Unprotect>("tlb_unprotect_code_x86_64");
    own(uc, ram_address);
    if (!library_is_two_point_zero()) return;
    if (CodePages* pages = CodePages::of(uc)) pages->loses_code(ram_address);
}

// A store to a page with code first builds the set of pages it would lock:
// a tree, allocated and freed per store. The locks are compiled out in 2.0,
// so nothing reads the set but the unlock that frees it.
void* page_collection_lock_x86_64(uc_struct* uc, std::uint64_t start, std::uint64_t end) {
    if (library_is_two_point_zero()) return &slotdisk::unicorn_stores::no_page_set;
    using LockPages = void* (*)(uc_struct*, std::uint64_t, std::uint64_t);
    static const auto own = library_function<LockPages>("page_collection_lock_x86_64");
    return own(uc, start, end);
}

void page_collection_unlock_x86_64(void* set) {
    if (set == &slotdisk::unicorn_stores::no_page_set) return;
    using UnlockPages = void (*)(void*);
    static const auto own = library_function<UnlockPages>("page_collection_unlock_x86_64");
    own(set);
}

}  // extern "C"

namespace slotdisk::unicorn_stores {

bool stores_take_short_path() {
    const auto ours = [](const char* name, void* function) { return dlsym(RTLD_DEFAULT, name) == function; };
    return library_is_two_point_zero() &&
           ours("page_collection_lock_x86_64", reinterpret_cast<void*>(&page_collection_lock_x86_64)) &&
           ours("tlb_set_page_with_attrs_x86_64", reinterpret_cast<void*>(&tlb_set_page_with_attrs_x86_64)) &&
           ours("tlb_protect_code_x86_64", reinterpret_cast<void*>(&tlb_protect_code_x86_64)) &&
           ours("tlb_unprotect_code_x86_64", reinterpret_cast<void*>(&tlb_unprotect_code_x86_64)) &&
           library_function<void*>("tlb_set_dirty_x86_64") && library_function<void*>("tlb_reset_dirty_x86_64");
}

}  // namespace slotdisk::unicorn_stores
