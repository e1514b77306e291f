#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"

namespace keystead {

// The DER (X.690) writing steps with which the certificate-request builders assemble a
// PKCS#10 request: definite length octets, UTF8String and BIT STRING elements, a relative
// distinguished name with one attribute, wrapping in a constructed element and putting one
// byte in front of a buffer. It also reads a length back.
//
// Lengths are written in the minimal definite form: short form below 128, otherwise 0x80 + n
// followed by n big-endian bytes (so 0..32767 give the familiar one- to three-octet forms and
// larger lengths get as many octets as they need; nothing is truncated).
class DerWriter {
public:
    using Bytes = platform::foundation::Bytes;

    static constexpr std::uint8_t SEQUENCE_tag = 0x30;
    static constexpr std::uint8_t SET_tag = 0x31;
    static constexpr std::uint8_t UTF8String_tag = 0x0C;
    static constexpr std::uint8_t BITSTRING_tag = 0x03;

    // Appends the length octets of the length. A negative length is not a length and appends
    // nothing.
    static void appendDERLength(std::int64_t length, Bytes& buffer);
    // Appends 0x0C, the length of the text's UTF-8 bytes, the bytes (no terminator).
    static void appendUTF8String(const std::string& text, Bytes& buffer);
    // Appends SET { SEQUENCE { attribute type, UTF8String value } }. The attribute type is a
    // complete OBJECT IDENTIFIER element, tag and length included.
    static void appendSubjectItem(const Bytes& attributeType, const std::string& value, Bytes& buffer);
    // Appends 0x03, the length of the content, the content. The unused-bits octet is the
    // caller's to put in front of the content.
    static void appendBITSTRING(const Bytes& content, Bytes& buffer);
    // Replaces the buffer with: tag, length octets of the old contents, the old contents.
    static void enclose(Bytes& buffer, std::uint8_t tag);
    // Replaces the buffer with: the byte, the old contents.
    static void prependByte(std::uint8_t byte, Bytes& buffer);
    // Reads the length octets that begin at the index and moves the index past them. Input
    // that holds no DER length there (index outside the bytes, length octets cut short, the
    // indefinite form 0x80, more than eight length bytes, a value above the signed 64-bit
    // range) gives -1 and leaves the index where it was.
    static std::int64_t derEncodingGetSizeFrom(const Bytes& encoded, std::int64_t& index);
};

}  // namespace keystead
