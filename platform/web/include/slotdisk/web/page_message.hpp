#pragma once
// What a page may ask of the server: small typed JSON objects, each field
// bounded. Anything else is refused and ends that page's connection.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace slotdisk::web {

struct PageMessage {
    enum class Type : std::uint8_t { key, ctrl_break, reset, power_off, insert, eject, protect, list };
    Type type = Type::key;
    std::uint8_t scan = 0, ascii = 0;  // key
    int drive = 0;                     // insert, eject, protect
    std::size_t index = 0;             // insert: a place in the list of images the page was sent
    std::string image;                 // insert: that image's name, as the server finds it
    bool on = false;                   // protect
};

constexpr std::size_t max_page_message = 512;
constexpr std::size_t max_image_name = 255;

// The message, or nullopt with `error` saying what is wrong.
std::optional<PageMessage> parse_page_message(std::string_view text, std::string& error);

// `text` as a JSON string (quotes included).
std::string json_string(std::string_view text);

}  // namespace slotdisk::web
