#pragma once
// How a record's layout is stated: each field by its offset and width, the
// record's size checked against the fields at compile time.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace layout {

struct Field {
    std::size_t offset;
    std::size_t width;
    constexpr std::size_t end() const { return offset + width; }
};

// True when the fields, in order, fill `size` bytes from the start with no
// gap and no overlap.
constexpr bool fills(std::size_t size, std::initializer_list<Field> fields) {
    std::size_t at = 0;
    for (const Field& field : fields) {
        if (field.offset != at) return false;
        at = field.end();
    }
    return at == size;
}

// The field's bytes of a record that holds it whole.
inline std::string_view bytesOf(std::string_view record, Field field) {
    return record.substr(field.offset, field.width);
}

// Writes `bytes` into the field; what does not fit the field or the record
// is left out, so a builder's mistake shows in its bytes, not beside them.
inline void put(std::string& record, Field field, std::string_view bytes) {
    if (field.offset >= record.size()) return;
    const std::size_t room = std::min(field.width, record.size() - field.offset);
    std::copy_n(bytes.begin(), std::min(room, bytes.size()),
                record.begin() + static_cast<std::ptrdiff_t>(field.offset));
}

}  // namespace layout
