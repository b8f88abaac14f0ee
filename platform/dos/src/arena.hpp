#pragma once
// Conventional memory as DOS hands it out: blocks of paragraphs, each after a
// one-paragraph header, owned by the PSP of the program that asked.

#include <cstdint>
#include <map>
#include <optional>

namespace slotdisk::dos {

class Arena {
public:
    // `first` is the first header paragraph, `end` one past the last paragraph.
    void reset(std::uint16_t first, std::uint16_t end);
    std::optional<std::uint16_t> allocate(std::uint16_t paragraphs, std::uint16_t owner);
    std::uint16_t largest() const;
    bool free(std::uint16_t segment);
    // nullopt when done; otherwise the most the block can have.
    std::optional<std::uint16_t> resize(std::uint16_t segment, std::uint16_t paragraphs);
    std::optional<std::uint16_t> size_of(std::uint16_t segment) const;
    void set_owner(std::uint16_t segment, std::uint16_t owner);
    void free_owned_by(std::uint16_t owner);
    std::size_t block_count() const { return blocks_.size(); }

private:
    struct Block {
        std::uint16_t paragraphs;
        std::uint16_t owner;
    };
    std::uint32_t limit_after(std::uint16_t segment) const;
    std::map<std::uint16_t, Block> blocks_;
    std::uint16_t first_ = 0, end_ = 0;
};

}  // namespace slotdisk::dos
