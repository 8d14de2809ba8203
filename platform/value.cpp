/*
 * Implements Value, a tagged value whose _type picks which member is live: a number in the union,
 * a string, or a heap-owned vector or map. The code relies on one rule: _vec is non-null when
 * _type is VECTOR, and _map is non-null when it is MAP. operator== and the const accessors depend
 * on that rule. Moves leave the source NONE, so it never claims a container it gave away.
 * Conversions read the scalar kinds into each other and give 0, false or an empty string for the
 * rest.
 */
#include "platform/value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace qv {

// Default-constructed, so of type NONE; a shared null that can be returned by reference.
const Value Value::Null;

namespace {
// Truncates toward zero within int range: 3.9 gives 3 and -3.9 gives -3. NaN gives 0, and 1e10 or
// +infinity clamp to INT_MAX. The limits are checked first because casting an out-of-range double
// to int is undefined.
int doubleToInt(double d) {
    if (std::isnan(d)) return 0;
    if (d >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (d <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(d);
}

double textToDouble(const std::string& s) {
    // strtod is locale dependent, but the process keeps LC_NUMERIC at "C".
    return std::strtod(s.c_str(), nullptr);
}

template <typename T>
std::string shortest(T v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}
}  // namespace

Value::Value(int v) : _type(Type::INTEGER) { _num.i = v; }
Value::Value(float v) : _type(Type::FLOAT) { _num.f = v; }
Value::Value(double v) : _type(Type::DOUBLE) { _num.d = v; }
Value::Value(bool v) : _type(Type::BOOLEAN) { _num.b = v; }
Value::Value(const char* v) : _type(Type::STRING), _str(v ? v : "") {}
Value::Value(const std::string& v) : _type(Type::STRING), _str(v) {}
Value::Value(std::string&& v) : _type(Type::STRING), _str(std::move(v)) {}
Value::Value(const ValueVector& v) : _type(Type::VECTOR), _vec(std::make_unique<ValueVector>(v)) {}
Value::Value(ValueVector&& v) : _type(Type::VECTOR), _vec(std::make_unique<ValueVector>(std::move(v))) {}
Value::Value(const ValueMap& v) : _type(Type::MAP), _map(std::make_unique<ValueMap>(v)) {}
Value::Value(ValueMap&& v) : _type(Type::MAP), _map(std::make_unique<ValueMap>(std::move(v))) {}

// Containers are deep-copied, so the copy never shares a vector or map with the source.
Value::Value(const Value& o) : _type(o._type), _num(o._num), _str(o._str) {
    if (o._vec) _vec = std::make_unique<ValueVector>(*o._vec);
    if (o._map) _map = std::make_unique<ValueMap>(*o._map);
}

Value::Value(Value&& o) noexcept
    : _type(o._type), _num(o._num), _str(std::move(o._str)), _vec(std::move(o._vec)), _map(std::move(o._map)) {
    o._type = Type::NONE;
}

// The full copy is built before *this is touched, so an exception while copying leaves this value
// unchanged.
Value& Value::operator=(const Value& o) {
    if (this != &o) {
        Value copy(o);
        *this = std::move(copy);
    }
    return *this;
}

// Takes the source's containers and marks it NONE; the source keeps its old number bits, which the
// conversions ignore under NONE.
Value& Value::operator=(Value&& o) noexcept {
    if (this != &o) {
        _type = o._type;
        _num = o._num;
        _str = std::move(o._str);
        _vec = std::move(o._vec);
        _map = std::move(o._map);
        o._type = Type::NONE;
    }
    return *this;
}

Value::~Value() = default;

// Resets every member, so a later accessor cannot see leftovers from the previous type.
void Value::clear() {
    _type = Type::NONE;
    _num = {};
    _str.clear();
    _vec.reset();
    _map.reset();
}

// Values of different types are never equal, so Value(1) differs from Value(1.0) and from
// Value(true).
bool Value::operator==(const Value& o) const {
    if (_type != o._type) return false;
    switch (_type) {
        case Type::NONE: return true;
        case Type::INTEGER: return _num.i == o._num.i;
        case Type::FLOAT: return _num.f == o._num.f;
        case Type::DOUBLE: return _num.d == o._num.d;
        case Type::BOOLEAN: return _num.b == o._num.b;
        case Type::STRING: return _str == o._str;
        case Type::VECTOR: return *_vec == *o._vec;
        case Type::MAP: return *_map == *o._map;
    }
    return false;
}

int Value::asInt() const {
    switch (_type) {
        case Type::INTEGER: return _num.i;
        case Type::FLOAT: return doubleToInt(_num.f);
        case Type::DOUBLE: return doubleToInt(_num.d);
        case Type::BOOLEAN: return _num.b ? 1 : 0;
        case Type::STRING: {
            // strtoll reads a leading base-10 integer and stops at the first other character:
            // "42abc" gives 42, "3.7" gives 3 and "abc" gives 0. "99999999999" is clamped to
            // INT_MAX.
            const long long v = std::strtoll(_str.c_str(), nullptr, 10);
            if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
            if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
            return static_cast<int>(v);
        }
        default: return 0;
    }
}

double Value::asDouble() const {
    switch (_type) {
        case Type::INTEGER: return _num.i;
        case Type::FLOAT: return _num.f;
        case Type::DOUBLE: return _num.d;
        case Type::BOOLEAN: return _num.b ? 1.0 : 0.0;
        case Type::STRING: return textToDouble(_str);
        default: return 0.0;
    }
}

float Value::asFloat() const {
    if (_type == Type::FLOAT) return _num.f;
    // Text is read straight as float so it is rounded once, not first to double and then to float.
    if (_type == Type::STRING) return std::strtof(_str.c_str(), nullptr);
    return static_cast<float>(asDouble());
}

bool Value::asBool() const {
    switch (_type) {
        case Type::INTEGER: return _num.i != 0;
        case Type::FLOAT: return _num.f != 0.0f;
        case Type::DOUBLE: return _num.d != 0.0;
        case Type::BOOLEAN: return _num.b;
        // Only these three spellings are false; "no", "0.0" and " 0" are true.
        case Type::STRING: return !(_str.empty() || _str == "0" || _str == "false");
        default: return false;
    }
}

std::string Value::asString() const {
    switch (_type) {
        case Type::INTEGER: return std::to_string(_num.i);
        case Type::FLOAT: return shortest(_num.f);
        case Type::DOUBLE: return shortest(_num.d);
        case Type::BOOLEAN: return _num.b ? "true" : "false";
        case Type::STRING: return _str;
        default: return {};
    }
}

ValueVector& Value::asValueVector() {
    // Any previous content is dropped: a STRING "abc" becomes an empty vector and its string is
    // cleared.
    if (_type != Type::VECTOR) {
        clear();
        _type = Type::VECTOR;
        _vec = std::make_unique<ValueVector>();
    }
    return *_vec;
}

const ValueVector& Value::asValueVector() const {
    // One shared empty vector for every value of another type; it is const, so callers cannot fill
    // it.
    static const ValueVector empty;
    return _type == Type::VECTOR ? *_vec : empty;
}

ValueMap& Value::asValueMap() {
    if (_type != Type::MAP) {
        clear();
        _type = Type::MAP;
        _map = std::make_unique<ValueMap>();
    }
    return *_map;
}

const ValueMap& Value::asValueMap() const {
    static const ValueMap empty;
    return _type == Type::MAP ? *_map : empty;
}

}  // namespace qv
