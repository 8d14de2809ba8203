#pragma once
// Dynamically typed value of property lists and word tables: none, int, float, double,
// bool, string, vector or map.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv {

class Value;
using ValueVector = std::vector<Value>;
using ValueMap = std::unordered_map<std::string, Value>;

class Value {
public:
    enum class Type { NONE, INTEGER, FLOAT, DOUBLE, BOOLEAN, STRING, VECTOR, MAP };

    static const Value Null;

    Value() = default;
    explicit Value(int v);
    explicit Value(float v);
    explicit Value(double v);
    explicit Value(bool v);
    explicit Value(const char* v);
    explicit Value(const std::string& v);
    explicit Value(std::string&& v);
    explicit Value(const ValueVector& v);
    explicit Value(ValueVector&& v);
    explicit Value(const ValueMap& v);
    explicit Value(ValueMap&& v);

    Value(const Value& o);
    Value(Value&& o) noexcept;
    Value& operator=(const Value& o);
    Value& operator=(Value&& o) noexcept;
    ~Value();

    bool operator==(const Value& o) const;
    bool operator!=(const Value& o) const { return !(*this == o); }

    Type getType() const { return _type; }
    bool isNull() const { return _type == Type::NONE; }

    // Conversions between the scalar kinds follow the usual text rules: numbers from
    // text as strtod/strtol would read them (0 when unreadable), bool from text is false
    // for "", "0" and "false"; a non-finite or out-of-range number converts to int as 0
    // or the nearest int limit. Vectors and maps convert to 0, false or "".
    int asInt() const;
    float asFloat() const;
    double asDouble() const;
    bool asBool() const;
    std::string asString() const;

    // The held vector or map. A const value of another type yields an empty one; the
    // non-const forms first turn a value of another type into an empty vector or map.
    ValueVector& asValueVector();
    const ValueVector& asValueVector() const;
    ValueMap& asValueMap();
    const ValueMap& asValueMap() const;

    void clear();

private:
    Type _type = Type::NONE;
    union {
        int i;
        float f;
        double d;
        bool b;
    } _num{};
    std::string _str;
    std::unique_ptr<ValueVector> _vec;
    std::unique_ptr<ValueMap> _map;
};

}  // namespace qv
