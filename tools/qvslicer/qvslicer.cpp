#include "tools/qvslicer/qvslicer.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "geometry/body_mesh.h"
#include "geometry/polygon_ops.h"
#include "geometry/triangulate.h"
#include "geometry/units.h"
#include "platform/stl_loader.h"
#include "slicing/value_ranges.h"

extern char** environ;

namespace qv::qvslicer {

namespace {

// Layer-loop files larger than this are refused rather than read.
constexpr std::uintmax_t kMaxGpBytes = 512ull * 1024 * 1024;

std::string trim(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    const std::size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// A whole number text (blanks around it allowed) in the C locale, finite and within float
// range: "nan", "inf", "1e40" and "0.25mm" are not.
bool parseNumber(const char* begin, const char* end, float& out) {
    while (begin < end && (*begin == ' ' || *begin == '\t' || *begin == '\r' || *begin == '\n')) ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' || end[-1] == '\n')) --end;
    if (begin < end && *begin == '+') ++begin;
    if (begin == end) return false;
    double v = 0.0;
    const auto r = std::from_chars(begin, end, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v) || std::fabs(v) > 3.4e38) return false;
    out = static_cast<float>(v);
    return true;
}

bool parseFloat(const std::string& text, float& out) { return parseNumber(text.data(), text.data() + text.size(), out); }

bool parseInt(const std::string& text, int& out) {
    float f = 0.0f;
    if (!parseFloat(text, f) || f != std::floor(f) || std::fabs(f) > 1e9f) return false;
    out = static_cast<int>(f);
    return true;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return out;
}

std::string num(double v) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << v;
    return s.str();
}

}  // namespace

bool parseModelArgument(const std::string& text, ModelArg& m, std::string& error) {
    bool haveFile = false;
    for (const std::string& field : split(text, '*')) {
        if (field.empty()) continue;
        const std::size_t colon = field.find(':');
        if (colon == std::string::npos) {
            error = "model field without a value: " + field;
            return false;
        }
        const std::string name = field.substr(0, colon);
        const std::string value = field.substr(colon + 1);
        bool ok = true;
        if (name == "file") {
            m.file = value;
            haveFile = !value.empty();
        } else if (name == "format") {
            m.format = value;
            ok = value == "gp" || value == "stl";
        } else if (name == "extruder") {
            ok = parseInt(value, m.extruder);
        } else if (name == "type") {
            ok = value == "model";
        } else if (name == "sequence") {
            ok = parseInt(value, m.sequence);
        } else if (name == "preExtrudeLen0") {
            ok = parseFloat(value, m.preExtrudeLen0);
        } else if (name == "preExtrudeLen1") {
            ok = parseFloat(value, m.preExtrudeLen1);
        } else if (name == "decShellZ") {
            ok = parseFloat(value, m.decShellZ);
        } else if (name == "zExtruders" || name == "holePoints") {
            for (const std::string& entry : split(value, ';')) {
                if (entry.empty()) continue;
                const std::vector<std::string> parts = split(entry, ',');
                if (parts.size() != 2) {
                    ok = false;
                    break;
                }
                if (name == "zExtruders") {
                    ZExtruder z;
                    ok = parseFloat(parts[0], z.z) && parseInt(parts[1], z.extruder);
                    m.zExtruders.push_back(z);
                } else {
                    Vec2 p;
                    ok = parseFloat(parts[0], p.x) && parseFloat(parts[1], p.y);
                    m.holePoints.push_back(p);
                }
                if (!ok) break;
            }
        } else if (name == "brimLoops") {
            m.brimLoops = value;
            ok = !value.empty();
        } else if (name == "brimExtruder") {
            ok = parseInt(value, m.brimExtruder);
            m.brim = ok;
        } else {
            error = "unknown model field: " + name;
            return false;
        }
        if (!ok) {
            error = "malformed model field: " + field;
            return false;
        }
    }
    if (!haveFile) {
        error = "model argument without a file";
        return false;
    }
    if (m.format.empty()) m.format = m.file.size() > 3 && m.file.compare(m.file.size() - 3, 3, ".gp") == 0 ? "gp" : "stl";
    return true;
}

bool parseArguments(const std::vector<std::string>& args, Arguments& out, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.empty()) continue;
        if (i + 1 >= args.size()) {
            error = "missing value after " + a;
            return false;
        }
        const std::string& v = args[++i];
        if (a == "-G") {
            out.gcodePath = v;
        } else if (a == "--config") {
            out.configPath = v;
        } else if (a == "--maxsize") {
            const std::vector<std::string> p = split(v, 'x');
            if (p.size() != 3 || !parseInt(p[0], out.maxX) || !parseInt(p[1], out.maxY) || !parseInt(p[2], out.maxZ) ||
                out.maxX <= 0 || out.maxY <= 0 || out.maxZ <= 0) {
                error = "malformed --maxsize " + v;
                return false;
            }
        } else if (a == "--model") {
            ModelArg m;
            if (!parseModelArgument(v, m, error)) return false;
            out.models.push_back(std::move(m));
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    if (out.gcodePath.empty() || out.configPath.empty()) {
        error = "-G and --config are required";
        return false;
    }
    if (out.maxX == 0) {
        error = "--maxsize is required";
        return false;
    }
    return true;
}

bool readConfig(const std::string& path, Config& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the configuration " + path;
        return false;
    }
    std::string line, section;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        const std::size_t eq = line.find(" = ");
        if (eq == std::string::npos) {
            error = "malformed configuration line: " + line;
            return false;
        }
        out[section + "." + line.substr(0, eq)] = line.substr(eq + 3);
    }
    return true;
}

const IntPaths& GpLayer::paths() const {
    static const IntPaths none;
    return loops ? loops->paths : none;
}

const std::vector<int>& GpLayer::flags() const {
    static const std::vector<int> none;
    return loops ? loops->flags : none;
}

