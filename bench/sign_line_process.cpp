// The sign line as one process, from start to exit, for timing from outside: "QUORVEL SIGNS
// 2026" in DejaVu Sans Bold is outlined, scaled to 100 mm capitals the way the design
// screen's size control scales it, built as plain letter bodies (wall 1 mm, height 20 mm,
// 2 mm bottom board) and written as one binary STL. Startup and teardown count.
//
//   sign_line_process [out.stl]     exit 0 when every letter was built and written
#include <cstdio>
#include <string>

#include "builders/letter_build.h"
#include "document/binary_io.h"
#include "document/loaders/text_outliner.h"
#include "document/stl_writer.h"
#include "testkit/fixture_block.h"

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char* const kLine = "QUORVEL SIGNS 2026";

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "sign_line.stl";
    qv::TextOutliner outliner;
    qv::OutlineSet outlines;
    if (!outliner.buildTextOutlines({kFont, kLine, 288, 0}, outlines)) {
        std::fprintf(stderr, "sign_line_process: %s gives no outlines\n", kFont);
        return 2;
    }
    // The capital I stands on the baseline and reaches the cap height without overshoot.
    long long capHeight = 0;
    for (std::size_t g = 0; g < outlines.size(); ++g) {
        if (outliner.text()[outliner.groupLetters()[g]] != u'I') continue;
        long long lo = 1LL << 62, hi = -(1LL << 62);
        for (const qv::IntPath& p : outlines[g])
            for (const qv::IntPoint& q : p) {
                lo = std::min<long long>(lo, q.Y);
                hi = std::max<long long>(hi, q.Y);
            }
        capHeight = hi - lo;
        break;
    }
    if (capHeight <= 0) return 2;
    const float factor = 100000.0f / static_cast<float>(capHeight);

    qv::BodyParams params = qv::testkit::fixtureBlock();
    params.wallWidth = 1.0f;
    params.letterHeight = 20.0f;
    params.downMode = qv::kDownBoard;
    params.bottomBoardHeight = 2.0f;
    const qv::BuiltLetters built = qv::buildLetters(outlines, factor, params, qv::Color4B(0, 133, 210, 255));
    if (built.items.size() != outlines.size()) {
        std::fprintf(stderr, "sign_line_process: %zu of %zu letters built\n", built.items.size(), outlines.size());
        return 3;
    }
    qv::ByteWriter out;
    qv::writeStlBinary(built.items, out, 1.0f);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 4;
    const bool written = std::fwrite(out.data().data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && written ? 0 : 4;
}
