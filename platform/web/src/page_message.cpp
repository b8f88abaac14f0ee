/*
 * Turns one JSON text from a page into a typed PageMessage, or into nullopt with a reason.
 * FlatObjectReader first reads the syntax into a map from field name to value; parse_page_message
 * then finds the type, compares the other field names with that type's list, and checks each
 * value's kind and range before storing it. The first failure ends the work, so a caller gets no
 * half-filled message. json_string is separate from this path and quotes text as a JSON string.
 */
#include "slotdisk/web/page_message.hpp"

#include <array>
#include <map>
#include <variant>

namespace slotdisk::web {
namespace {

using Value = std::variant<std::string, std::int64_t, bool>;

// A flat JSON object of strings, whole numbers and booleans: all a page sends.
class FlatObjectReader {
public:
    // Keeps a view, not a copy, so the text must outlive the reader. Make a new reader for each
    // text: the position only moves forward.
    explicit FlatObjectReader(std::string_view text) : text_(text) {}

    // Writes to `error` only on failure. The map comes back sorted by name, which
    // parse_page_message relies on.
    std::optional<std::map<std::string, Value>> read(std::string& error) {
        std::map<std::string, Value> fields;
        skip_space();
        if (!take('{')) return fail(error, "not a JSON object");
        skip_space();
        // The empty object is handled apart, so that inside the loop a field must follow every
        // comma: {"a":1,} is refused.
        if (!take('}')) {
            for (;;) {
                skip_space();
                std::string key;
                if (!read_string(key)) return fail(error, "a field name is not a string");
                skip_space();
                if (!take(':')) return fail(error, "a field has no value");
                skip_space();
                auto value = read_value();
                if (!value) return fail(error, "a field's value is not a string, whole number or boolean");
                // emplace keeps the first value and reports false for a repeated name, so a
                // duplicate is an error and not a silent overwrite.
                if (!fields.emplace(std::move(key), std::move(*value)).second)
                    return fail(error, "a field comes twice");
                // Tested after the insertion: eight fields pass, the ninth fails.
                if (fields.size() > 8) return fail(error, "too many fields");
                skip_space();
                if (take('}')) break;
                if (!take(',')) return fail(error, "fields are not separated by commas");
            }
        }
        skip_space();
        if (at_ != text_.size()) return fail(error, "text after the object");
        return fields;
    }

private:
    // Returns nullopt_t, which converts to the caller's optional, so setting the reason and giving
    // up is one statement.
    static std::nullopt_t fail(std::string& error, const char* why) {
        error = why;
        return std::nullopt;
    }
    void skip_space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    // Moves on only when the character matches, so a caller can try one character and then another
    // at the same place.
    bool take(char c) {
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Appends the decoded text to `out`, which callers pass in empty. After false the position may
    // be in the middle of the string; the whole read is then given up.
    bool read_string(std::string& out) {
        if (!take('"')) return false;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return true;
            // Where char is signed, bytes from 0x80 up are negative; without the cast UTF-8
            // letters would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            // The closing quote is tested before this, so a string of exactly 255 plain bytes
            // still passes.
            if (out.size() >= max_image_name) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) return false;
            const char e = text_[at_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                // The loop below reads four digits without looking for the end of the text.
                if (at_ + 4 > text_.size()) return false;
                unsigned code = 0;
                for (int i = 0; i < 4; ++i) {
                    const char h = text_[at_++];
                    code <<= 4;
                    if (h >= '0' && h <= '9') code |= unsigned(h - '0');
                    else if (h >= 'a' && h <= 'f') code |= unsigned(h - 'a' + 10);
                    else if (h >= 'A' && h <= 'F') code |= unsigned(h - 'A' + 10);
                    else return false;
                }
                // Names are plain characters: no halves of surrogate pairs.
                if (code >= 0xD800 && code <= 0xDFFF) return false;
                // Writes the code as UTF-8. For example 00e9 gives 0xC3 0xA9, and 20ac gives 0xE2
                // 0x82 0xAC. Four hexadecimal digits stop at 0xFFFF, so three bytes are enough.
                if (code < 0x80) {
                    out += char(code);
                } else if (code < 0x800) {
                    out += char(0xC0 | (code >> 6));
                    out += char(0x80 | (code & 0x3F));
                } else {
                    out += char(0xE0 | (code >> 12));
                    out += char(0x80 | ((code >> 6) & 0x3F));
                    out += char(0x80 | (code & 0x3F));
                }
                break;
            }
            default: return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }
    // The first character decides the kind. Null, arrays, nested objects and negative numbers
    // match none of them and give nullopt.
    std::optional<Value> read_value() {
        if (at_ >= text_.size()) return std::nullopt;
        const char c = text_[at_];
        if (c == '"') {
            std::string s;
            if (!read_string(s)) return std::nullopt;
            return s;
        }
        // Only the start is compared. In "truex" the x stays unread, and read() then refuses it
        // because neither a comma nor a closing brace follows.
        if (text_.substr(at_).starts_with("true")) {
            at_ += 4;
            return true;
        }
        if (text_.substr(at_).starts_with("false")) {
            at_ += 5;
            return false;
        }
        if (c >= '0' && c <= '9') {
            std::int64_t n = 0;
            int digits = 0;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
                // Six digits at most, so 999999 is the largest value and n cannot overflow. In 1.5
                // the reading stops at the point, which read() refuses.
                if (++digits > 6) return std::nullopt;
                n = n * 10 + (text_[at_++] - '0');
            }
            return n;
        }
        return std::nullopt;
    }

