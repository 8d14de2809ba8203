#pragma once
// Small files that once held the import for seconds to minutes: the tests check that they
// finish, the import benchmark times them. Each is generated, a few KB at the sizes the
// tests use.

#include <cstdio>
#include <string>

#include "document/loaders/cdr_file_loader.h"

namespace qv::hostile {

// DXF text whose one entity repeats a count group: dxflib sets up a fresh array for each.
//   "LWPOLYLINE" 90 (vertex count), "SPLINE" 73 (control point count), "LEADER" 76.
inline std::string repeatedCountDxf(const std::string& entity, int code, int repeats) {
    std::string text = "0\nSECTION\n2\nENTITIES\n0\n" + entity + "\n8\n0\n";
    if (entity == "SPLINE") text += "70\n0\n71\n1\n72\n4\n";
    const std::string line = std::to_string(code) + "\n1000000\n";
    for (int i = 0; i < repeats; ++i) text += line;
    if (entity == "SPLINE") text += "74\n0\n40\n0\n40\n0\n40\n1\n40\n1\n";
    if (entity == "LEADER") text += "71\n1\n";
    text += "70\n1\n10\n0\n20\n0\n10\n10\n20\n0\n10\n5\n20\n8\n0\nENDSEC\n0\nEOF\n";
    return text;
}

// DXF text of n circles of radius one million: each is sampled by its length, and together
// they reach the loader's point budget within a few KB.
inline std::string hugeCirclesDxf(int n) {
    std::string text = "0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < n; ++i) text += "0\nCIRCLE\n8\n0\n10\n" + std::to_string(i) + "\n20\n0\n40\n1000000\n";
    return text + "0\nENDSEC\n0\nEOF\n";
}

// A CorelDRAW page of n paths of one cubic each, control points near +-60,000 page units,
// their boxes nested so that all of them form one letter group.
inline std::string nestedHugeCurvesPage(int n) {
    std::string body;
    char d[256];
    for (int k = 0; k < n; ++k) {
        const int s = 60000 - 150 * k;
        std::snprintf(d, sizeof d, "M %d %d C %d %d %d %d %d %d Z", -s, -s, s, -s - 40, s + 40, s, -s, s);
        body += "<svg:path d=\"" + std::string(d) + "\" style=\"fill-rule: evenodd; fill: #000000; \"/>\n";
    }
    return svgPageFileText({"<svg:svg version=\"1.1\" xmlns:svg=\"http://www.w3.org/2000/svg\" width=\"8.5000in\" "
                            "height=\"11.0000in\" viewBox=\"0 0 612 792\" >\n" +
                            body + "</svg:svg>\n"});
}

}  // namespace qv::hostile
