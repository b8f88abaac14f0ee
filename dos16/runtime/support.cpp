// What libstdc++'s headers and the compiler call into when there are no
// exceptions and no C library: each failure prints one line and ends the
// program with code 255.
#include "runtime.hpp"

#include <dos16/dos.hpp>

#include <bits/functexcept.h>  // the declarations of the hooks below
#include <cstring>

void dos16::runtime::fatal(const char* what) {
    static constexpr char prefix[] = "Program error: ";
    const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(prefix);
    write_file(2, {p, sizeof prefix - 1});
    write_file(2, {reinterpret_cast<const std::uint8_t*>(what), std::strlen(what)});
    write_file(2, {reinterpret_cast<const std::uint8_t*>("\r\n"), 2});
    exit(255);
}

using dos16::runtime::fatal;

namespace std {
void __throw_bad_alloc() { fatal("out of memory"); }
void __throw_bad_array_new_length() { fatal("bad array length"); }
void __throw_length_error(const char* what) { fatal(what); }
void __throw_logic_error(const char* what) { fatal(what); }
void __throw_out_of_range(const char* what) { fatal(what); }
void __throw_out_of_range_fmt(const char* what, ...) { fatal(what); }
void __throw_invalid_argument(const char* what) { fatal(what); }
void __throw_bad_function_call() { fatal("empty std::function called"); }
}  // namespace std

extern "C" {
[[noreturn]] void abort() { fatal("abort"); }
[[noreturn]] void __cxa_pure_virtual() { fatal("pure virtual function called"); }
[[noreturn]] void __stack_chk_fail() { fatal("stack overwritten"); }
// Destructors of globals: DOS frees all memory at exit, so none are run.
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
void* __dso_handle = nullptr;
}