bool readGpFile(const std::string& path, std::vector<GpLayer>& layers, std::string& error) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxGpBytes) {
        error = ec ? "cannot read the layer file " + path : "layer file too large: " + path;
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the layer file " + path;
        return false;
    }
    std::string line;
    int expectedLayers = -1;
    int loopsLeft = 0;
    // The loops of the layer being read; handed to it once the layer is complete.
    std::shared_ptr<GpLoops> filling;
    auto fail = [&](const std::string& why) {
        error = path + ": " + why;
        return false;
    };
    auto closeLayer = [&] {
        if (filling && !layers.empty()) layers.back().loops = std::move(filling);
        filling.reset();
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line.rfind("version:", 0) == 0) continue;
        if (line.rfind("layerNum:", 0) == 0) {
            if (!parseInt(line.substr(9), expectedLayers) || expectedLayers < 0 ||
                static_cast<std::uintmax_t>(expectedLayers) > size)
                return fail("bad layer count");
            layers.reserve(static_cast<std::size_t>(expectedLayers));
            continue;
        }
        if (line.rfind("layer:", 0) == 0) {
            if (loopsLeft != 0) return fail("fewer loops than announced");
            closeLayer();
            GpLayer layer;
            int useLast = 0;
            int count = 0;
            bool haveZ = false;
            for (const std::string& f : split(line, ',')) {
                const std::size_t c = f.find(':');
                if (c == std::string::npos) return fail("bad layer line");
                const std::string k = f.substr(0, c), v = f.substr(c + 1);
                if (k == "z") haveZ = parseFloat(v, layer.z);
                else if (k == "loopNum" && !parseInt(v, count)) return fail("bad loop count");
                else if (k == "useLastLayer" && !parseInt(v, useLast)) return fail("bad layer flag");
            }
            if (!haveZ || count < 0 || static_cast<std::uintmax_t>(count) > size) return fail("bad layer line");
            // The engine slices between layer tops: a top that does not rise has no layer
            // under it, and the engine would stop with a message of its own about spacing.
            const std::string which = "layer " + std::to_string(layers.size());
            if (layer.z <= 0.0f) return fail(which + " lies at z " + num(layer.z) + ", not above the bed");
            if (!layers.empty() && layer.z <= layers.back().z)
                return fail(which + " lies at z " + num(layer.z) + ", not above the layer before it (z " +
                            num(layers.back().z) + ")");
            if (useLast != 0) {
                // Shared, not copied: a long run of repeated layers costs one pointer each.
                if (!layers.empty()) layer.loops = layers.back().loops;
                loopsLeft = 0;
            } else {
                filling = std::make_shared<GpLoops>();
                loopsLeft = count;
            }
            layers.push_back(std::move(layer));
            continue;
        }
        if (line.rfind("loopFlag:", 0) == 0) {
            if (layers.empty()) return fail("loop before the first layer");
            if (!filling) return fail("loop in a layer that repeats the layer before it");
            const std::size_t p = line.find(",loopPnts:");
            int flag = 0;
            if (p == std::string::npos || !parseInt(line.substr(9, p - 9), flag)) return fail("bad loop line");
            IntPath points;
            // "x,y;" per point, read in place: a loop holds thousands of them.
            const char* at = line.data() + p + 10;
            const char* const end = line.data() + line.size();
            while (at < end) {
                const char* semi = static_cast<const char*>(std::memchr(at, ';', static_cast<std::size_t>(end - at)));
                if (!semi) semi = end;
                if (semi > at) {
                    const char* comma = static_cast<const char*>(std::memchr(at, ',', static_cast<std::size_t>(semi - at)));
                    Vec2 v;
                    if (!comma || !parseNumber(at, comma, v.x) || !parseNumber(comma + 1, semi, v.y)) return fail("bad point");
                    points.emplace_back(mmToPathUnits(v.x), mmToPathUnits(v.y));
                }
                at = semi + 1;
            }
            if (points.size() > 1 && points.front() == points.back()) points.pop_back();
            // Loops without a point count but carry nothing.
            if (loopsLeft > 0) --loopsLeft;
            if (points.size() >= 3) {
                filling->paths.push_back(std::move(points));
                filling->flags.push_back(flag);
            }
            continue;
        }
        return fail("unexpected line");
    }
    closeLayer();
    if (expectedLayers >= 0 && static_cast<int>(layers.size()) != expectedLayers) return fail("layer count mismatch");
    // A first layer that repeats a layer before it repeats nothing.
    for (GpLayer& l : layers)
        if (!l.loops) l.loops = std::make_shared<const GpLoops>();
    return true;
}

