#pragma once
// File formats never depend on the user's locale: the program entry and the tests call
// this once, and nothing in the program sets LC_NUMERIC again.

namespace qv {

// Sets LC_NUMERIC to "C" for the whole process, so printf-style formatting and strtod
// always use '.' as the decimal point.
void pinNumericLocale();

}  // namespace qv
