// The print checker of the slicing tests (testkit/print_check) must itself catch a bad
// print: G-code written by hand over bodies whose material is known, a good print that
// passes and prints with one fault each that must be found.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/print_check.h"

namespace qv {
namespace {

using testkit::PrintCheck;
using testkit::PrintCheckOptions;
using testkit::TriangleSoup;

constexpr double kWidth = 0.4, kLayer = 0.2;
const double kFilamentArea = M_PI * 1.75 * 1.75 / 4.0;

// A prism over the square ring between two axis-aligned squares centred on the origin
// (half sides outer > inner; inner 0 for a full square box), from z0 to z1, outward faces.
TriangleSoup squarePrism(double outer, double inner, double z0, double z1) {
    TriangleSoup s;
    const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};  // counter-clockwise
    auto add = [&](double x, double y, double z) {
        s.positions.emplace_back(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
        return static_cast<int>(s.positions.size()) - 1;
    };
    int ob[4], ot[4], ib[4], it[4];
    for (int k = 0; k < 4; ++k) {
        ob[k] = add(corners[k][0] * outer, corners[k][1] * outer, z0);
        ot[k] = add(corners[k][0] * outer, corners[k][1] * outer, z1);
    }
    for (int k = 0; k < 4; ++k) {
        const int n = (k + 1) % 4;
        s.triangles.push_back({ob[k], ob[n], ot[n]});
        s.triangles.push_back({ob[k], ot[n], ot[k]});
    }
    if (inner <= 0) {
        s.triangles.push_back({ot[0], ot[1], ot[2]});
        s.triangles.push_back({ot[0], ot[2], ot[3]});
        s.triangles.push_back({ob[0], ob[2], ob[1]});
        s.triangles.push_back({ob[0], ob[3], ob[2]});
        return s;
    }
    for (int k = 0; k < 4; ++k) {
        ib[k] = add(corners[k][0] * inner, corners[k][1] * inner, z0);
        it[k] = add(corners[k][0] * inner, corners[k][1] * inner, z1);
    }
    for (int k = 0; k < 4; ++k) {
        const int n = (k + 1) % 4;
        s.triangles.push_back({ib[n], ib[k], it[k]});
        s.triangles.push_back({ib[n], it[k], it[n]});
        s.triangles.push_back({ot[k], ot[n], it[n]});
        s.triangles.push_back({ot[k], it[n], it[k]});
        s.triangles.push_back({ob[n], ob[k], ib[k]});
        s.triangles.push_back({ob[n], ib[k], ib[n]});
    }
    return s;
}

ClipperLib::Path squarePath(double half, bool hole = false) {
    const auto u = static_cast<ClipperLib::cInt>(half * 1000.0);
    ClipperLib::Path p{{-u, -u}, {u, -u}, {u, u}, {-u, u}};
    if (hole) std::reverse(p.begin(), p.end());
    return p;
}

// G-code in the system's dialect: one ";layer:" block per layer, absolute E.
class Gcode {
public:
    void layer(double top) {
        out_ << ";layer:" << kLayer << "\n";
        z_ = top;
    }
    // One line of the given width (its plastic: length x width x layer).
    void line(double x0, double y0, double x1, double y1, double width = kWidth) {
        const double filament = std::hypot(x1 - x0, y1 - y0) * width * kLayer / kFilamentArea;
        e_ += filament;
        char text[160];
        std::snprintf(text, sizeof text, "G0 X%.3f Y%.3f Z%.3f\nG1 X%.3f Y%.3f E%.5f\n", x0 + dx_, y0, z_, x1 + dx_, y1,
                      e_);
        out_ << text;
    }
    // Rows kWidth apart over the square of half side `outer`, leaving out the square of
    // half side `inner` (0: none): the plastic of the region, lines kept inside it.
    void fill(double outer, double inner) {
        for (double y = -outer + kWidth / 2; y < outer; y += kWidth) {
            const double a = -outer + kWidth / 2, b = outer - kWidth / 2;
            if (inner > 0 && std::fabs(y) < inner) {
                line(a, y, -inner - kWidth / 2, y);
                line(inner + kWidth / 2, y, b, y);
            } else {
                line(a, y, b, y);
            }
        }
    }
    // The loop `distance` outside the square of half side `half`: its sides and, at its
    // corners, quarter circles (as a brim drawn around the square runs).
    void loopAround(double half, double distance) {
        std::vector<std::pair<double, double>> points;
        const double corners[4][2] = {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
        for (int k = 0; k < 4; ++k) {
            const double start = (k * 90.0 - 90.0) * M_PI / 180.0;
            for (int step = 0; step <= 6; ++step) {
                const double a = start + step * (M_PI / 2.0) / 6.0;
                points.push_back({corners[k][0] * half + distance * std::cos(a), corners[k][1] * half + distance * std::sin(a)});
            }
        }
        for (std::size_t i = 0; i < points.size(); ++i) {
            const auto& a = points[i];
            const auto& b = points[(i + 1) % points.size()];
            line(a.first, a.second, b.first, b.second);
        }
    }
    // A closed square loop of half side `half`.
    void loop(double half) {
        line(-half, -half, half, -half);
        line(half, -half, half, half);
        line(half, half, -half, half);
        line(-half, half, -half, -half);
    }
    // A change of colour's purge: a square loop of half side `half` round (x, y), laid `lift`
    // above the layer, then back down.
    void purge(double x, double y, double half, double lift) {
        z_ += lift;
        line(x - half, y - half, x + half, y - half);
        line(x + half, y - half, x + half, y + half);
        line(x + half, y + half, x - half, y + half);
        line(x - half, y + half, x - half, y - half);
        z_ -= lift;
    }
    // A travel from the head's place out to (x, y) and back, at height z (lines after it
    // start with a move at their layer's height).
    void travel(double x0, double y0, double x, double y, double z) {
        char text[160];
        std::snprintf(text, sizeof text, "G0 X%.3f Y%.3f\nG0 Z%.3f\nG0 X%.3f Y%.3f\nG0 X%.3f Y%.3f\n", x0 + dx_, y0, z,
                      x + dx_, y, x0 + dx_, y0);
        out_ << text;
    }
    // Up to z, then over to (x, y): from one body to the next.
    void hop(double x, double y, double z) {
        char text[120];
        std::snprintf(text, sizeof text, "G0 Z%.3f\nG0 X%.3f Y%.3f\n", z, x, y);
        out_ << text;
    }
    // Lines after this lie dx to the right.
    void shift(double dx) { dx_ = dx; }
    std::string text() const { return out_.str(); }

private:
    std::ostringstream out_;
    double z_ = 0.0, e_ = 0.0, dx_ = 0.0;
};

PrintCheck check(const std::string& gcode, const TriangleSoup& body, const std::vector<ClipperLib::Paths>& brim = {}) {
    PrintCheckOptions o;
    o.pathWidth = kWidth;
    o.brimOutlines = brim;
    return testkit::checkPrintAgainstBodies(testkit::readPrintedLayers(gcode), {body}, o);
}

bool allWithin(const PrintCheck& c, double low, double high) {
    return std::all_of(c.layers.begin(), c.layers.end(),
                       [&](const testkit::LayerCheck& l) { return l.ratio >= low && l.ratio <= high; });
}

// A 20 x 20 x 2 mm box, and a ring of the same outside with a 10 x 10 mm hole.
const TriangleSoup kBox = squarePrism(10, 0, 0, 2);
const TriangleSoup kRing = squarePrism(10, 5, 0, 2);

// Ten layers of the region, with `extra` adding to the layer of the given number.
std::string print(double inner, int faultLayer = -1, const std::function<void(Gcode&)>& fault = {}) {
    Gcode g;
    for (int k = 0; k < 10; ++k) {
        g.layer(kLayer * (k + 1));
        g.fill(10, inner);
        if (k == faultLayer && fault) fault(g);
    }
    return g.text();
}

TEST(PrintCheck, AGoodPrintPasses) {
    for (const auto& [name, body, inner] : {std::tuple{"box", &kBox, 0.0}, std::tuple{"ring", &kRing, 5.0}}) {
        const PrintCheck c = check(print(inner), *body);
        ASSERT_TRUE(c.error.empty()) << name << ": " << c.error;
        ASSERT_EQ(c.layers.size(), 10u) << name;
        EXPECT_EQ(c.outside, 0u) << name << "\n" << c.describe(0.9, 1.1);
        EXPECT_TRUE(allWithin(c, 0.9, 1.1)) << name << "\n" << c.describe(0.9, 1.1);
    }
}

TEST(PrintCheck, StrayPlasticIsCaught) {
    struct Case {
        const char* name;
        const TriangleSoup* body;
        double inner;  // the good print's hole
        int layer;
        std::function<void(Gcode&)> fault;
        double worstAtLeast;  // mm from the material
    };
    const Case cases[] = {
        {"a line 15 mm outside the box", &kBox, 0.0, 4, [](Gcode& g) { g.line(25, -5, 25, 5, 0.05); }, 14.9},
        {"plastic across the ring's hole", &kRing, 5.0, 6, [](Gcode& g) { g.line(-4, 0, 4, 0, 0.05); }, 4.9},
        {"the first layer across the ring's hole", &kRing, 5.0, 0, [](Gcode& g) { g.line(0, -4, 0, 4, 0.05); }, 4.9},
    };
    for (const Case& k : cases) {
        const PrintCheck c = check(print(k.inner, k.layer, k.fault), *k.body);
        ASSERT_TRUE(c.error.empty()) << k.name << ": " << c.error;
        ASSERT_EQ(c.layers.size(), 10u) << k.name;
        EXPECT_GT(c.outside, 0u) << k.name;
        EXPECT_GT(c.layers[static_cast<std::size_t>(k.layer)].outside, 0u) << k.name;
        EXPECT_GE(c.layers[static_cast<std::size_t>(k.layer)].worstOutside, k.worstAtLeast) << k.name;
        EXPECT_NE(c.describe(0.9, 1.35).find("points outside"), std::string::npos) << k.name;
        // Only that layer.
        for (std::size_t l = 0; l < c.layers.size(); ++l)
            if (l != static_cast<std::size_t>(k.layer)) {
                EXPECT_EQ(c.layers[l].outside, 0u) << k.name << " layer " << l;
            }
    }
}

TEST(PrintCheck, PlasticWhereTheBodyHasNoneFailsItsLayer) {
    // Two layers above the 2 mm box: however little plastic, no ratio makes them good.
    Gcode g;
    for (int k = 0; k < 12; ++k) {
        g.layer(kLayer * (k + 1));
        if (k < 10) g.fill(10, 0);
        else g.line(-1, 0, 1, 0, 0.01);
    }
    const PrintCheck c = check(g.text(), kBox);
    ASSERT_TRUE(c.error.empty()) << c.error;
    ASSERT_EQ(c.layers.size(), 12u);
    for (std::size_t l = 10; l < 12; ++l) {
        EXPECT_EQ(c.layers[l].area, 0.0);
        EXPECT_GT(c.layers[l].ratio, 1.35) << "layer " << l;
        EXPECT_GT(c.layers[l].outside, 0u) << "layer " << l;
    }
    EXPECT_FALSE(allWithin(c, 0.5, 2.0));
}

TEST(PrintCheck, TheBrimMayLieOutsideTheOutlineAndInItsCountersButNeverInTheHollow) {
    // The ring with its first layer's brim 2 mm outside: allowed where the outline says so.
    const ClipperLib::Paths square{squarePath(10)};
    const ClipperLib::Paths withCounter{squarePath(10), squarePath(5, true)};
    auto firstLayerBrim = [](Gcode& g, bool inTheHole, bool chord) {
        g.loopAround(10, 2);
        if (inTheHole) g.loop(3);
        // A loop drawn wrongly runs straight through the counter's middle.
        if (chord) g.line(0, -3, 0, 3, 0.03);
    };
    struct Case {
        const char* name;
        ClipperLib::Paths outline;
        bool inTheHole;
        bool good;
        bool chord = false;
    };
    const Case cases[] = {
        {"outside, outline given", square, false, true},
        {"outside, no outline given", {}, false, false},
        // The 10 mm square in the middle is the letter's counter: its brim is at home there.
        {"in the counter", withCounter, true, true},
        // The same square is the hollow when the outline covers it: a brim there is stray.
        {"in the hollow", square, true, false},
        // The counter is open space, but a brim keeps to its loop: no line through the middle.
        {"a chord through the counter", withCounter, true, false, true},
    };
    for (const Case& k : cases) {
        const std::vector<ClipperLib::Paths> outlines = k.outline.empty() ? std::vector<ClipperLib::Paths>{}
                                                                          : std::vector<ClipperLib::Paths>{k.outline};
        const PrintCheck c =
            check(print(5.0, 0, [&](Gcode& g) { firstLayerBrim(g, k.inTheHole, k.chord); }), kRing, outlines);
        ASSERT_TRUE(c.error.empty()) << k.name << ": " << c.error;
        ASSERT_FALSE(c.layers.empty());
        EXPECT_EQ(c.layers[0].outside == 0, k.good) << k.name << "\n" << c.describe(0.9, 1.35);
        if (k.good) {
            // The brim ring counts with the first layer's plastic.
            EXPECT_GT(c.layers[0].brimArea, 0.0) << k.name;
            EXPECT_GE(c.layers[0].ratio, 0.9) << k.name;
            EXPECT_LE(c.layers[0].ratio, 1.35) << k.name;
        }
    }
}

// A purge laid in the air above a layer (a change of colour's) is told apart from the
// layer's lines: it counts neither as plastic outside the body nor in the layer's share, and
// where it would fall on the body it is caught. A line only a little above its layer is the
// layer's own.
TEST(PrintCheck, APurgeInTheAirIsToldApartAndMustNotFallOnTheBody) {
    const struct {
        const char* name;
        double x, lift;
        std::size_t purges;
        bool onBody, outside;
    } cases[] = {
        {"beside the ring", 25.0, 5.0, 1, false, false},
        {"over the ring's wall", 7.5, 5.0, 1, true, false},
        {"half a millimetre up beside it", 25.0, 0.5, 0, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PrintCheck p = check(print(5.0, 4, [&](Gcode& g) { g.purge(c.x, 0.0, 1.0, c.lift); }), kRing);
        ASSERT_TRUE(p.error.empty()) << p.error;
        EXPECT_EQ(p.purges, c.purges);
        EXPECT_NEAR(p.purgeLength, c.purges * 8.0, 1e-6);
        EXPECT_EQ(p.purgeOnBodies > 0, c.onBody) << p.purgeOnBodies << " of " << p.purgePoints;
        EXPECT_EQ(p.outside > 0, c.outside) << p.describe(0.9, 1.1);
        if (!c.outside) {
            EXPECT_TRUE(allWithin(p, 0.9, 1.1)) << p.describe(0.9, 1.1);
            EXPECT_NEAR(p.layers[4].top, kLayer * 5, 1e-9) << "the layer's top, not the purge's";
        }
    }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TriangleSoup shifted(TriangleSoup s, double dx) {
    for (Vec3& p : s.positions) p.x += static_cast<float>(dx);
    return s;
}

// What stands on the bed: two boxes, 15 mm left and right of the middle, printed one after
// the other (the left one finished at 2 mm first) or layer by layer together. A move of the
// head lower than a body standing in its way goes through it; over it, beside it, or over
// the layer being printed it does not.
TEST(PrintCheck, AMoveThroughABodyStandingTallerIsCaught) {
    const TriangleSoup left = shifted(squarePrism(5, 0, 0, 2), -15), right = shifted(squarePrism(5, 0, 0, 2), 15);
    const struct {
        const char* name;
        bool oneAfterAnother;
        double toX, toY, z;  // the travel from the right box's middle, at its fourth layer
        bool through;
    } cases[] = {
        {"one after another, through the finished box", true, -25, 0, 0.8, true},
        {"one after another, over the finished box", true, -25, 0, 2.5, false},
        {"one after another, beside the finished box", true, 15, 25, 0.8, false},
        {"together, over the layer", false, -25, 0, 0.8, false},
        {"together, into the layer below", false, -25, 0, 0.5, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Gcode g;
        auto layerOf = [&](double dx, int k) {
            g.shift(dx);
            g.fill(5, 0);
            if (dx > 0 && k == 3) g.travel(0, 0, c.toX - dx, c.toY, c.z);
        };
        for (int k = 0; k < 10; ++k) {
            g.layer(kLayer * (k + 1));
            layerOf(-15, k);
            if (!c.oneAfterAnother) layerOf(15, k);
        }
        for (int k = 0; k < 10 && c.oneAfterAnother; ++k) {
            if (k == 0) g.hop(15, 0, 2.5);
            g.layer(kLayer * (k + 1));
            layerOf(15, k);
        }
        PrintCheckOptions o;
        o.pathWidth = kWidth;
        const PrintCheck p = testkit::checkPrintAgainstBodies(testkit::readPrintedLayers(g.text()), {left, right}, o);
        ASSERT_TRUE(p.error.empty()) << p.error;
        EXPECT_TRUE(allWithin(p, 0.9, 1.1)) << p.describe(0.9, 1.1);
        EXPECT_EQ(p.movesThroughBodies > 0, c.through) << p.throughBodies;
    }
}

}  // namespace
}  // namespace qv