std::vector<bool> brimLoopsOfFirstLayer(const GpLoops& layer) {
    const std::size_t n = layer.paths.size();
    std::vector<bool> brim(n, false);
    std::vector<double> area(n);
    for (std::size_t i = 0; i < n; ++i) area[i] = ClipperLibX::Area(layer.paths[i]);
    // The immediate parent of each loop: the smallest loop that holds its first point.
    std::vector<int> parent(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        double best = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            if (i == j || std::fabs(area[j]) <= std::fabs(area[i])) continue;
            if (ClipperLibX::PointInPolygon(layer.paths[i].front(), layer.paths[j]) == 0) continue;
            if (parent[i] < 0 || std::fabs(area[j]) < best) {
                parent[i] = static_cast<int>(j);
                best = std::fabs(area[j]);
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (parent[i] < 0) continue;
        const bool same = (area[i] > 0) == (area[static_cast<std::size_t>(parent[i])] > 0);
        if (!same) continue;
        // Outer loops: the brim surrounds the outline; holes: the brim lies inside the hole.
        if (area[i] > 0) brim[static_cast<std::size_t>(parent[i])] = true;
        else brim[i] = true;
    }
    return brim;
}

std::uint64_t loopKey(const IntPath& path) {
    // Order-free: the sum of the corners' mixed hashes, with the corner count.
    std::uint64_t sum = 0;
    for (const IntPoint& p : path) {
        std::uint64_t h = static_cast<std::uint64_t>(p.X) * 0x9E3779B97F4A7C15ull ^
                          (static_cast<std::uint64_t>(p.Y) + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
        h ^= h >> 29;
        sum += h;
    }
    return sum * 31 + path.size();
}

std::vector<int> nestingDepths(const IntPaths& paths) {
    std::vector<int> depth(paths.size(), 0);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (paths[i].empty()) continue;
        for (std::size_t j = 0; j < paths.size(); ++j)
            if (i != j && ClipperLibX::PointInPolygon(paths[i].front(), paths[j]) == 1) ++depth[i];
    }
    return depth;
}

namespace {

// A ring record's inner loop lies half a path width short of the wall's inner face (the
// builders move it so that the last line's centre runs on that face). The ring region is
// grown by that half width on its hollow side only: outward, and then kept within the
// letter, whose outline and counters are told from the hollow by their nesting.
IntPaths ringsToTheirFaces(const IntPaths& rings, const LoopRules& rules) {
    if (rings.empty() || !(rules.pathWidth > 0.0f)) return rings;
    const std::vector<int> depth = nestingDepths(rings);
    IntPaths letter;
    bool hollow = false;
    for (std::size_t i = 0; i < rings.size(); ++i) {
        const bool outline =
            outlineDepth(depth[i]) || (rules.outlineLoops && rules.outlineLoops->count(loopKey(rings[i])) != 0);
        if (outline) letter.push_back(rings[i]);
        else hollow = true;
    }
    if (!hollow) return rings;
    IntPaths grown = intersectPaths(offsetPathsMm(rings, rules.pathWidth / 2.0f, 0.0f), unitePaths(letter, FillRule::Positive));
    grown.insert(grown.end(), rings.begin(), rings.end());
    return unitePaths(grown, FillRule::Positive);
}

}  // namespace

IntPaths layerMaterial(const GpLoops& loops, const LoopRules& rules, const std::vector<bool>* skip) {
    IntPaths regions, filled;
    double signedArea = 0.0;
    for (std::size_t i = 0; i < loops.paths.size(); ++i) {
        if (skip && i < skip->size() && (*skip)[i]) continue;
        signedArea += ClipperLibX::Area(loops.paths[i]);
        (loops.flags[i] == 0 ? filled : regions).push_back(loops.paths[i]);
    }
    // A body laid out mirrored has every loop turned: the layer as a whole then winds
    // clockwise, and turning all loops back restores outer loops and holes.
    if (signedArea < 0.0) {
        for (IntPath& p : regions) std::reverse(p.begin(), p.end());
        for (IntPath& p : filled) std::reverse(p.begin(), p.end());
    }
    // Each record's loops are the oriented result of one polygon operation, so a ring's
    // inner loop winds against its outer loop and its hollow counts zero; two records over
    // the same place (a board and the band that joins it) count twice, which is still
    // material. Hence the positive rule, not even-odd: even-odd would cancel them.
    IntPaths material = ringsToTheirFaces(unitePaths(regions, FillRule::Positive), rules);
    if (!filled.empty()) {
        IntPaths area = unitePaths(filled, FillRule::Positive);
        if (rules.spiralize && rules.pathWidth > 0.0f) {
            // A wall thinner than the ring rule allows: one path width just inside the outline.
            IntPaths inner = offsetPathsMm(area, -rules.pathWidth, 0.0f);
            for (IntPath& p : inner) std::reverse(p.begin(), p.end());
            area.insert(area.end(), inner.begin(), inner.end());
            area = unitePaths(area, FillRule::Positive);
        }
        material.insert(material.end(), area.begin(), area.end());
        material = unitePaths(material, FillRule::Positive);
    }
    return material;
}

void canonicalOrder(TriangleMesh& mesh) {
    std::vector<std::int32_t> order(mesh.vertices.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::int32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        const Vec3& p = mesh.vertices[static_cast<std::size_t>(a)];
        const Vec3& q = mesh.vertices[static_cast<std::size_t>(b)];
        return std::tie(p.x, p.y, p.z) < std::tie(q.x, q.y, q.z);
    });
    std::vector<std::int32_t> newIndex(order.size());
    std::vector<Vec3> vertices(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        newIndex[static_cast<std::size_t>(order[k])] = static_cast<std::int32_t>(k);
        vertices[k] = mesh.vertices[static_cast<std::size_t>(order[k])];
    }
    for (auto& f : mesh.faces) {
        for (auto& v : f) v = newIndex[static_cast<std::size_t>(v)];
        const auto smallest = std::min_element(f.begin(), f.end()) - f.begin();
        std::rotate(f.begin(), f.begin() + smallest, f.end());
    }
    std::stable_sort(mesh.faces.begin(), mesh.faces.end());
    mesh.vertices = std::move(vertices);
}

