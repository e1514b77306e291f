/*
 * Tests DerWriter's static encoders and its length reader. A table runs each writer on an empty
 * buffer and compares the bytes. Further tests check that appends keep earlier buffer content.
 * Every length written must read back, with the index left just past it, and malformed input
 * returns -1 and leaves the index in place. The signing-request builders must expose the same
 * steps and constants.
 */
#include "Keystead/DerWriter.h"
#include "CertificateManagerTestKeys.h"

#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Keystead/CertificateSigningRequest.h"
#include "Keystead/CertificateSigningRequestRSA.h"

namespace {

using certificate_test::fromHex;

using keystead::DerWriter;
using Bytes = platform::foundation::Bytes;


// Bytes counting up from first and wrapping past 0xFF, so a shift or reordering shows up in a
// comparison.
Bytes filled(std::size_t n, std::uint8_t first = 0x10) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
    return b;
}

// Takes a by value, so neither operand changes; used for header plus content in expected bytes.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The attribute identifier element given to the subject-item writer in the rows and the append
// test.
const Bytes kCommonName = fromHex("06 03 55 04 03");

// One row: what the writer is asked to do (on an empty buffer) and the bytes it must produce.
struct Row {
    std::string name;
    std::function<void(Bytes&)> write;
    Bytes expected;
};

// Length rows sit on the boundaries where the encoding grows: 127/128, 255/256, 32767/32768,
// 65535/65536. 2^32 needs five bytes (0x85) and a negative length writes nothing. UTF8String
// counts bytes, not characters. For the 130-byte subject value: "0C 81 82" + 130 = 133 bytes, the
// SEQUENCE content is 5 + 133 = 138 = 0x8A, and the SET content is 3 + 138 = 141 = 0x8D.
std::vector<Row> rows() {
    return {
        {"length 0", [](Bytes& b) { DerWriter::appendDERLength(0, b); }, fromHex("00")},
        {"length 127", [](Bytes& b) { DerWriter::appendDERLength(127, b); }, fromHex("7F")},
        {"length 128", [](Bytes& b) { DerWriter::appendDERLength(128, b); }, fromHex("81 80")},
        {"length 255", [](Bytes& b) { DerWriter::appendDERLength(255, b); }, fromHex("81 FF")},
        {"length 256", [](Bytes& b) { DerWriter::appendDERLength(256, b); }, fromHex("82 01 00")},
        {"length 32767", [](Bytes& b) { DerWriter::appendDERLength(32767, b); }, fromHex("82 7F FF")},
        {"length 32768", [](Bytes& b) { DerWriter::appendDERLength(32768, b); }, fromHex("82 80 00")},
        {"length 65535", [](Bytes& b) { DerWriter::appendDERLength(65535, b); }, fromHex("82 FF FF")},
        {"length 65536", [](Bytes& b) { DerWriter::appendDERLength(65536, b); }, fromHex("83 01 00 00")},
        {"length 2^32", [](Bytes& b) { DerWriter::appendDERLength(std::int64_t{1} << 32, b); }, fromHex("85 01 00 00 00 00")},
        {"negative length", [](Bytes& b) { DerWriter::appendDERLength(-1, b); }, {}},
        {"UTF8String empty", [](Bytes& b) { DerWriter::appendUTF8String("", b); }, fromHex("0C 00")},
        {"UTF8String abc", [](Bytes& b) { DerWriter::appendUTF8String("abc", b); }, fromHex("0C 03 61 62 63")},
        {"UTF8String U+00E9 counts bytes", [](Bytes& b) { DerWriter::appendUTF8String("\xC3\xA9", b); }, fromHex("0C 02 C3 A9")},
        {"UTF8String 200 chars", [](Bytes& b) { DerWriter::appendUTF8String(std::string(200, 'x'), b); },
         fromHex("0C 81 C8") + Bytes(200, 'x')},
        {"subject item abc", [](Bytes& b) { DerWriter::appendSubjectItem(kCommonName, "abc", b); },
         fromHex("31 0C 30 0A 06 03 55 04 03 0C 03 61 62 63")},
        {"subject item empty value", [](Bytes& b) { DerWriter::appendSubjectItem(kCommonName, "", b); },
         fromHex("31 09 30 07 06 03 55 04 03 0C 00")},
        {"subject item long value", [](Bytes& b) { DerWriter::appendSubjectItem(kCommonName, std::string(130, 'v'), b); },
         fromHex("31 81 8D 30 81 8A 06 03 55 04 03 0C 81 82") + Bytes(130, 'v')},
        {"BIT STRING 71 bytes", [](Bytes& b) { DerWriter::appendBITSTRING(filled(71), b); }, fromHex("03 47") + filled(71)},
        {"BIT STRING 257 bytes", [](Bytes& b) { DerWriter::appendBITSTRING(filled(257), b); }, fromHex("03 82 01 01") + filled(257)},
        {"enclose empty", [](Bytes& b) { DerWriter::enclose(b, 0x30); }, fromHex("30 00")},
        {"enclose 130 bytes",
         [](Bytes& b) {
             // enclose replaces the buffer with tag, length and the old bytes; 130 needs "81 82".
             b = filled(130);
             DerWriter::enclose(b, 0x30);
         },
         fromHex("30 81 82") + filled(130)},
        {"enclose 40000 bytes",
         [](Bytes& b) {
             // 40000 = 0x9C40, so two length bytes follow 0x82.
             b = Bytes(40000, 0xAB);
             DerWriter::enclose(b, 0x31);
         },
         fromHex("31 82 9C 40") + Bytes(40000, 0xAB)},
        {"enclose 70000 bytes",
         [](Bytes& b) {
             // 70000 = 0x011170, so three length bytes follow 0x83.
             b = Bytes(70000, 0xCD);
             DerWriter::enclose(b, 0x30);
         },
         fromHex("30 83 01 11 70") + Bytes(70000, 0xCD)},
        {"prependByte to empty", [](Bytes& b) { DerWriter::prependByte(0x00, b); }, fromHex("00")},
        {"prependByte to content",
         [](Bytes& b) {
             // The byte goes in front of the existing content, not at the end.
             b = fromHex("30 02 01 01");
             DerWriter::prependByte(0x00, b);
         },
         fromHex("00 30 02 01 01")},
    };
}

