#pragma once
// A bounds-checked reader of little-endian fields from a byte view. A read
// past the end yields zero or an empty view and marks the cursor failed, so a
// decoder can read a whole layout and check once.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codecs/binary.h"

class ByteCursor {
  public:
    explicit ByteCursor(std::string_view bytes) : bytes_(bytes) {}

    std::size_t remaining() const { return failed_ ? 0 : bytes_.size() - position_; }
    bool failed() const { return failed_; }

    std::string_view bytes(std::size_t count) {
        if (failed_ || count > bytes_.size() - position_) {
            failed_ = true;
            return {};
        }
        const std::string_view piece = bytes_.substr(position_, count);
        position_ += count;
        return piece;
    }
    void skip(std::size_t count) { bytes(count); }
    // Goes to `offset` from the start, for layouts given as offsets; past the
    // end the cursor fails.
    ByteCursor& seek(std::size_t offset) {
        if (offset > bytes_.size()) failed_ = true;
        if (!failed_) position_ = offset;
        return *this;
    }

    // For records that may end inside a field: what there is of the next
    // `count` bytes, never failing.
    std::string_view bytesUpTo(std::size_t count) {
        const std::size_t available = remaining() < count ? remaining() : count;
        if (failed_) return {};
        const std::string_view piece = bytes_.substr(position_, available);
        position_ += available;
        return piece;
    }
    // An unsigned field of which the bytes past the end read as zero.
    std::uint32_t unsignedUpTo(std::size_t width) { return valueOf(bytesUpTo(width)); }

    std::uint32_t u8() { return unsignedOf(1); }
    std::uint32_t u16() { return unsignedOf(2); }
    std::uint32_t u32() { return unsignedOf(4); }

    // A counted text field: its length byte, then `area` bytes of which the
    // counted ones are given, never more than the area holds.
    std::string_view counted(std::size_t area) {
        const std::uint32_t length = u8();
        const std::string_view field = bytes(area);
        return field.substr(0, length < field.size() ? length : field.size());
    }

  private:
    std::uint32_t unsignedOf(std::size_t width) { return valueOf(bytes(width)); }

    static std::uint32_t valueOf(std::string_view field) {
        return BIN2DEC(field, static_cast<int>(field.size()));
    }

    std::string_view bytes_;
    std::size_t position_ = 0;
    bool failed_ = false;
};