bool addRegionPrism(const IntPaths& region, float z0, float z1, TriangleMesh& mesh, std::string& error) {
    const std::vector<Contour> contours = contoursFromPaths(region);
    if (contours.empty() || !(z1 > z0)) return true;
    BodyMesh cap;
    if (!triangulateContours(contours, cap, kCapSwitches)) {
        error = "layer at z " + num(z1) + " cannot be triangulated";
        return false;
    }
    const auto base = static_cast<std::int32_t>(mesh.vertices.size());
    const auto n = static_cast<std::int32_t>(cap.vertices.size());
    for (const MeshVertex& v : cap.vertices) mesh.vertices.emplace_back(v.position.x, v.position.y, z0);
    for (const MeshVertex& v : cap.vertices) mesh.vertices.emplace_back(v.position.x, v.position.y, z1);
    // The top cap's faces counter-clockwise seen from above; every directed edge without a
    // partner running the other way lies on the outline, with the region on its left.
    std::map<std::pair<std::int32_t, std::int32_t>, int> directed;
    std::vector<std::array<std::int32_t, 3>> top;
    top.reserve(cap.faces.size());
    for (const MeshFace& f : cap.faces) {
        std::int32_t a = f.vertices[0], b = f.vertices[1], c = f.vertices[2];
        if (a == b || b == c || a == c) continue;
        const Vec3& p0 = cap.vertices[static_cast<std::size_t>(a)].position;
        const Vec3& p1 = cap.vertices[static_cast<std::size_t>(b)].position;
        const Vec3& p2 = cap.vertices[static_cast<std::size_t>(c)].position;
        const double cross =
            (double(p1.x) - p0.x) * (double(p2.y) - p0.y) - (double(p1.y) - p0.y) * (double(p2.x) - p0.x);
        if (cross == 0.0) continue;
        if (cross < 0.0) std::swap(b, c);
        top.push_back({a, b, c});
        for (int k = 0; k < 3; ++k) ++directed[{top.back()[k], top.back()[(k + 1) % 3]}];
    }
    for (const auto& t : top) {
        mesh.faces.push_back({base + n + t[0], base + n + t[1], base + n + t[2]});  // top, facing up
        mesh.faces.push_back({base + t[0], base + t[2], base + t[1]});              // bottom, facing down
    }
    for (const auto& entry : directed) {
        const auto& edge = entry.first;
        if (directed.count({edge.second, edge.first})) continue;
        const std::int32_t a = edge.first, b = edge.second;
        // The wall under the outline edge a -> b faces away from the region (to its right).
        mesh.faces.push_back({base + a, base + b, base + n + b});
        mesh.faces.push_back({base + a, base + n + b, base + n + a});
    }
    return true;
}

bool stairStepMesh(const std::vector<GpLayer>& layers, const LoopRules& given, TriangleMesh& mesh, std::string& error,
                   const std::vector<bool>* skipFirst) {
    // The letter's counters as the layers with a hollow around them show them (at a depth
    // where the nesting tells them apart): a board's counter, one level deep, is the same
    // loop and must not be taken for a hollow.
    std::unordered_set<std::uint64_t> outlines;
    {
        const GpLoops* seen = nullptr;
        for (std::size_t k = 0; k < layers.size(); ++k) {
            const GpLayer& layer = layers[k];
            if (!layer.loops || layer.loops.get() == seen) continue;
            seen = layer.loops.get();
            // The first layer's brim loops would nest the letter one level deeper.
            const std::vector<bool>* skip = k == 0 ? skipFirst : nullptr;
            IntPaths rings;
            for (std::size_t i = 0; i < seen->paths.size(); ++i)
                if (seen->flags[i] != 0 && !(skip && i < skip->size() && (*skip)[i])) rings.push_back(seen->paths[i]);
            rings = unitePaths(rings, FillRule::Positive);
            const std::vector<int> depth = nestingDepths(rings);
            for (std::size_t i = 0; i < rings.size(); ++i)
                if (depth[i] > 0 && outlineDepth(depth[i])) outlines.insert(loopKey(rings[i]));
        }
    }
    LoopRules rules = given;
    rules.outlineLoops = &outlines;
    // Layers that share their loops share their material: worked out once per loop set.
    const GpLoops* lastLoops = nullptr;
    IntPaths lastMaterial;
    auto materialOf = [&](std::size_t k) -> IntPaths {
        const GpLoops* loops = layers[k].loops.get();
        if (!loops) return {};
        if (k == 0 && skipFirst) return layerMaterial(*loops, rules, skipFirst);
        if (loops != lastLoops) {
            lastMaterial = layerMaterial(*loops, rules);
            lastLoops = loops;
        }
        return lastMaterial;
    };
    // A layer's loops are its cross-section at its top, but the engine prints a layer as
    // it finds the body at its middle: where a band starts inside the layer, the top alone
    // would lay a board's first layer over the hollow below it. Each layer above the first
    // therefore keeps of its top only what lies within one layer thickness (at most half a
    // path width) of its bottom, the layer below's top: a wall leaning up to 45 degrees
    // keeps its whole section, a board starting over a hollow waits for the next layer but
    // for a band that narrow beside the walls.
    IntPaths below;
    auto layerOf = [&](std::size_t k) -> IntPaths {
        IntPaths own = materialOf(k);
        if (k == 0) {
            below = own;
            return own;
        }
        IntPaths kept = own;
        if (own != below) {
            const float reach = std::min(rules.pathWidth / 2.0f, layers[k].z - layers[k - 1].z);
            kept = intersectPaths(own, offsetPathsMm(below, reach, 0.0f));
        }
        below = std::move(own);
        return kept;
    };
    float bottom = 0.0f;
    std::size_t i = 0;
    IntPaths current = layers.empty() ? IntPaths() : layerOf(0);
    while (i < layers.size()) {
        std::size_t j = i;
        IntPaths next;
        while (j + 1 < layers.size()) {
            next = layerOf(j + 1);
            if (next != current) break;
            ++j;
        }
        const float top = layers[j].z;
        if (!addRegionPrism(current, bottom, top, mesh, error)) return false;
        bottom = top;
        i = j + 1;
        current = std::move(next);
    }
    if (mesh.faces.empty()) {
        error = "the layer file holds no region";
        return false;
    }
    return true;
}

bool readStlModel(const std::string& path, TriangleMesh& mesh, std::string& error) {
    StlShape shape;
    const std::string why = StlLoader::LoadStl(shape, path);
    if (!why.empty()) {
        error = path + ": " + why;
        return false;
    }
    mesh.vertices = shape.positions;
    mesh.faces.clear();
    // The reader has welded the corners; a face whose corners weld together has no area.
    for (std::size_t f = 0; f + 2 < shape.indices.size(); f += 3) {
        const auto a = static_cast<std::int32_t>(shape.indices[f]), b = static_cast<std::int32_t>(shape.indices[f + 1]),
                   c = static_cast<std::int32_t>(shape.indices[f + 2]);
        if (a != b && b != c && a != c) mesh.faces.push_back({a, b, c});
    }
    return true;
}

