// RUNCHILD PROGRAM [ARGUMENTS]: runs PROGRAM (its full name, as EXEC wants
// it) with the arguments as its tail, then says how it ended and ends with
// its exit code. Code 200 when EXEC itself failed.
#include <dos16/dos.hpp>

#include <string_view>

int main(int argc, char** argv) {
    if (argc < 2) {
        dos16::print("RUNCHILD PROGRAM [ARGUMENTS]\r\n");
        return 200;
    }
    std::string_view tail = dos16::command_tail();
    // The child's tail: what follows the program's name, its blank included.
    const std::size_t name_at = tail.find(argv[1]);
    tail.remove_prefix(name_at + std::string_view(argv[1]).size());

    if (const auto shrunk = dos16::shrink_to_segment(); !shrunk.ok) {
        dos16::print("RUNCHILD: cannot give back memory: DOS error ");
        dos16::print_decimal(shrunk.value);
        dos16::print("\r\n");
        return 200;
    }
    if (const auto ran = dos16::run_program(argv[1], tail); !ran.ok) {
        dos16::print("RUNCHILD: cannot run ");
        dos16::print(argv[1]);
        dos16::print(": DOS error ");
        dos16::print_decimal(ran.value);
        dos16::print("\r\n");
        return 200;
    }
    const std::uint16_t status = dos16::exit_status();
    dos16::print("RUNCHILD: ");
    dos16::print(argv[1]);
    dos16::print(" ended with code ");
    dos16::print_decimal(status & 0xFF);
    dos16::print(", type ");
    dos16::print_decimal(status >> 8);
    dos16::print("\r\n");
    return status & 0xFF;
}