    std::string_view text_;
    // The next unread byte; equal to the text's size at the end.
    std::size_t at_ = 0;
};

struct TypeName {
    std::string_view name;
    PageMessage::Type type;
};
// The names as they come in the message; "break" is the one that differs from its enumerator. A
// type without a row here is refused as unknown.
constexpr std::array<TypeName, 8> type_names = {{
    {"key", PageMessage::Type::key},
    {"break", PageMessage::Type::ctrl_break},
    {"reset", PageMessage::Type::reset},
    {"power_off", PageMessage::Type::power_off},
    {"insert", PageMessage::Type::insert},
    {"eject", PageMessage::Type::eject},
    {"protect", PageMessage::Type::protect},
    {"list", PageMessage::Type::list},
}};

// Each type's fields besides "type", all required.
std::string_view fields_of(PageMessage::Type type) {
    switch (type) {
    // Names stand in alphabetical order with one space between, because they are compared with
    // names joined from a sorted map. Written as "scan ascii", this would refuse every key
    // message.
    case PageMessage::Type::key: return "ascii scan";
    case PageMessage::Type::insert: return "drive index";
    case PageMessage::Type::eject: return "drive";
    case PageMessage::Type::protect: return "drive on";
    default: return "";
    }
}

}  // namespace

std::optional<PageMessage> parse_page_message(std::string_view text, std::string& error) {
    // Checked before any parsing, which bounds the work and memory one message can take.
    if (text.size() > max_page_message) {
        error = "the message is too long";
        return std::nullopt;
    }
    auto fields = FlatObjectReader(text).read(error);
    // The reader has already put the reason in `error`.
    if (!fields) return std::nullopt;
    const auto type_field = fields->find("type");
    if (type_field == fields->end() || !std::holds_alternative<std::string>(type_field->second)) {
        error = "no type";
        return std::nullopt;
    }
    // A reference into `fields`, which must stay alive and unchanged while the name is used.
    const std::string& type_name = std::get<std::string>(type_field->second);
    PageMessage m;
    bool known = false;
    for (const auto& t : type_names) {
        if (t.name == type_name) {
            m.type = t.type;
            known = true;
        }
    }
    if (!known) {
        error = "unknown type";
        return std::nullopt;
    }
    // Exactly the type's fields, no others.
    std::string expected(fields_of(m.type));
    std::string got;
    // The map yields names in order, so the order in the message does not matter: scan before
    // ascii still gives "ascii scan".
    for (const auto& [name, value] : *fields)
        if (name != "type") got += (got.empty() ? "" : " ") + name;
    if (got != expected) {
        error = "the fields of the message type " + type_name + " are " + (expected.empty() ? "none" : expected);
        return std::nullopt;
    }
    // Gives nullopt both for a value of another kind and for one above `high`. There is no lower
    // limit to test, since the reader accepts no minus sign.
    const auto number = [&](const char* name, std::int64_t high) -> std::optional<std::int64_t> {
        const Value& v = fields->at(name);
        if (!std::holds_alternative<std::int64_t>(v) || std::get<std::int64_t>(v) > high) return std::nullopt;
        return std::get<std::int64_t>(v);
    };
    const auto bad = [&](const char* why) {
        error = why;
        return std::nullopt;
    };
    switch (m.type) {
    case PageMessage::Type::key: {
        const auto scan = number("scan", 0xFF), ascii = number("ascii", 0xFF);
        if (!scan || !ascii) return bad("a key's scan code and character are numbers from 0 to 255");
        // The limit of 255 above means the narrowing loses nothing.
        m.scan = std::uint8_t(*scan);
        m.ascii = std::uint8_t(*ascii);
        break;
    }
    // These three share the drive check, then insert and protect read their second field.
    case PageMessage::Type::insert:
    case PageMessage::Type::eject:
    case PageMessage::Type::protect: {
        const auto drive = number("drive", 3);
        if (!drive) return bad("a drive is a number from 0 to 3");
        m.drive = int(*drive);
        if (m.type == PageMessage::Type::insert) {
            // The limit equals the reader's own largest number, so this refuses only other kinds
            // of value. Whether the list has such a place is not checked here, and m.image stays
            // empty.
            const auto index = number("index", 999999);
            if (!index) return bad("an image is its place in the list, a number");
            m.index = std::size_t(*index);
        }
        if (m.type == PageMessage::Type::protect) {
            const Value& v = fields->at("on");
            // A number does not count as a boolean: 1 is refused.
            if (!std::holds_alternative<bool>(v)) return bad("on is true or false");
            m.on = std::get<bool>(v);
        }
        break;
    }
    // The remaining types carry no fields, so the type alone is the message.
    default: break;
    }
    return m;
}

// Bytes from 0x80 up are copied as they are, so UTF-8 text stays UTF-8 and the input's encoding is
// not checked.
std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace slotdisk::web