SectionMeasure measureSection(const TriangleMesh& mesh, float z) {
    SectionMeasure m;
    const double h = z;
    for (const auto& f : mesh.faces) {
        const Vec3* v[3] = {&mesh.vertices[static_cast<std::size_t>(f[0])], &mesh.vertices[static_cast<std::size_t>(f[1])],
                            &mesh.vertices[static_cast<std::size_t>(f[2])]};
        // A corner on the plane counts as above it.
        double px[2], py[2];
        int n = 0;
        for (int k = 0; k < 3 && n < 2; ++k) {
            const Vec3& a = *v[k];
            const Vec3& b = *v[(k + 1) % 3];
            const bool aAbove = a.z >= h, bAbove = b.z >= h;
            if (aAbove == bAbove) continue;
            const double t = (h - a.z) / (static_cast<double>(b.z) - a.z);
            px[n] = a.x + t * (static_cast<double>(b.x) - a.x);
            py[n] = a.y + t * (static_cast<double>(b.y) - a.y);
            ++n;
        }
        if (n != 2) continue;
        // The face's outward side, turned a quarter (up x normal): the material lies to the
        // left of a segment that runs that way.
        const double ux = static_cast<double>(v[1]->x) - v[0]->x, uy = static_cast<double>(v[1]->y) - v[0]->y,
                     uz = static_cast<double>(v[1]->z) - v[0]->z;
        const double wx = static_cast<double>(v[2]->x) - v[0]->x, wy = static_cast<double>(v[2]->y) - v[0]->y,
                     wz = static_cast<double>(v[2]->z) - v[0]->z;
        const double nx = uy * wz - uz * wy, ny = uz * wx - ux * wz;
        const double dx = -ny, dy = nx;
        if ((px[1] - px[0]) * dx + (py[1] - py[0]) * dy < 0) {
            std::swap(px[0], px[1]);
            std::swap(py[0], py[1]);
        }
        m.area += 0.5 * (px[0] * py[1] - px[1] * py[0]);
        m.perimeter += std::hypot(px[1] - px[0], py[1] - py[0]);
    }
    return m;
}

float lastLayerThickness(const TriangleMesh& mesh, float top, float thickness, float minWidth, float most) {
    for (float t = thickness; t <= most + 1e-4f; t += 0.01f) {
        const SectionMeasure s = measureSection(mesh, top - t / 2.0f);
        if (s.perimeter > 0.0 && 2.0 * s.area / s.perimeter >= minWidth) return t;
    }
    return std::max(thickness, most);
}

float pointPrintTop(const TriangleMesh& mesh, float top, float thickness, float minWidth) {
    // Down from the top in steps of 0.01 mm, at most 20 layers of that thickness deep.
    for (float end = top; end > top - 20.0f * thickness && end - thickness > 0.0f; end -= 0.01f) {
        const SectionMeasure s = measureSection(mesh, end - thickness / 2.0f);
        // The sides of the rectangle with the section's area and outline length.
        const double half = s.perimeter / 2.0, spread = std::sqrt(std::max(0.0, half * half / 4.0 - s.area));
        const double narrow = half / 2.0 - spread, along = half / 2.0 + spread;
        // A section long enough for a line (a ridge's) is no point.
        if (s.perimeter > 0.0 && (narrow >= minWidth || along >= 2.0 * minWidth)) return end;
    }
    return top;
}

std::vector<float> meshLayerTops(const TriangleMesh& mesh, float top, const std::vector<float>& grid, float first,
                                 float step, float minWidth, float most, float pointWidth) {
    std::vector<float> tops;
    for (std::size_t k = 0; k < grid.size() && grid[k] < top - 0.01f; ++k) tops.push_back(grid[k]);
    if (tops.size() == grid.size()) {
        float last = tops.empty() ? 0.0f : tops.back();
        if (tops.empty() && first < top - 0.01f) tops.push_back(last = first);
        while (last + step < top - 0.01f) tops.push_back(last += step);
    }
    if (tops.empty() || top - tops.back() >= 0.01f) tops.push_back(top);
    else tops.back() = top;
    // The ridge of a roof: the last layer is cut at its middle, where the roof may be
    // narrower than any line the engine lays, and would print a fraction of itself or
    // nothing. It is made thick enough (at most `most`) that the body there is wide enough
    // for a line of its own width.
    if (tops.size() < 2) return tops;
    const float below = tops[tops.size() - 2];
    const float need = lastLayerThickness(mesh, top, top - below, minWidth, most);
    // A point (a section short in every direction) holds no line, only a loop around it,
    // which needs a section far wider than a ridge's line: where the last layer's cannot
    // hold one, the print of the point ends at the highest layer top whose layer of `most`
    // can, and the layers above it (left to the engine) are empty.
    const float point = need >= most - 1e-4f ? pointPrintTop(mesh, top, most, pointWidth) : top;
    const float end = point < top ? point : top;
    if (need <= top - below + 1e-4f && end == top) return tops;
    const float thickness = end == top ? need : most;
    while (!tops.empty() && tops.back() > end - thickness + 1e-4f) tops.pop_back();
    const float floor = tops.empty() ? 0.0f : tops.back();
    if (end - thickness - floor >= 0.01f) tops.push_back(end - thickness);
    tops.push_back(end);
    // Above the point's printed top, up to the body's own: even layers of at most `most`.
    if (top - end >= 0.01f) {
        const int n = static_cast<int>(std::ceil((top - end) / most - 1e-4f));
        for (int k = 1; k < n; ++k) tops.push_back(end + (top - end) * static_cast<float>(k) / static_cast<float>(n));
        tops.push_back(top);
    }
    return tops;
}