TEST(DerWriterTest, EdgeCaseTable) {
    for (const Row& row : rows()) {
        Bytes buffer;
        row.write(buffer);
        EXPECT_EQ(buffer, row.expected) << row.name;
    }
}

TEST(DerWriterTest, AppendingKeepsBytesAlreadyInTheBuffer) {
    const Bytes prefix = fromHex("DE AD BE EF");
    const std::vector<std::function<void(Bytes&)>> appends = {
        [](Bytes& b) { DerWriter::appendDERLength(300, b); },
        [](Bytes& b) { DerWriter::appendUTF8String("abc", b); },
        [](Bytes& b) { DerWriter::appendSubjectItem(kCommonName, "abc", b); },
        [](Bytes& b) { DerWriter::appendBITSTRING(filled(5), b); },
    };
    // Each writer runs once on an empty buffer and once after a prefix. The second result must be
    // the untouched prefix followed by the first.
    for (const auto& append : appends) {
        Bytes alone;
        append(alone);
        Bytes buffer = prefix;
        append(buffer);
        EXPECT_EQ(buffer, prefix + alone);
    }
}

TEST(DerWriterTest, ReadsBackEveryLengthItWrites) {
    // Values at each form boundary, up to the largest int64.
    const std::vector<std::int64_t> lengths = {0, 1, 127, 128, 200, 255, 256, 4095, 32767, 32768, 65535, 65536, 16777216,
                                               (std::int64_t{1} << 40) + 7, INT64_MAX};
    for (std::int64_t length : lengths) {
        Bytes buffer = fromHex("AA");  // something in front, so the index starts inside the buffer
        DerWriter::appendDERLength(length, buffer);
        buffer.push_back(0xEE);  // and something after the length octets
        std::int64_t index = 1;
        EXPECT_EQ(DerWriter::derEncodingGetSizeFrom(buffer, index), length);
        // The index must rest on the trailing 0xEE, so exactly the length octets were consumed.
        EXPECT_EQ(index, static_cast<std::int64_t>(buffer.size()) - 1) << length;
    }
}

