#pragma once
// The selected printer's values as the print screen uses them. The printer list of the
// cloud side fills it; without a selected printer the defaults below hold (a 600 x 600 x
// 100 bed, margins of 60 mm across and 50 mm deep between laid-out letters).

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

struct PrinterInfo {
    std::string name;
    std::string type;
    // The build volume as the printer list reports it ("600*600*100"); the bed is redrawn
    // when it changes, whatever the type.
    std::string measure;
    std::int32_t buildWidth = 600;
    std::int32_t buildDepth = 600;
    std::int32_t buildHeight = 100;
    std::int32_t marginX = 60;  // from the printer's "ExtruderWidth"
    std::int32_t marginY = 50;  // from the printer's "ExtruderLength"
    std::vector<std::string> materials;
};

}  // namespace qv
