#pragma once
// The one rule by which every number field of the program reads what a person typed.
//
// A number is written plainly: blanks around it, an optional sign, digits with at most one
// decimal point, and nothing else. Whatever else was typed is no number, and the field's
// owner refuses it with a sentence and keeps the value before: "12,5" is not read as 125
// or as 12 (a comma is a decimal mark in one language and a thousands mark in another, so
// either reading is a guess), "2e2" not as 200 or as 22. The value checked against a range
// and the value used are then the one the person sees.

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace qv {

// The number a person typed (or a stored text of one), by the rule above; NaN for anything
// else ("2e2", "0x9", "inf", "1,5", "1.2.3", an empty text).
inline double typedNumber(std::string_view text) {
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int digits = 0, points = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') ++digits;
        else if (c == '.') ++points;
        else return kNone;
    }
    if (digits == 0 || points > 1) return kNone;
    double v = 0.0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return kNone;
    return negative ? -v : v;
}
}  // namespace qv
