/*
 * Fills a default parameter block from the table's rows, writing each row's start value through
 * whichever member pointer that row sets.
 */
#include "builders/body_params.h"

#include "builders/body_param_table.h"

namespace qv {

BodyParams::BodyParams() {
    // Shares of the height use the table's first-start letter height, so the slope starts at 0.5 ×
    // 30 = 15 mm.
    constexpr float height = bodyParamRow("3DPARA_CHAR_H").start;
    for (const BodyParamRow& row : kBodyParamRows) {
        const float start = bodyParamStart(row, height);
        if (row.number) this->*row.number = start;
        if (row.choice) this->*row.choice = static_cast<std::int32_t>(start);
        if (row.flag) this->*row.flag = start != 0.0f ? 1 : 0;
    }
}

}  // namespace qv
