// Reads keys through INT 16h up to Enter and prints each as ASCII/scan code
// in hex, then the text: what TYPER left in the BIOS buffer. A buffer that
// runs dry before Enter ends it with code 2 instead of a wait for a person.
#include <dos16/dos.hpp>

#include <string>

int main(int, char**) {
    std::string text;
    for (;;) {
        dos16::Registers r;
        r.ax = 0x0100;
        dos16::interrupt<0x16>(r);
        if (r.zero()) {
            dos16::print("\r\nno key waiting after \"");
            dos16::print(text);
            dos16::print("\"\r\n");
            return 2;
        }
        r = {};
        dos16::interrupt<0x16>(r);
        dos16::print_hex(r.al(), 2);
        dos16::print("/");
        dos16::print_hex(r.ah(), 2);
        dos16::print(" ");
        if (r.al() == 0x0D) break;
        text += r.al() >= 0x20 && r.al() < 0x7F ? char(r.al()) : '.';
    }
    dos16::print("\r\ntyped: ");
    dos16::print(text);
    dos16::print("\r\n");
    return 0;
}
