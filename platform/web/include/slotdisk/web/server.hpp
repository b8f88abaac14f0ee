#pragma once
// The PC in a web browser: an HTTP and WebSocket server that is the PC's
// front end, on the thread that runs the machine.

#include "slotdisk/machine/frontend.hpp"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>

namespace slotdisk {
class Pc;
}
namespace slotdisk::controls {
class Controls;
}

namespace slotdisk::web {

// The address cannot be listened on (in use, not this machine's, bad form).
struct ListenError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ServerOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;  // 0: a free port the system picks
    // Every request must carry it; empty: a new random one.
    std::string token;
};

// 128 random bits as 32 hexadecimal digits, from the system's random device.
std::string random_token();
// "ADDR:PORT", "[V6ADDR]:PORT" or "ADDR" (port 0); throws std::invalid_argument.
ServerOptions parse_listen(const std::string& text);
bool is_loopback(const std::string& address);

// Listens as soon as it is made and serves while the machine calls it: an
// idle machine waits in the server's event loop, so it costs what an idle
// terminal does. Lines about pages go to `log`.
class Server final : public Frontend {
public:
    // Throws ListenError, or std::runtime_error when the PC font is missing.
    Server(Pc& pc, controls::Controls& controls, ServerOptions options, std::ostream& log);
    ~Server() override;
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The page's address, token included.
    std::string url() const;
    std::uint16_t port() const;

    void key_wanted(Machine& machine, bool blocking) override;
    void screen_changed(Machine& machine) override;
    void bell(Machine& machine) override;
    void notice(Machine& machine, const std::string& text) override;
    void busy(Machine& machine) override;
    void break_check(Machine& machine) override { busy(machine); }
    [[noreturn]] void halted(Machine& machine, const std::string& why) override;
    void restarting(Machine& machine) override;

    // CTRL-C or SIGTERM: the machine powers off at its next call here.
    bool stop_requested() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace slotdisk::web
