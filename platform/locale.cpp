/*
 * A single setlocale call whose effect is process-wide, not per-thread.
 */
#include "platform/locale.h"

#include <clocale>

namespace qv {

void pinNumericLocale() { std::setlocale(LC_NUMERIC, "C"); }

}  // namespace qv
