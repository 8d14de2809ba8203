#include "tools/qvslicer/qvslicer.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <thread>

#include "geometry/body_mesh.h"
#include "geometry/polygon_ops.h"
#include "geometry/triangulate.h"
#include "geometry/units.h"
#include "platform/stl_loader.h"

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

bool parseFloat(const std::string& text, float& out) {
    const std::string t = trim(text);
    if (t.empty()) return false;
    std::istringstream in(t);
    in.imbue(std::locale::classic());
    double v = 0.0;
    in >> v;
    if (in.fail() || !in.eof() || !std::isfinite(v)) return false;
    out = static_cast<float>(v);
    return true;
}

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
    auto fail = [&](const std::string& why) {
        error = path + ": " + why;
        return false;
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
            if (useLast != 0 && !layers.empty()) {
                layer.loops = layers.back().loops;
                layer.flags = layers.back().flags;
                count = 0;
            }
            loopsLeft = useLast != 0 ? 0 : count;
            layers.push_back(std::move(layer));
            continue;
        }
        if (line.rfind("loopFlag:", 0) == 0) {
            if (layers.empty()) return fail("loop before the first layer");
            const std::size_t p = line.find(",loopPnts:");
            int flag = 0;
            if (p == std::string::npos || !parseInt(line.substr(9, p - 9), flag)) return fail("bad loop line");
            IntPath path;
            for (const std::string& pt : split(line.substr(p + 10), ';')) {
                if (pt.empty()) continue;
                const std::vector<std::string> xy = split(pt, ',');
                Vec2 v;
                if (xy.size() != 2 || !parseFloat(xy[0], v.x) || !parseFloat(xy[1], v.y)) return fail("bad point");
                path.emplace_back(mmToPathUnits(v.x), mmToPathUnits(v.y));
            }
            if (path.size() > 1 && path.front() == path.back()) path.pop_back();
            // Loops without a point count but carry nothing.
            if (loopsLeft > 0) --loopsLeft;
            if (path.size() >= 3) {
                layers.back().loops.push_back(std::move(path));
                layers.back().flags.push_back(flag);
            }
            continue;
        }
        return fail("unexpected line");
    }
    if (expectedLayers >= 0 && static_cast<int>(layers.size()) != expectedLayers) return fail("layer count mismatch");
    return true;
}

std::vector<bool> brimLoopsOfFirstLayer(const GpLayer& layer) {
    const std::size_t n = layer.loops.size();
    std::vector<bool> brim(n, false);
    std::vector<double> area(n);
    for (std::size_t i = 0; i < n; ++i) area[i] = ClipperLibX::Area(layer.loops[i]);
    // The immediate parent of each loop: the smallest loop that holds its first point.
    std::vector<int> parent(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        double best = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            if (i == j || std::fabs(area[j]) <= std::fabs(area[i])) continue;
            if (ClipperLibX::PointInPolygon(layer.loops[i].front(), layer.loops[j]) == 0) continue;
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

namespace {

void addPrism(const std::vector<Contour>& contours, const BodyMesh& cap, float z0, float z1, TriangleMesh& mesh) {
    const auto base = static_cast<std::int32_t>(mesh.vertices.size());
    const auto capCount = static_cast<std::int32_t>(cap.vertices.size());
    for (const MeshVertex& v : cap.vertices) mesh.vertices.emplace_back(v.position.x, v.position.y, z0);
    for (const MeshVertex& v : cap.vertices) mesh.vertices.emplace_back(v.position.x, v.position.y, z1);
    for (const MeshFace& f : cap.faces) {
        const Vec3& p0 = cap.vertices[static_cast<std::size_t>(f.vertices[0])].position;
        const Vec3& p1 = cap.vertices[static_cast<std::size_t>(f.vertices[1])].position;
        const Vec3& p2 = cap.vertices[static_cast<std::size_t>(f.vertices[2])].position;
        const bool up = (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x) > 0.0f;
        const std::int32_t a = f.vertices[0], b = up ? f.vertices[1] : f.vertices[2], c = up ? f.vertices[2] : f.vertices[1];
        mesh.faces.push_back({base + a, base + c, base + b});                          // bottom faces down
        mesh.faces.push_back({base + capCount + a, base + capCount + b, base + capCount + c});  // top faces up
    }
    // Walls from the contours themselves, so the walls meet the caps at the same points
    // whatever Triangle made of the caps' inside.
    for (const Contour& c : contours) {
        const std::size_t k = c.size();
        for (std::size_t i = 0; i < k; ++i) {
            const Vec2 a = c[i], b = c[(i + 1) % k];
            const auto w = static_cast<std::int32_t>(mesh.vertices.size());
            mesh.vertices.emplace_back(a.x, a.y, z0);
            mesh.vertices.emplace_back(b.x, b.y, z0);
            mesh.vertices.emplace_back(b.x, b.y, z1);
            mesh.vertices.emplace_back(a.x, a.y, z1);
            mesh.faces.push_back({w, w + 1, w + 2});
            mesh.faces.push_back({w, w + 2, w + 3});
        }
    }
}

}  // namespace

bool stairStepMesh(const std::vector<GpLayer>& layers, TriangleMesh& mesh, std::string& error) {
    float bottom = 0.0f;
    std::size_t i = 0;
    while (i < layers.size()) {
        std::size_t j = i;
        while (j + 1 < layers.size() && layers[j + 1].loops == layers[i].loops) ++j;
        IntPaths united;
        std::vector<Contour> contours;
        unionToContours(layers[i].loops, {}, united, contours);
        const float top = layers[j].z;
        if (!contours.empty() && top > bottom) {
            BodyMesh cap;
            if (!triangulateContours(contours, cap, kCapSwitches)) {
                error = "layer at z " + num(top) + " cannot be triangulated";
                return false;
            }
            addPrism(contours, cap, bottom, top, mesh);
        }
        bottom = top;
        i = j + 1;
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
    for (std::size_t f = 0; f + 2 < shape.indices.size(); f += 3)
        mesh.faces.push_back({static_cast<std::int32_t>(shape.indices[f]), static_cast<std::int32_t>(shape.indices[f + 1]),
                              static_cast<std::int32_t>(shape.indices[f + 2])});
    return true;
}

}  // namespace qv::qvslicer