bool bodyMeshBeside(const std::string& gpPath, const std::vector<GpLayer>& layers, const std::vector<bool>& brimFirst,
                    TriangleMesh& mesh) {
    if (layers.empty() || gpPath.size() < 3 || gpPath.compare(gpPath.size() - 3, 3, ".gp") != 0) return false;
    const std::string stl = gpPath.substr(0, gpPath.size() - 3) + ".stl";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(stl, ec)) return false;
    TriangleMesh body;
    std::string ignored;
    if (!readStlModel(stl, body, ignored) || body.faces.empty()) return false;
    // The loops' extent, the drawn brim left out; repeated layers looked at once.
    std::int64_t lo[2] = {INT64_MAX, INT64_MAX}, hi[2] = {INT64_MIN, INT64_MIN};
    const GpLoops* seen = nullptr;
    for (std::size_t k = 0; k < layers.size(); ++k) {
        const GpLoops* loops = layers[k].loops.get();
        if (!loops || loops == seen) continue;
        seen = loops;
        for (std::size_t i = 0; i < loops->paths.size(); ++i) {
            if (k == 0 && i < brimFirst.size() && brimFirst[i]) continue;
            for (const IntPoint& p : loops->paths[i]) {
                lo[0] = std::min<std::int64_t>(lo[0], p.X);
                lo[1] = std::min<std::int64_t>(lo[1], p.Y);
                hi[0] = std::max<std::int64_t>(hi[0], p.X);
                hi[1] = std::max<std::int64_t>(hi[1], p.Y);
            }
        }
    }
    if (lo[0] > hi[0]) return false;
    Vec3 mn(1e30f, 1e30f, 1e30f), mx(-1e30f, -1e30f, -1e30f);
    for (const Vec3& v : body.vertices) {
        mn = Vec3(std::min(mn.x, v.x), std::min(mn.y, v.y), std::min(mn.z, v.z));
        mx = Vec3(std::max(mx.x, v.x), std::max(mx.y, v.y), std::max(mx.z, v.z));
    }
    constexpr float kOutlineSlack = 2.0f;  // mm: the loops may run a little inside or outside the surface
    const float lastTop = layers.back().z;
    const float lastThickness = lastTop - (layers.size() > 1 ? layers[layers.size() - 2].z : 0.0f);
    if (std::fabs(mn.z) > 0.01f || mx.z < lastTop - 1e-3f || mx.z > lastTop + lastThickness + 1e-3f) return false;
    if (std::fabs(mn.x - pathUnitsToMm(lo[0])) > kOutlineSlack || std::fabs(mx.x - pathUnitsToMm(hi[0])) > kOutlineSlack ||
        std::fabs(mn.y - pathUnitsToMm(lo[1])) > kOutlineSlack || std::fabs(mx.y - pathUnitsToMm(hi[1])) > kOutlineSlack)
        return false;
    mesh = std::move(body);
    return true;
}

bool brimMesh(const GpLoops& first, const std::vector<bool>& brim, float pathWidth, float top, TriangleMesh& mesh,
              std::string& error) {
    IntPaths bands;
    for (std::size_t i = 0; i < first.paths.size() && i < brim.size(); ++i) {
        if (!brim[i]) continue;
        IntPath loop = first.paths[i];
        if (ClipperLibX::Area(loop) < 0.0) std::reverse(loop.begin(), loop.end());
        IntPaths outer = offsetPathsMm({loop}, 0.5f * pathWidth, 0.0f);
        IntPaths inner = offsetPathsMm({loop}, -0.5f * pathWidth, 0.0f);
        for (IntPath& p : inner) std::reverse(p.begin(), p.end());
        outer.insert(outer.end(), inner.begin(), inner.end());
        const IntPaths band = unitePaths(outer, FillRule::Positive);
        bands.insert(bands.end(), band.begin(), band.end());
    }
    if (bands.empty()) return true;
    return addRegionPrism(unitePaths(bands, FillRule::Positive), 0.0f, top, mesh, error);
}

namespace {

// The section through the given faces of the mesh (those the plane may cross).
IntPaths sectionThrough(const TriangleMesh& mesh, const std::vector<std::uint32_t>& faces, float z) {
    const double h = z;
    // Each face the plane crosses gives one segment between two of its edges; a crossed
    // edge is shared by two faces of a welded mesh, so the segments join end to end by the
    // edges they start and end on. A corner on the plane counts as above it.
    auto edgeKey = [](std::int32_t a, std::int32_t b) {
        if (a > b) std::swap(a, b);
        return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
    };
    auto crossing = [&](std::int32_t a, std::int32_t b) {
        if (a > b) std::swap(a, b);  // the same point from both faces of the edge
        const Vec3& p = mesh.vertices[static_cast<std::size_t>(a)];
        const Vec3& q = mesh.vertices[static_cast<std::size_t>(b)];
        const double t = (h - p.z) / (static_cast<double>(q.z) - p.z);
        return IntPoint{std::llround((p.x + t * (static_cast<double>(q.x) - p.x)) * 1000.0),
                        std::llround((p.y + t * (static_cast<double>(q.y) - p.y)) * 1000.0)};
    };
    struct Segment {
        std::uint64_t from, to;
        IntPoint start;
    };
    std::vector<Segment> segments;
    std::unordered_map<std::uint64_t, std::size_t> startingAt;
    startingAt.reserve(faces.size());
    for (std::uint32_t face : faces) {
        const auto& f = mesh.faces[face];
        std::uint64_t up = 0, down = 0;
        IntPoint upPoint{0, 0};
        int n = 0;
        for (int k = 0; k < 3; ++k) {
            const std::int32_t a = f[static_cast<std::size_t>(k)], b = f[static_cast<std::size_t>((k + 1) % 3)];
            const bool aAbove = mesh.vertices[static_cast<std::size_t>(a)].z >= h;
            const bool bAbove = mesh.vertices[static_cast<std::size_t>(b)].z >= h;
            if (aAbove == bAbove) continue;
            ++n;
            if (bAbove) {
                up = edgeKey(a, b);
                upPoint = crossing(a, b);
            } else {
                down = edgeKey(a, b);
            }
        }
        if (n != 2) continue;
        startingAt.emplace(up, segments.size());
        segments.push_back({up, down, upPoint});
    }
    IntPaths loops;
    std::vector<bool> used(segments.size(), false);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (used[i]) continue;
        IntPath loop;
        std::size_t at = i;
        bool closed = false;
        while (!used[at]) {
            used[at] = true;
            loop.push_back(segments[at].start);
            const auto next = startingAt.find(segments[at].to);
            if (next == startingAt.end()) break;
            at = next->second;
            closed = at == i;
        }
        // An open chain is no outline (a mesh that is not closed there).
        if (closed && loop.size() >= 3) loops.push_back(std::move(loop));
    }
    return unitePaths(loops);
}

