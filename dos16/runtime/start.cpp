// From start.S to main and back to DOS: the constructors of globals, the
// heap, argc and argv from the command tail, and main's result as the exit code.
#include "runtime.hpp"

#include <dos16/dos.hpp>

#include <cstdint>
#include <string_view>

extern "C" {
std::uint16_t __dos16_psp;
std::uint16_t __dos16_stack_paragraphs;
extern char __bss_end[];
using Constructor = void (*)();
extern Constructor __init_array_start[];
extern Constructor __init_array_end[];
}

int main(int argc, char** argv);

namespace {

constexpr std::uint16_t stack_reserve = 0x2000;
constexpr int max_arguments = 32;

// The tail split at blanks into words, in a copy: command_tail() stays as
// DOS gave it.
struct Arguments {
    char text[128];
    char* words[max_arguments + 1];
    int count = 0;
};

void split_tail(Arguments& args) {
    static char program_name[] = "";
    args.words[args.count++] = program_name;
    const std::string_view tail = dos16::command_tail();
    tail.copy(args.text, tail.size());
    char* const end = args.text + tail.size();
    *end = '\0';
    for (char* p = args.text; p < end && args.count < max_arguments;) {
        while (p < end && (*p == ' ' || *p == '\t')) *p++ = '\0';
        if (p == end) break;
        args.words[args.count++] = p;
        while (p < end && *p != ' ' && *p != '\t') ++p;
    }
    args.words[args.count] = nullptr;
}

}  // namespace

extern "C" [[noreturn]] void __dos16_start() {
    std::uint32_t sp;
    asm("movl %%esp, %0" : "=r"(sp));
    if (sp < reinterpret_cast<std::uintptr_t>(__bss_end) + stack_reserve) dos16::runtime::fatal("not enough memory");
    dos16::runtime::set_up_heap(__bss_end, reinterpret_cast<char*>(std::uintptr_t(sp - stack_reserve)));
    for (Constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();
    static Arguments args;
    split_tail(args);
    dos16::exit(std::uint8_t(main(args.count, args.words)));
}
