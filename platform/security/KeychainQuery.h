#pragma once

// How the keychain store turns queries into SQL (internal header): the fixed table of
// searchable attributes and their columns, the canonical form of attribute values that matching
// compares, WHERE clauses with bound parameters, persistent references and the shape of what a
// query asks back. Column names never come from input.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/security/SecurityTypes.h"

namespace platform::security {

class KeychainQuery {
public:
    using Bytes = platform::foundation::Bytes;
    using Dictionary = platform::foundation::Dictionary;
    using Value = platform::foundation::Value;
    // One parameter of a statement.
    using Param = std::variant<std::string, Bytes, std::int64_t, std::monostate>;

    // What an item's value is, and under which key it is sealed.
    enum ValueKind : int { kNoValue = 0, kData = 1, kPublicKey = 2, kPrivateKey = 3, kCertificate = 4 };
    enum Protection : int { kDeviceKey = 1, kSecureElementKey = 2 };

    struct Column {
        const std::string& attribute;
        const char* column;
    };

    // The keyed digest under which a searchable value is stored and matched.
    class AttributeIndex {
    public:
        virtual ~AttributeIndex() = default;
        virtual Bytes digest(const std::string& attribute, const std::string& canonicalValue) const = 0;
    };

    // The searchable attributes and their columns.
    static const std::array<Column, 13>& columns();
    static const Column* columnOf(const std::string& attribute);
    // The columns that make an item's identity, per class.
    static std::vector<const char*> identityColumns(const std::string& itemClass);
    static bool knownClass(const std::string& itemClass);
    // kSecClass and the return, match, use and value keys: never attributes of an item.
    static bool isSpecialKey(const std::string& key);
    // Absent when the value cannot be an attribute of this name.
    static std::optional<std::string> canonical(const std::string& attribute, const Value& value);

    // The column values of an item: class, then the 13 attribute columns, then keyid. Absent
    // when an attribute's value cannot be one.
    static std::optional<std::vector<Param>> columnValues(const AttributeIndex& index, const std::string& itemClass,
                                                          const Dictionary& attributes,
                                                          const std::optional<Bytes>& keyId);
    // The value of one column among columnValues() ("class" and "keyid" included).
    static Param paramOfColumn(const std::vector<Param>& values, const char* column);
    // " WHERE ..." of a query with its parameters; errSecParam for an unusable query.
    static OSStatus whereClause(const AttributeIndex& index, const Value& query, std::string& sql,
                                std::vector<Param>& params);

    static Bytes persistentRefOf(std::int64_t id);
    static std::optional<std::int64_t> idOfPersistentRef(const Value& value);

    // What a query asks back.
    struct Returns {
        bool data = false, ref = false, persistent = false, attributes = false;
        int count() const { return data + ref + persistent + attributes; }
    };
    static Returns returnsOf(const Value& query);
};

}  // namespace platform::security