// Whether two regions differ by less than a hundredth of a millimetre on average along
// their outline (their symmetric difference over the outline's length). The cut points on
// a straight wall's slanted edges move a little from layer to layer; such a wall's hollow is
// one prism for all its layers rather than one a layer.
bool sameRegion(const IntPaths& a, const IntPaths& b) {
    if (a.empty() || b.empty()) return a.empty() && b.empty();
    double outline = 0.0, apart = 0.0;
    for (const IntPath& p : a)
        for (std::size_t i = 0; i < p.size(); ++i)
            outline += std::hypot(static_cast<double>(p[(i + 1) % p.size()].X - p[i].X),
                                  static_cast<double>(p[(i + 1) % p.size()].Y - p[i].Y));
    for (const IntPath& p : unitePaths(a, b)) apart += ClipperLibX::Area(p);
    return std::fabs(apart) < 10.0 * outline;
}

}  // namespace

bool holeFillMesh(const TriangleMesh& body, const std::vector<float>& layerTops, const std::vector<Vec2>& points,
                  float pathWidth, TriangleMesh& mesh, std::string& error) {
    std::vector<IntPoint> alive;
    for (const Vec2& p : points) alive.push_back({std::llround(p.x * 1000.0), std::llround(p.y * 1000.0)});
    // The fill reaches a quarter path width into the walls, so that no gap is left between
    // it and them where the engine cuts the walls a little differently; the body's own
    // volume, given after it, keeps the walls as they are there.
    const double reach = 0.25 * pathWidth * 1000.0;
    // Where the engine cuts each layer, and the faces that reach each cut: a body's roof is
    // most of its faces, and a face is looked at only in the layers it spans.
    std::vector<float> middles;
    float below = 0.0f;
    for (float top : layerTops) {
        middles.push_back(0.5f * (below + top));
        below = top;
    }
    std::vector<std::vector<std::uint32_t>> crossing(middles.size());
    for (std::size_t i = 0; i < body.faces.size(); ++i) {
        float lo = 1e30f, hi = -1e30f;
        for (std::int32_t v : body.faces[i]) {
            lo = std::min(lo, body.vertices[static_cast<std::size_t>(v)].z);
            hi = std::max(hi, body.vertices[static_cast<std::size_t>(v)].z);
        }
        for (auto k = std::lower_bound(middles.begin(), middles.end(), lo); k != middles.end() && *k <= hi; ++k)
            crossing[static_cast<std::size_t>(k - middles.begin())].push_back(static_cast<std::uint32_t>(i));
    }
    IntPaths run;
    float runBottom = 0.0f, bottom = 0.0f;
    for (std::size_t layer = 0; layer < layerTops.size(); ++layer) {
        const float top = layerTops[layer];
        if (alive.empty()) break;
        const IntPaths material = sectionThrough(body, crossing[layer], middles[layer]);
        IntPaths outer;
        for (const IntPath& p : material)
            if (!isHolePath(p)) outer.push_back(p);
        const IntPaths filled = unitePaths(outer, FillRule::NonZero);
        // The hollow and the counters: the letter's area without its material.
        const std::vector<IntPaths> pieces = outlinePieces(unitePaths(filled, material));
        std::vector<bool> chosen(pieces.size(), false);
        std::vector<IntPoint> stay;
        for (const IntPoint& p : alive) {
            for (std::size_t k = 0; k < pieces.size(); ++k) {
                if (ClipperLibX::PointInPolygon(p, pieces[k].front()) != 1) continue;
                bool inHole = false;
                for (std::size_t j = 1; j < pieces[k].size() && !inHole; ++j)
                    inHole = ClipperLibX::PointInPolygon(p, pieces[k][j]) != 0;
                if (inHole) continue;
                chosen[k] = true;
                stay.push_back(p);
                break;
            }
        }
        // A point whose hollow has closed (the top's underside) fills no layer above it.
        alive = std::move(stay);
        IntPaths region;
        for (std::size_t k = 0; k < pieces.size(); ++k)
            if (chosen[k]) region.insert(region.end(), pieces[k].begin(), pieces[k].end());
        if (!region.empty()) region = intersectPaths(roundOffset(region, reach), filled);
        if (!sameRegion(region, run)) {
            if (!run.empty() && !addRegionPrism(run, runBottom, bottom, mesh, error)) return false;
            run = std::move(region);
            runBottom = bottom;
        }
        bottom = top;
    }
    return run.empty() || addRegionPrism(run, runBottom, bottom, mesh, error);
}

