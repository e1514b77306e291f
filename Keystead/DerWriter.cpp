/*
 * Writes DER pieces into byte vectors and reads lengths back. The append functions add a
 * tag-length-value at the end, enclose turns the whole buffer into the contents of a new element,
 * and prependByte adds one octet in front. Since enclose measures the buffer when it is called,
 * callers build inner content first and wrap outward.
 */
#include "Keystead/DerWriter.h"

#include <limits>

namespace keystead {

void DerWriter::appendDERLength(std::int64_t length, Bytes& buffer) {
    if (length < 0) return;
    // Lengths up to 127 use the short form. Longer lengths take a count octet, then big-endian
    // octets with no leading zero: 128 gives 81 80, and 300 gives 82 01 2C.
    if (length < 0x80) {
        buffer.push_back(static_cast<std::uint8_t>(length));
        return;
    }
    auto value = static_cast<std::uint64_t>(length);
    int count = 0;
    for (std::uint64_t v = value; v != 0; v >>= 8) ++count;
    buffer.push_back(static_cast<std::uint8_t>(0x80 + count));
    for (int i = count - 1; i >= 0; --i) buffer.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void DerWriter::appendUTF8String(const std::string& text, Bytes& buffer) {
    buffer.push_back(UTF8String_tag);
    appendDERLength(static_cast<std::int64_t>(text.size()), buffer);
    buffer.insert(buffer.end(), text.begin(), text.end());
}

void DerWriter::appendSubjectItem(const Bytes& attributeType, const std::string& value, Bytes& buffer) {
    Bytes item;
    item.reserve(128);
    item.insert(item.end(), attributeType.begin(), attributeType.end());
    appendUTF8String(value, item);
    // SEQUENCE comes first, then SET, giving SET { SEQUENCE { type, UTF8String } }.
    enclose(item, SEQUENCE_tag);
    enclose(item, SET_tag);
    buffer.insert(buffer.end(), item.begin(), item.end());
}

void DerWriter::appendBITSTRING(const Bytes& content, Bytes& buffer) {
    buffer.push_back(BITSTRING_tag);
    appendDERLength(static_cast<std::int64_t>(content.size()), buffer);
    buffer.insert(buffer.end(), content.begin(), content.end());
}

void DerWriter::enclose(Bytes& buffer, std::uint8_t tag) {
    Bytes wrapped;
    wrapped.reserve(buffer.size() + 10);
    wrapped.push_back(tag);
    appendDERLength(static_cast<std::int64_t>(buffer.size()), wrapped);
    wrapped.insert(wrapped.end(), buffer.begin(), buffer.end());
    // Swapping hands the new bytes to the caller's vector; each call copies the whole buffer once.
    buffer.swap(wrapped);
}

void DerWriter::prependByte(std::uint8_t byte, Bytes& buffer) {
    Bytes result;
    result.reserve(buffer.size() + 1);
    result.push_back(byte);
    result.insert(result.end(), buffer.begin(), buffer.end());
    buffer.swap(result);
}

// Reads the length octets at index and moves index past them: 82 01 2C at index 0 returns 300 and
// leaves index at 3. An out-of-range index, the indefinite form (80), more than 8 octets,
// truncated input or a value above the int64 range returns -1 and leaves index unchanged.
std::int64_t DerWriter::derEncodingGetSizeFrom(const Bytes& encoded, std::int64_t& index) {
    if (index < 0 || static_cast<std::uint64_t>(index) >= encoded.size()) return -1;
    const auto start = static_cast<std::size_t>(index);
    const std::uint8_t first = encoded[start];
    if (first < 0x80) {
        index += 1;
        return first;
    }
    const std::size_t count = first - 0x80u;
    if (count == 0 || count > 8 || count > encoded.size() - start - 1) return -1;
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | encoded[start + 1 + i];
    if (length > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return -1;
    index += 1 + static_cast<std::int64_t>(count);
    return static_cast<std::int64_t>(length);
}

}  // namespace keystead
