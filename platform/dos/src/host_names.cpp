#include "host_names.hpp"

#include "device_names.hpp"

#include "slotdisk/base/short_name.hpp"
#include "slotdisk/base/text.hpp"

#include <algorithm>
#include <numeric>
#include <set>

namespace slotdisk::dos {
namespace {

bool plain_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Upper case; spaces and dots dropped, anything else DOS refuses made '_':
// one '_' for each character, however many bytes its UTF-8 takes (a byte
// that is no UTF-8 counts as a character of its own).
std::string alias_part(std::string_view s, std::size_t width) {
    std::string out;
    int continuation = 0;  // bytes still to come of the character before
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (continuation > 0 && (c & 0xC0) == 0x80) {
            --continuation;
            continue;
        }
        continuation = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (out.size() == width) break;
        if (ch == ' ' || ch == '.') continue;
        out.push_back(c < 0x80 && base::valid_name_char(ch) ? base::upper(ch) : '_');
    }
    return out;
}

std::string alias_for(std::string_view host, const std::set<std::string, std::less<>>& taken) {
    // ".profile" is all stem; "a.b.c" has the extension "C".
    const auto dot = host.rfind('.');
    const bool has_extension = dot != std::string_view::npos && dot > 0 && dot + 1 < host.size();
    std::string stem = alias_part(has_extension ? host.substr(0, dot) : host, 8);
    const std::string extension = has_extension ? alias_part(host.substr(dot + 1), 3) : std::string{};
    if (stem.empty()) stem = "_";
    for (int n = 1; n < 1'000'000; ++n) {
        const std::string tail = "~" + std::to_string(n);
        // The stem shrinks as the number grows: "LONGNAME" gives "LONGNA~1", then "LONGN~10". The
        // longest tail has seven characters, so one of the stem remains.
        std::string name = stem.substr(0, 8 - tail.size()) + tail;
        if (!extension.empty()) name += "." + extension;
        if (!taken.contains(name) && valid_dos_component(name)) return name;
    }
    return {};
}

}  // namespace

bool valid_dos_component(std::string_view c) {
    if (c.empty() || c == "." || c == ".." || c.find_first_of("?*/\\:") != std::string_view::npos) return false;
    auto name = base::parse_name(c);
    // The round trip through parse_name demands the exact DOS spelling, so a name that parsing
    // would alter is refused.
    return name && name->to_string() == c && device_named(c) == Device::none;
}

std::vector<std::string> dos_names_of(std::span<const std::string> host_names, GivenNames& given) {
    std::vector<std::size_t> order(host_names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return host_names[a] < host_names[b]; });

    std::vector<std::string> names(host_names.size());
    std::set<std::string, std::less<>> taken;
    const auto claim = [&](std::size_t i, std::string name) {
        taken.insert(name);
        names[i] = std::move(name);
    };
    // Only plain ASCII is shown as it is: other bytes would appear as
    // code-page-437 characters nobody could type.
    for (std::size_t i : order)
        if (plain_ascii(host_names[i]) && valid_dos_component(host_names[i])) claim(i, host_names[i]);
    for (std::size_t i : order) {
        const auto before = given.find(host_names[i]);
        if (names[i].empty() && before != given.end() && !taken.contains(before->second)) claim(i, before->second);
    }
    for (std::size_t i : order) {
        if (!names[i].empty()) continue;
        const std::string upper = base::upper(host_names[i]);
        if (plain_ascii(upper) && valid_dos_component(upper) && !taken.contains(upper)) claim(i, upper);
    }
    for (std::size_t i : order)
        if (names[i].empty()) claim(i, alias_for(host_names[i], taken));
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] != host_names[i] && !names[i].empty()) given[host_names[i]] = names[i];
    return names;
}

}  // namespace slotdisk::dos
