#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::foundation {

using Bytes = std::vector<std::uint8_t>;

// Seconds since 2001-01-01 00:00:00 UTC, the platform's reference date.
using TimeInterval = double;

// A point in time, held as seconds since the reference date.
struct Date {
    // Seconds between the Unix epoch and the reference date.
    static constexpr double kUnixOffset = 978307200.0;

    TimeInterval sinceReferenceDate = 0;
    static Date fromUnixTime(double seconds) { return Date{seconds - kUnixOffset}; }
    double unixTime() const { return sinceReferenceDate + kUnixOffset; }
    bool operator==(const Date&) const = default;
};

// Base of every reference-counted platform object that can travel inside a Value
// (key references, certificates, access-control objects, views...).
class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;
    // The class name as the platform reports it (used in log lines).
    virtual std::string className() const { return "NSObject"; }
    // The "%@" text of the object. Must never contain secrets.
    virtual std::string description() const;
};
using ObjectRef = std::shared_ptr<Object>;

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;

// One dynamic value for JSON replies, dictionaries, user-defaults values and keychain queries.
// It keeps "absent" (no object: a missing key, a nil argument) apart from the JSON null.
class Value {
public:
    enum class Kind { Absent, Null, Bool, Int, Double, String, Data, Date, Array, Dictionary, Object };

    Value() = default;  // absent
    Value(std::nullptr_t) = delete;
    Value(bool b) : v_(b) {}
    Value(int i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned int i) : v_(static_cast<std::int64_t>(i)) {}
    Value(long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(unsigned long long i) : v_(static_cast<std::int64_t>(i)) {}
    Value(double d) : v_(d) {}
    Value(const char* s);
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(Bytes d) : v_(std::move(d)) {}
    Value(Date d) : v_(d) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Dictionary d) : v_(std::move(d)) {}
    Value(ObjectRef o);
    template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
    Value(std::shared_ptr<T> o) : Value(std::static_pointer_cast<Object>(std::move(o))) {}
    Value(std::initializer_list<std::pair<const std::string, Value>> dict) : v_(Dictionary(dict)) {}

    static Value null() { Value v; v.v_ = Null{}; return v; }
    static Value absent() { return Value(); }
    template <class T> static Value fromOptional(const std::optional<T>& o) { return o ? Value(*o) : Value(); }

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isAbsent() const { return kind() == Kind::Absent; }
    bool isNull() const { return kind() == Kind::Null; }
    // Absent or JSON null.
    bool isNil() const { return isAbsent() || isNull(); }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isInt() const { return kind() == Kind::Int; }
    bool isDouble() const { return kind() == Kind::Double; }
    // A number object: booleans, integers and floating point numbers.
    bool isNumber() const { return isBool() || isInt() || isDouble(); }
    bool isString() const { return kind() == Kind::String; }
    bool isData() const { return kind() == Kind::Data; }
    bool isDate() const { return kind() == Kind::Date; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isDictionary() const { return kind() == Kind::Dictionary; }
    bool isObject() const { return kind() == Kind::Object; }
    explicit operator bool() const = delete;

    // Exact accessors; they throw std::bad_variant_access on the wrong kind (internal use only).
    const std::string& string() const { return std::get<std::string>(v_); }
    const Bytes& data() const { return std::get<Bytes>(v_); }
    Date date() const { return std::get<Date>(v_); }
    const Array& array() const { return std::get<Array>(v_); }
    Array& array() { return std::get<Array>(v_); }
    const Dictionary& dictionary() const { return std::get<Dictionary>(v_); }
    Dictionary& dictionary() { return std::get<Dictionary>(v_); }
    const ObjectRef& object() const { return std::get<ObjectRef>(v_); }
    template <class T> std::shared_ptr<T> objectAs() const {
        return isObject() ? std::dynamic_pointer_cast<T>(object()) : nullptr;
    }

    // Safe accessors: the value when the kind matches, else absent.
    std::optional<std::string> stringValue() const;
    std::optional<Bytes> dataValue() const;

    // The platform's readings of a value, as numbers and texts read them:
    // boolValue: a number is true when not zero; a text is true when, after blanks, a sign and
    // leading zeros, it begins with Y, y, T, t or a digit 1-9; anything else is false.
    bool boolValue() const;
    // integerValue: a number's integer part; a text's leading decimal integer after blanks and a
    // sign (0 when none); 0 otherwise.
    std::int64_t integerValue() const;
    // doubleValue: a number's value; a text's leading floating-point number; 0 otherwise.
    double doubleValue() const;
    // The "%@" text: a text itself, numbers in decimal (booleans as 1 and 0), "(null)" for absent,
    // "<null>" for JSON null, data as "{length = N, bytes = 0x...}", containers in the platform's
    // description style, objects through Object::description().
    std::string description() const;

    // Dictionary helpers. get() gives absent for a missing key or a non-dictionary value.
    const Value& get(const std::string& key) const;
    bool contains(const std::string& key) const;
    // Sets a member (absent removes it); turns an absent value into a dictionary first.
    void set(const std::string& key, Value v);
    void remove(const std::string& key);
    // Array helpers.
    std::size_t size() const;  // members or elements; 0 for other kinds
    const Value& at(std::size_t i) const;  // absent when out of range or not an array
    void append(Value v);      // turns an absent value into an array first

    bool operator==(const Value& other) const;

private:
    struct Null { bool operator==(const Null&) const = default; };
    struct AbsentTag { bool operator==(const AbsentTag&) const = default; };
    std::variant<AbsentTag, Null, bool, std::int64_t, double, std::string, Bytes, Date, Array, Dictionary, ObjectRef> v_;
};

// Reads the leading decimal integer of a text the way the platform's integerValue does.
std::int64_t leadingInteger(std::string_view text);
// Reads a text as the platform's boolValue does.
bool textBoolValue(std::string_view text);

}  // namespace platform::foundation
