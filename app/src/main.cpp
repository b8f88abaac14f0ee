/*
 * Hands the arguments after the program name to the command runner, and turns an escaping
 * exception into a failure status.
 */
#include "commands.hpp"

#include <iostream>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    try {
        return slotdisk::app::run_command_line(args, std::cout, std::cerr);
    } catch (...) {
        std::cerr << "slotdisk: stopped on an unexpected error\n";
        return slotdisk::app::exit_check_failed;
    }
}