TEST(DerWriterTest, ReadsLengthsAtAnIndex) {
    struct Case {
        Bytes bytes;
        std::int64_t index;
        std::int64_t length;
        std::int64_t next;
    };
    // next is where the index must be after the call. A valid read moves it past the length
    // octets: "30 81 C8" read from 1 gives 200 and leaves 3.
    const std::vector<Case> cases = {
        {fromHex("82 01 00"), 0, 256, 3},
        {fromHex("7F"), 0, 127, 1},
        {fromHex("30 81 C8"), 1, 200, 3},
        {fromHex("30 00"), 1, 0, 2},
        // No length there: the index stays and -1 comes back.
        {fromHex("30"), 1, -1, 1},      // index past the end
        {fromHex("30 00"), -1, -1, -1},  // negative index
        {fromHex("82 01"), 0, -1, 0},   // length octets cut short
        {fromHex("80"), 0, -1, 0},      // indefinite form is not DER
        {fromHex("89 01 01 01 01 01 01 01 01 01"), 0, -1, 0},  // more than eight length bytes
        {fromHex("88 80 00 00 00 00 00 00 00"), 0, -1, 0},     // above the signed 64-bit range
    };
    for (const Case& c : cases) {
        std::int64_t index = c.index;
        EXPECT_EQ(DerWriter::derEncodingGetSizeFrom(c.bytes, index), c.length);
        EXPECT_EQ(index, c.next);
    }
}

TEST(DerWriterTest, BuildersOfferTheSameStepsAndConstants) {
    keystead::CertificateSigningRequest ec(std::nullopt, std::nullopt, std::nullopt);
    keystead::CertificateSigningRequestRSA rsa(std::nullopt, std::nullopt, std::nullopt);
    // The RSA builder is used through a pointer to the base builder, so the same calls must work
    // on both.
    for (keystead::CertificateSigningRequest* builder : {&ec, static_cast<keystead::CertificateSigningRequest*>(&rsa)}) {
        Bytes buffer;
        builder->appendSubjectItem(keystead::CertificateSigningRequest::OBJECT_emailAddress(), "x", buffer);
        EXPECT_EQ(buffer, fromHex("31 10 30 0E 06 09 2A 86 48 86 F7 0D 01 09 01 0C 01 78"));
        // 10 11 12 with 00 in front is 4 bytes, the BIT STRING makes 6, and enclose adds "30 06".
        // Reading from index 1 gives back 6.
        Bytes bits = filled(3);
        builder->prependByte(0x00, bits);
        Bytes element;
        builder->appendBITSTRING(bits, element);
        builder->enclose(element, keystead::CertificateSigningRequest::SEQUENCE_tag);
        EXPECT_EQ(element, fromHex("30 06 03 04 00 10 11 12"));
        std::int64_t index = 1;
        EXPECT_EQ(builder->derEncodingGetSizeFrom(element, index), 6);
    }
    EXPECT_EQ(keystead::CertificateSigningRequest::SEQUENCE_tag, 0x30);
    EXPECT_EQ(keystead::CertificateSigningRequest::SET_tag, 0x31);
    EXPECT_EQ(keystead::CertificateSigningRequest::OBJECT_serialNumber(), fromHex("06 03 55 04 05"));
    EXPECT_EQ(keystead::CertificateSigningRequest::SEQUENCE_OBJECT_sha256WithECEncryption(),
              fromHex("30 0A 06 08 2A 86 48 CE 3D 04 03 02"));
    EXPECT_EQ(keystead::CertificateSigningRequestRSA::SEQUENCE_OBJECT_sha256WithRSAEncryption(),
              fromHex("30 0D 06 09 2A 86 48 86 F7 0D 01 01 0B 05 00"));
}

}  // namespace