namespace {

struct Limit {
    const char* key;  // "section.key"; the top block's keys start with '.'
    double min, max;
};

// The ranges of the values the program writes: a value a person types has its one range,
// shared with the program (slicing/value_ranges.h), which the program never writes a value
// outside; the others are the ranges it clamps its own values to.
constexpr Limit kLimits[] = {
    {".layerHeight", PrintRange::kLayerHeight.low, PrintRange::kLayerHeight.high},
    {".firstLayerHeight", 0.01, 0.5},
    {".pathWidth", 0.2, 2},
    {".filamentDiameter", 0.5, 10},
    {".extrusionRatio", PrintRange::kExtrusionRatio.low, PrintRange::kExtrusionRatio.high},
    {".baseSpeed", PrintRange::kPrintSpeed.low, PrintRange::kPrintSpeed.high},
    {".travelSpeed", PrintRange::kTravelSpeed.low, PrintRange::kTravelSpeed.high},
    {".rightTemp", PrintRange::kExtruderTemp.low, PrintRange::kExtruderTemp.high},
    {".leftTemp", PrintRange::kExtruderTemp.low, PrintRange::kExtruderTemp.high},
    {".platTemp", PrintRange::kPlatformTemp.low, PrintRange::kPlatformTemp.high},
    {"shell.count", 0, 10},
    {"shell.outerMaxSpeed", 10, PrintRange::kOuterWallSpeedMost},
    {"shell.firstExtrusionRatio", PrintRange::kFirstExtrusionRatio.low, PrintRange::kFirstExtrusionRatio.high},
    {"shell.outerSpeedRatio", 0.1, 1},
    {"infill.topSolidCnt", 0, 30},
    {"infill.bottomSolidCnt", 0, 30},
    {"infill.density", 0, 1},
    {"holeInfill.density", 0, 1},
    {"infill.startAngle", 0, 180},
    {"infill.topMaxSpeed", 10, 200},
    {"infill.solidSpeedRatio", 0.1, 1},
    {"infill.sparseSpeedRatio", 0.1, 1},
    {"speed.firstLayerMax", PrintRange::kFirstLayerSpeed.low, PrintRange::kFirstLayerSpeed.high},
    {"retract.lengthT0", PrintRange::kRetractLength.low, PrintRange::kRetractLength.high},
    {"retract.lengthT1", PrintRange::kRetractLength.low, PrintRange::kRetractLength.high},
    {"retract.retractSpeedT0", PrintRange::kRetractSpeed.low, PrintRange::kRetractSpeed.high},
    {"retract.retractSpeedT1", PrintRange::kRetractSpeed.low, PrintRange::kRetractSpeed.high},
    {"travel.liftHeight", PrintRange::kLiftHeight.low, PrintRange::kLiftHeight.high},
    {"brim.margin", 1, 10},
    {"retract.extrudeSpeedT0", PrintRange::kExtrudeSpeed.low, PrintRange::kExtrudeSpeed.high},
    {"retract.extrudeSpeedT1", PrintRange::kExtrudeSpeed.low, PrintRange::kExtrudeSpeed.high},
    {"retract.overExtrudeT0", PrintRange::kExtraLength.low, PrintRange::kExtraLength.high},
    {"retract.overExtrudeT1", PrintRange::kExtraLength.low, PrintRange::kExtraLength.high},
    {".travelZSpeed", PrintRange::kZSpeed.low, PrintRange::kZSpeed.high},
    {".minSpeed", 1, 20},
    {"shell.hangOuterSpeedRatioQV", PrintRange::kHangSpeedRatio.low, PrintRange::kHangSpeedRatio.high},
    {"acceleration.accX", PrintRange::kAcceleration.low, PrintRange::kAcceleration.high},
    {"acceleration.accY", PrintRange::kAcceleration.low, PrintRange::kAcceleration.high},
    {"acceleration.accZ", PrintRange::kZAcceleration.low, PrintRange::kZAcceleration.high},
    {"speed.startSpeedRatio", PrintRange::kStartSpeedRatio.low, PrintRange::kStartSpeedRatio.high},
    {"speed.accelerateDist", PrintRange::kStartDistance.low, PrintRange::kStartDistance.high},
    {"delay.decelerateMM2", PrintRange::kDecelerateArea.low, PrintRange::kDecelerateArea.high},
    {"delay.decelerateRate", 0.1, 5},
    {"retract.lengthE0", PrintRange::kRetractExtrudeLength.low, PrintRange::kRetractExtrudeLength.high},
    {"retract.lengthE1", PrintRange::kRetractExtrudeLength.low, PrintRange::kRetractExtrudeLength.high},
    {"retract.extrudeSpeedE0", PrintRange::kExtrudeSpeed.low, PrintRange::kExtrudeSpeed.high},
    {"speed.zExtruderIntfcSpeedRatio", PrintRange::kColourChangeSpeedRatio.low, PrintRange::kColourChangeSpeedRatio.high},
    {"wasteExtrude.length", 1, 1000},
    {"wasteExtrude.speed", 10, 300},
    {"wasteExtrude.minDistZ", 1, 100},
    {"wasteExtrude.minDistXy", 1, 25},
    {"wasteWall.length", 1, 1000},
    {"wasteWall.posX", -1000, 1000},
    {"wasteWall.posY", -1000, 1000},
    {"wasteWall.sizeY", 0.1, 1000},
};

}  // namespace

bool checkConfig(const Config& config, std::string& error) {
    for (const Limit& l : kLimits) {
        const auto it = config.find(l.key);
        if (it == config.end()) continue;
        const std::string name = l.key[0] == '.' ? std::string(l.key + 1) : std::string(l.key);
        float v = 0.0f;
        if (!parseFloat(it->second, v)) {
            error = "the configuration value " + name + " = " + it->second + " is not a finite number";
            return false;
        }
        // In single precision, as the program wrote the value: the top of the layer range, 0.4,
        // reads back as the float just above the double 0.4.
        if (!withinRange(v, static_cast<float>(l.min), static_cast<float>(l.max))) {
            error = "the configuration value " + name + " = " + it->second + " lies outside " + num(l.min) + " to " +
                    num(l.max);
            return false;
        }
    }
    return true;
}

}  // namespace qv::qvslicer
