// The run of qvslicer: models in, the engine's configuration and model file out, the engine
// run with its progress translated, and its G-code rewritten into the system's dialect.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/personality.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <locale>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "geometry/polygon_ops.h"
#include "platform/parallel.h"
#include "tools/qvslicer/purge_spot.h"
#include "tools/qvslicer/qvslicer.h"

extern char** environ;

namespace qv::qvslicer {

namespace {

constexpr const char* kEngine = "/usr/bin/prusa-slicer";
constexpr const char* kLineBuffer = "/usr/bin/stdbuf";
// The narrowest body (a share of the pen width) the last layer of a roof is cut at: the
// engine lays no line narrower than a third of its nozzle, and with a margin.
constexpr float kRidgeWidthShare = 0.4f;
// The thickest last layer, as a share of the pen width (the engine takes up to one pen).
constexpr float kThickestLayerShare = 0.8f;
// The narrowest section of a point (a share of the pen width) the engine lays: a loop
// around it, with a margin (a square section of 0.9 mm was laid with a 0.6 mm pen in a
// layer of 0.19 mm, one of 0.81 mm was not in a layer of 0.12 mm).
constexpr float kPointWidthShare = 1.6f;
// The waste wall's purge is laid this far above the layer (the lowest waste height the
// dialog takes for waste extrusion).
constexpr double kWallPurgeLift = 5.0;
// A travel of the engine's that would pass through a body standing taller than the nozzle
// goes this far (mm) over it.
constexpr double kTravelRise = 2.0;
// A waste wall's purge that would fall on the print goes beside it, at least this far (mm)
// from every body.
constexpr double kWallPurgeGap = 5.0;

std::string num(double v) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << v;
    return s.str();
}

struct PreparedModel {
    ModelArg arg;
    TriangleMesh mesh;
    TriangleMesh brim;             // the drawn brim's first-layer bands (a volume of its own)
    TriangleMesh holeFill;         // the hole fill in the hollow (a volume of its own, before the body's)
    std::vector<float> layerTops;  // layer-loop models: the tops of their layers
    float firstLayerTop = 0.0f;    // layer-loop models: the top of their file's first layer
    bool engineBrim = false;       // the engine draws the brim around this body
    std::shared_ptr<const GpLoops> brimLoops;  // a mesh model's own brim loops
    Vec3 min, max;
};

class Settings {
public:
    explicit Settings(const Config& c) : c_(c) {}
    std::string str(const std::string& key, const std::string& fallback) const {
        auto it = c_.find(key);
        return it == c_.end() ? fallback : it->second;
    }
    double number(const std::string& key, double fallback) const {
        auto it = c_.find(key);
        if (it == c_.end()) return fallback;
        std::istringstream in(it->second);
        in.imbue(std::locale::classic());
        double v = fallback;
        in >> v;
        return in.fail() || !std::isfinite(v) ? fallback : v;
    }
    bool flag(const std::string& key, bool fallback) const {
        auto it = c_.find(key);
        return it == c_.end() ? fallback : it->second == "true";
    }

private:
    const Config& c_;
};

int engineExtruder(int systemExtruder) { return systemExtruder != 0 ? 2 : 1; }

// The width of the engine's own brim (mm), for a mesh model that asks for a brim without
// giving its loops: the brim's margin, at least 2 mm.
double engineBrimWidth(const Settings& s) { return std::max(2.0, s.number("brim.margin", 2)); }

// The axes' accelerations as the printer is told them at the start: x and y (which travels
// accelerate at) and z; the engine itself has no option for a travel's or an axis's.
std::string accelerations(const Settings& s) {
    if (!s.flag("acceleration.enable", false)) return "";
    const double xy = s.number("acceleration.accX", 2000);
    return "\\nM201 X" + num(xy) + " Y" + num(s.number("acceleration.accY", xy)) + " Z" +
           num(s.number("acceleration.accZ", 200)) + "\\nM204 T" + num(xy);
}

// The engine's options from the configuration file; what the engine cannot express is left
// out (see the README of this program).
std::string engineIni(const Settings& s, const Arguments& a, const std::vector<PreparedModel>& models, bool completeObjects,
                      bool brim, float firstLayer) {
    const double w = s.number(".pathWidth", 0.4);
    const double base = s.number(".baseSpeed", 80);
    auto both = [](double v) { return num(v) + "," + num(v); };
    const double hx = a.maxX / 2.0, hy = a.maxY / 2.0;
    std::ostringstream o;
    o.imbue(std::locale::classic());
    o << "bed_shape = " << num(-hx) << "x" << num(-hy) << "," << num(hx) << "x" << num(-hy) << "," << num(hx) << "x"
      << num(hy) << "," << num(-hx) << "x" << num(hy) << "\n";
    o << "max_print_height = " << a.maxZ << "\n";
    o << "gcode_flavor = marlin2\nuse_relative_e_distances = 0\nwipe_tower = 0\nskirts = 0\n";
    // Bridges with the flow of their own layer: a round line as thick as the nozzle puts
    // more plastic into a first layer over a hollow than the layer holds.
    o << "thick_bridges = 0\n";
    // Walls of whole lines with gap fill between, and a wall one line thin printed as that
    // line: the body's own walls as they are. (The variable-width generator gives the same
    // material, mostly in two to three times the time, and its output varies from run to run.)
    o << "perimeter_generator = classic\nthin_walls = 1\ngap_fill_enabled = 1\n";
    o << "seam_position = rear\n";
    o << "start_gcode = G28 ; home\\nG1 Z5 F3000" << accelerations(s) << "\n";
    o << "end_gcode = M104 S0\\nM140 S0\\nM107\n";
    o << "toolchange_gcode = \n";
    o << "layer_height = " << num(s.number(".layerHeight", 0.18)) << "\n";
    o << "first_layer_height = " << num(firstLayer > 0 ? firstLayer : s.number(".firstLayerHeight", 0.27)) << "\n";
    o << "nozzle_diameter = " << both(w) << "\n";
    o << "min_layer_height = 0.01,0.01\nmax_layer_height = " << both(std::max(w, 0.5)) << "\n";
    o << "extrusion_width = " << num(w) << "\nfirst_layer_extrusion_width = " << num(w) << "\n";
    o << "filament_diameter = " << both(s.number(".filamentDiameter", 1.75)) << "\n";
    o << "extrusion_multiplier = " << both(s.number(".extrusionRatio", 1.0)) << "\n";
    o << "perimeters = " << num(s.number("shell.count", 2)) << "\n";
    o << "top_solid_layers = " << num(s.number("infill.topSolidCnt", 3)) << "\n";
    o << "bottom_solid_layers = " << num(s.number("infill.bottomSolidCnt", 3)) << "\n";
    o << "fill_density = " << num(std::clamp(s.number("infill.density", 0.15), 0.0, 1.0) * 100.0) << "%\n";
    const std::string shape = s.str("infill.shape", "line");
    o << "fill_pattern = "
      << (shape == "triangle" ? "triangles" : shape == "hexagon" ? "honeycomb" : shape == "3dInfill" ? "gyroid" : "rectilinear")
      << "\n";
    o << "fill_angle = " << num(s.number("infill.startAngle", 45)) << "\n";
    const double outer = std::min(s.number("shell.outerMaxSpeed", 40), base * s.number("shell.outerSpeedRatio", 0.5));
    o << "perimeter_speed = " << num(base) << "\n";
    o << "external_perimeter_speed = " << num(outer) << "\n";
    // Loops shorter than about 41 mm (the counters of an R, a g or an 8 of 40 mm) and gap fill
    // would otherwise print at the engine's own 15 and 20 mm/s, whatever speed is typed. A
    // small loop takes one speed for its outer and inner walls: the outer walls' (never the
    // faster of the two); gap fill lies between the walls and takes theirs.
    o << "small_perimeter_speed = " << num(outer) << "\ngap_fill_speed = " << num(base) << "\n";
    o << "infill_speed = " << num(base * s.number("infill.sparseSpeedRatio", 1)) << "\n";
    o << "solid_infill_speed = " << num(base * s.number("infill.solidSpeedRatio", 0.7)) << "\n";
    o << "top_solid_infill_speed = " << num(std::min(s.number("infill.topMaxSpeed", 70), base)) << "\n";
    o << "travel_speed = " << num(s.number(".travelSpeed", 120)) << "\n";
    o << "first_layer_speed = " << num(s.number("speed.firstLayerMax", 20)) << "\n";
    // The right extruder is the system's 0 (the engine's first), the left its 1.
    o << "temperature = " << num(s.number(".rightTemp", 200)) << "," << num(s.number(".leftTemp", 200)) << "\n";
    o << "first_layer_temperature = " << num(s.number(".rightTemp", 200)) << "," << num(s.number(".leftTemp", 200)) << "\n";
    o << "bed_temperature = " << both(s.number(".platTemp", 50)) << "\n";
    o << "first_layer_bed_temperature = " << both(s.number(".platTemp", 50)) << "\n";
    const bool fanOff = s.str("fan.state", "alwaysOn") == "alwaysOff";
    o << "cooling = " << (fanOff ? "0,0" : "1,1") << "\nfan_always_on = " << (fanOff ? "0,0" : "1,1") << "\n";
    o << "disable_fan_first_layers = 1,1\n";
    // The engine's own cooling would slow every layer it finds short, unsaid; a small layer
    // is slowed by the system's own rule instead (the dialog's slow-down area), so every
    // other line prints at the speed typed.
    o << "slowdown_below_layer_time = 0,0\n";
    o << "retract_length = " << num(s.number("retract.lengthT0", 1)) << "," << num(s.number("retract.lengthT1", 1)) << "\n";
    o << "retract_speed = " << num(s.number("retract.retractSpeedT0", 40)) << ","
      << num(s.number("retract.retractSpeedT1", 40)) << "\n";
    o << "retract_lift = " << both(s.number("travel.liftHeight", 0)) << "\n";
    o << "brim_width = " << (brim ? num(engineBrimWidth(s)) : "0") << "\n";
    o << "brim_separation = 0\n";
    // The engine's own brim (a mesh model without brim loops) runs around the outline only:
    // its inner brim cannot tell a letter's hole from the hollow under a roof.
    o << "brim_type = outer_only\n";
    o << "complete_objects = " << (completeObjects ? 1 : 0) << "\n";
    // One object after another needs a clearance; the system places the bodies itself, so
    // only a minimal horizontal one is asked for.
    float tallest = 0.0f;
    for (const PreparedModel& m : models) tallest = std::max(tallest, m.max.z);
    o << "extruder_clearance_height = " << num(std::max<double>(a.maxZ, tallest) + 1.0) << "\n";
    o << "extruder_clearance_radius = 1\n";
    // After a retraction: the refill's speed and the extra length pushed in with it; the Z
    // moves (layer changes and lifts) at their own speed; overhangs and bridges at their
    // share of the outer walls' speed.
    o << "deretract_speed = " << num(s.number("retract.extrudeSpeedT0", 30)) << ","
      << num(s.number("retract.extrudeSpeedT1", 30)) << "\n";
    o << "retract_restart_extra = " << num(s.number("retract.overExtrudeT0", 0)) << ","
      << num(s.number("retract.overExtrudeT1", 0)) << "\n";
    o << "travel_speed_z = " << num(s.number(".travelZSpeed", 7)) << "\n";
    o << "overhangs = 1\nbridge_speed = " << num(outer * s.number("shell.hangOuterSpeedRatioQV", 0.5)) << "\n";
    // A change of extruder retracts the tool it leaves by that tool's length, and primes it
    // by as much when it comes back.
    o << "retract_length_toolchange = " << num(s.number("retract.lengthE0", 1.3)) << ","
      << num(s.number("retract.lengthE1", 1.3)) << "\n";
    return o.str();
}

// The hole fill's own settings, as metadata of its volume: the chosen pattern (triangle:
// triangles, hexagon: honeycomb, sine wave: gyroid, whose lines are waves in every layer) at
// the chosen density, without walls or solid layers of its own, so that the hollow holds a
// sparse mesh for the top to lie on.
std::string holeFillSettings(const Settings& s) {
    const std::string shape = s.str("holeInfill.shape", "hexagon");
    const char* pattern = shape == "triangle" ? "triangles" : shape == "sineWave" ? "gyroid" : "honeycomb";
    std::string out;
    auto meta = [&](const char* key, const std::string& value) {
        out += "        <metadata type=\"slic3r.";
        out += key;
        out += "\">" + value + "</metadata>\n";
    };
    meta("perimeters", "0");
    meta("top_solid_layers", "0");
    meta("bottom_solid_layers", "0");
    meta("solid_infill_below_area", "0");
    meta("fill_density", num(std::clamp(s.number("holeInfill.density", 0.3), 0.0, 1.0) * 100.0) + "%");
    meta("fill_pattern", pattern);
    return out;
}

std::string xmlEscape(const std::string& s) {
    std::string o;
    for (char c : s) {
        if (c == '&') o += "&amp;";
        else if (c == '<') o += "&lt;";
        else if (c == '>') o += "&gt;";
        else if (c == '"') o += "&quot;";
        else o += c;
    }
    return o;
}

// Appends a number as printf("%.9g") (a float's coordinates) or "%d" writes it.
void appendNumber(std::string& out, double v) {
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 9);
    out.append(text, r.ptr);
}
// Appends v with the given number of decimals (a coordinate, an E value).
void appendFixed(std::string& out, double v, int decimals) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
    out.append(text, r.ptr);
}
// Appends a feed rate (mm/min) to a thousandth, without trailing zeros.
void appendFeed(std::string& out, double v) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, std::round(v * 1000.0) / 1000.0);
    out.append(text, r.ptr);
}
void appendNumber(std::string& out, std::int32_t v) {
    char text[16];
    const auto r = std::to_chars(text, text + sizeof text, v);
    out.append(text, r.ptr);
}

// One object of the engine's model file. Its mesh is most of the file (tens of MB for
// roofs of fine arcs): written with to_chars, the same text a stream writes at precision
// 9 without the stream's formatting, which took seconds for such a file.
std::string amfObject(const PreparedModel& m, std::size_t id, double layerHeight, const std::string& holeFillSettings) {
    std::ostringstream o;
    o.imbue(std::locale::classic());
    o << "  <object id=\"" << id << "\">\n";
    o << "    <metadata type=\"name\">" << xmlEscape(std::filesystem::path(m.arg.file).filename().string())
      << "</metadata>\n";
    o << "    <metadata type=\"slic3r.extruder\">" << engineExtruder(m.arg.extruder) << "</metadata>\n";
    // A body with a drawn brim brings its own; the engine draws none around it.
    if (!m.engineBrim) o << "    <metadata type=\"slic3r.brim_width\">0</metadata>\n";
    if (!m.holeFill.faces.empty()) o << "    <metadata type=\"slic3r.interface_shells\">1</metadata>\n";
    if (!m.layerTops.empty()) {
        // Step pairs bottom;h;top;h per layer: the engine then slices exactly at the tops.
        o << "    <metadata type=\"slic3r.layer_height_profile\">";
        float bottom = 0.0f;
        bool first = true;
        for (float top : m.layerTops) {
            const float h = top - bottom;
            if (!first) o << ';';
            o << bottom << ';' << h << ';' << top << ';' << h;
            first = false;
            bottom = top;
        }
        o << "</metadata>\n";
    }
    if (!m.arg.zExtruders.empty()) {
        o << "    <layer_config_ranges>\n";
        int range = 0;
        const auto& z = m.arg.zExtruders;
        for (std::size_t k = 0; k + 1 < z.size(); ++k) {
            float from = z[k].z, to = z[k + 1].z;
            // Ranges of one extruder in a row are one range.
            std::size_t last = k;
            while (last + 2 < z.size() && engineExtruder(z[last + 1].extruder) == engineExtruder(z[k].extruder)) ++last;
            to = z[last + 1].z;
            // The last band goes on to the body's top: a body taller than the bands it
            // was given (a plate sliced with a shorter body's bands) keeps the last colour.
            if (last + 2 >= z.size()) to = std::max(to, m.max.z + 1.0f);
            if (to > from) {
                o << "      <range id=\"" << range++ << "\">\n";
                o << "        <metadata type=\"slic3r.layer_height_range\">" << from << ';' << to << "</metadata>\n";
                o << "        <metadata type=\"slic3r.extruder\">" << engineExtruder(z[k].extruder) << "</metadata>\n";
                o << "        <metadata type=\"slic3r.layer_height\">" << layerHeight << "</metadata>\n";
                o << "      </range>\n";
            }
            k = last;
        }
        o << "    </layer_config_ranges>\n";
    }
    o << "    <mesh>\n      <vertices>\n";
    std::string out = o.str();
    std::size_t vertices = 0, faces = 0;
    // The hole fill comes first: where two volumes overlap the engine gives the place to the
    // later one, so the body keeps its walls where the fill reaches into them.
    const std::array<const TriangleMesh*, 3> parts = {&m.holeFill, &m.mesh, &m.brim};
    for (const TriangleMesh* part : parts) {
        vertices += part->vertices.size();
        faces += part->faces.size();
    }
    out.reserve(out.size() + vertices * 100 + faces * 60 + 256);
    for (const TriangleMesh* part : parts)
        for (const Vec3& v : part->vertices) {
            out += "        <vertex><coordinates><x>";
            appendNumber(out, static_cast<double>(v.x));
            out += "</x><y>";
            appendNumber(out, static_cast<double>(v.y));
            out += "</y><z>";
            appendNumber(out, static_cast<double>(v.z));
            out += "</z></coordinates></vertex>\n";
        }
    out += "      </vertices>\n";
    std::int32_t base = 0;
    for (const TriangleMesh* part : parts) {
        const std::int32_t partBase = base;
        base += static_cast<std::int32_t>(part->vertices.size());
        if (part->faces.empty()) continue;
        out += "      <volume>\n";
        if (part == &m.holeFill) out += holeFillSettings;
        for (const auto& f : part->faces) {
            out += "        <triangle><v1>";
            appendNumber(out, partBase + f[0]);
            out += "</v1><v2>";
            appendNumber(out, partBase + f[1]);
            out += "</v2><v3>";
            appendNumber(out, partBase + f[2]);
            out += "</v3></triangle>\n";
        }
        out += "      </volume>\n";
    }
    out += "    </mesh>\n  </object>\n";
    return out;
}

// The engine's model file, in pieces to be written one after another: every body an
// object, all placed where they are. The objects are written side by side on the
// machine's processors.
std::vector<std::string> amfDocument(const std::vector<PreparedModel>& models, double layerHeight,
                                     const std::string& holeFillSettings) {
    std::vector<std::string> pieces(models.size() + 2);
    pieces.front() = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<amf unit=\"millimeter\">\n";
    forEachIndex(models.size(),
                 [&](std::size_t id) { pieces[id + 1] = amfObject(models[id], id, layerHeight, holeFillSettings); });
    std::ostringstream o;
    o.imbue(std::locale::classic());
    o << "  <constellation id=\"1\">\n";
    for (std::size_t id = 0; id < models.size(); ++id)
        o << "    <instance objectid=\"" << id << "\"><deltax>0</deltax><deltay>0</deltay><deltaz>0</deltaz></instance>\n";
    o << "  </constellation>\n</amf>\n";
    pieces.back() = o.str();
    return pieces;
}

// Writes the pieces one after another into a new file at path. Not synced to the disk:
// the engine reads its input at once, and the caller reads the G-code at once and packs
// it into files of its own, which are not synced either; a sync only made the person wait
// for the disk.
bool writeFile(const std::string& path, const std::vector<std::string>& pieces) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    for (const std::string& bytes : pieces) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                ::close(fd);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    return ::close(fd) == 0;
}

struct EngineResult {
    bool started = false;
    int exitCode = -1;
    std::string tail;  // the last lines the engine printed
    std::string message;  // the engine's own word on why it failed, one line ("" when none)
};

// The engine's reason among its last lines: the last line that says "error", else the
// last line that is neither a progress step nor a log record.
std::string engineMessage(const std::vector<std::string>& lines) {
    auto clean = [](std::string l) {
        for (char& c : l)
            if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        const std::size_t a = l.find_first_not_of(' ');
        const std::size_t b = l.find_last_not_of(' ');
        return a == std::string::npos ? std::string() : l.substr(a, b - a + 1);
    };
    std::string fallback;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const std::string l = clean(*it);
        if (l.empty()) continue;
        std::string lower = l;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t arrow = l.find(" => ");
        const bool step = arrow != std::string::npos && arrow <= 3;
        const bool logRecord = l.front() == '[' && lower.find("error") == std::string::npos;
        if (lower.find("error") != std::string::npos && !step) {
            // A log record "[time] [thread] [error] text": the text.
            const std::size_t close = l.rfind("] ");
            return close != std::string::npos ? l.substr(close + 2) : l;
        }
        if (fallback.empty() && !step && !logRecord) fallback = l;
    }
    return fallback;
}

// Runs the engine with its output line-buffered through a pipe; every "NN => text" line
// becomes a progress value between from and to.
// The running engine's process, for the stop handler (0 while none runs).
volatile std::sig_atomic_t g_enginePid = 0;

extern "C" void qvslicerOnStopSignal(int sig) {
    const pid_t engine = static_cast<pid_t>(g_enginePid);
    if (engine > 0) {
        // The engine is stopped and reaped before qvslicer ends, so whoever stopped
        // qvslicer knows the engine has gone once qvslicer has. Only async-signal-safe
        // calls here: kill, waitpid, nanosleep.
        ::kill(engine, SIGTERM);
        bool gone = false;
        for (int i = 0; i < 300 && !gone; ++i) {  // up to 3 s for a clean end
            int status = 0;
            const pid_t r = ::waitpid(engine, &status, WNOHANG);
            gone = r == engine || (r < 0 && errno == ECHILD);
            if (!gone) {
                const timespec pause{0, 10 * 1000 * 1000};
                ::nanosleep(&pause, nullptr);
            }
        }
        if (!gone) {
            ::kill(engine, SIGKILL);
            int status = 0;
            while (::waitpid(engine, &status, 0) < 0 && errno == EINTR) {
            }
        }
        g_enginePid = 0;
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Runs args in the folder dir (the engine's files are named relative to it).
EngineResult runEngine(const std::vector<std::string>& args, const std::string& dir, bool sameBytes,
                       const std::function<void(float)>& progress) {
    EngineResult r;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The engine has no display: it must not try to open one.
    std::vector<std::string> env;
    // Memory blocks of any size up to 32 MiB come from the main heap, whose addresses do not
    // depend on when the engine's logging threads map theirs: some of its orderings follow
    // addresses, and with blocks mapped apart an occasional run came out different.
    // A fixed mmap threshold leaves the trim threshold at its 128 KiB default: the heap then
    // hands its top back to the system after nearly every large free and takes it again at
    // the next allocation, ten times the page faults and half as long again for the slice.
    // A freed top is kept instead (the engine lives for one slice; the addresses handed out
    // are the same either way).
    // The heap asks for huge pages: the engine touches hundreds of MB of fresh memory, a
    // fault per 4 KiB page; on one processor that is 3-12 % of its time, the most on a busy
    // machine (the addresses, and so the bytes of the same-bytes G-code, stay the same).
    std::string tunables = "GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=1073741824:"
                           "glibc.malloc.hugetlb=1";
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "DISPLAY=", 8) == 0 || std::strncmp(*e, "WAYLAND_DISPLAY=", 16) == 0) continue;
        if (std::strncmp(*e, "GLIBC_TUNABLES=", 15) == 0) {
            tunables += ':';
            tunables += *e + 15;
            continue;
        }
        env.emplace_back(*e);
    }
    env.push_back(tunables);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // A stop that arrives between the spawn and the recording of the engine's process
    // would leave the engine running: the stop signals wait until it is recorded. The
    // engine itself starts with no signal blocked.
    sigset_t stops, before, none;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigemptyset(&none);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    ::sigprocmask(SIG_BLOCK, &stops, &before);
    pid_t pid = 0;
    // Some of the engine's orderings follow memory addresses: the address layout is fixed
    // (the child inherits it from this thread). With sameBytes it also runs on one processor,
    // so that its threads cannot finish their shares in varying order: the same job then
    // gives the same G-code, at two to three times the wait.
    cpu_set_t wasAllowed, one;
    const bool pinned = sameBytes && ::sched_getaffinity(0, sizeof wasAllowed, &wasAllowed) == 0;
    if (pinned) {
        int cpu = ::sched_getcpu();
        if (cpu < 0 || !CPU_ISSET(cpu, &wasAllowed))
            for (cpu = 0; cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &wasAllowed); ++cpu) {
            }
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        ::sched_setaffinity(0, sizeof one, &one);
    }
    const int persona = ::personality(0xffffffff);
    if (persona != -1) ::personality(static_cast<unsigned long>(persona) | ADDR_NO_RANDOMIZE);
    const int rc = ::posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
    if (persona != -1) ::personality(static_cast<unsigned long>(persona));
    if (pinned) ::sched_setaffinity(0, sizeof wasAllowed, &wasAllowed);
    if (rc == 0) g_enginePid = static_cast<std::sig_atomic_t>(pid);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return r;
    }
    r.started = true;
    std::string pending;
    std::vector<std::string> lines;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            const std::size_t arrow = line.find(" => ");
            if (arrow != std::string::npos && arrow <= 3) {
                const int percent = std::atoi(line.c_str());
                if (percent >= 0 && percent <= 100) progress(static_cast<float>(percent) / 100.0f);
            }
            lines.push_back(std::move(line));
            if (lines.size() > 20) lines.erase(lines.begin());
        }
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    g_enginePid = 0;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The line buffer ends with 126 or 127 when it cannot run the engine it was given.
    if (r.exitCode == 126 || r.exitCode == 127) {
        for (const auto& l : lines)
            if (l.find("failed to run command") != std::string::npos) r.started = false;
    }
    for (const auto& l : lines) r.tail += l + "\n";
    r.message = engineMessage(lines);
    return r;
}

}  // namespace

void installStopHandler() {
    struct sigaction action {};
    action.sa_handler = qvslicerOnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

namespace {

std::string fault() {
    const char* f = std::getenv("QVSLICER_FAULT");
    return f ? f : "";
}

// A file's bytes mapped read-only and faulted in at once (an empty file maps nothing).
class MappedFile {
public:
    explicit MappedFile(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size >= 0) {
            _size = static_cast<std::size_t>(st.st_size);
            if (_size == 0) {
                _ok = true;
            } else {
                void* at = ::mmap(nullptr, _size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
                if (at != MAP_FAILED) {
                    _data = static_cast<const char*>(at);
                    _ok = true;
                }
            }
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (_data) ::munmap(const_cast<char*>(_data), _size);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    bool ok() const { return _ok; }
    std::string_view view() const { return _data ? std::string_view(_data, _size) : std::string_view(); }

private:
    const char* _data = nullptr;
    std::size_t _size = 0;
    bool _ok = false;
};

// The slot of the tool a stretch read on its own starts with: which of the two it is
// comes from the stretches before it, so the reading pass keeps its E apart from both.
constexpr int kStartTool = 2;

// What the rewrite carries from line to line.
struct RewriteState {
    bool inStart = true;
    bool layerChange = false;
    double layerZ = -1.0;
    int tool = 0;
    // Per tool, and kStartTool's slot (used only while a stretch is read on its own).
    double engineE[3] = {0.0, 0.0, 0.0};
    double base[3] = {0.0, 0.0, 0.0};
    bool firstLayer = false;  // the layer is a body's first: its extrusion is scaled
    double added = 0.0;       // material the scaling added to the current tool's E so far
    // The head in x and y, the engine's feed rate (mm/min) and whether a line laid set it
    // (NaN: not known yet); the feed the printer should have and the one it was last given.
    double x = std::nan(""), y = std::nan(""), feed = std::nan("");
    // The text of x and y when they were not read yet (most lines' are never needed).
    std::string_view xText, yText;
    bool printFeed = false;
    double want = std::nan(""), have = std::nan("");
    bool slowLayer = false;  // the layer's lines are laid slower
    bool overhang = false;   // the lines are an overhanging wall's (the engine's last ";TYPE:")
    double laidInRun = 0.0;  // mm laid since the last travel
    double printZ = 0.0;      // the layer's top
    double nozzleZ = 0.0;     // where the engine's last Z move left the nozzle
    // Bodies printed one after another: how high each stands (the top of the last layer laid
    // in it), and whether this layer's body is known yet.
    std::vector<double> bodyTops;
    bool bodyKnown = false;
    unsigned toolsBefore = 0; // the tools (bits) that laid lines in the layer below
    unsigned toolsNow = 0;    // and in this layer so far
    unsigned leftOnce = 0;    // tools a change has left (the engine retracted them then)
};

// A change of the carried state that a stretch of lines makes, in order: how a stretch
// rewritten on its own learns the state the stretches before it leave. An event says only
// what the stretch itself shows; whatever depends on the state it starts from (which tool
// is on, the E it had, what the first layer's scaling had added) is worked out as the
// events are applied to that state.
struct RewriteEvent {
    enum Kind { E, SetE, Tool, Z, Height, Where, Layer, NozzleZ, Laid, Overhang, Line, Body } kind;
    double value = 0.0;  // E value, the layer top of Z, the nozzle's Z; Overhang: 1 for one
    int tool = 0;        // Body: which body the layer is laid in
    double added = 0.0;  // E: the material the first layer's scaling added since the last event
    double x = 0.0, y = 0.0, feed = 0.0;  // Where: the head and feed (NaN: unchanged)
    bool printFeed = false;
    bool printFeedKnown = false;  // Where: printFeed is the stretch's own (else unchanged)
    std::string_view line = {};   // Line: a line read again against the state it meets
};

// The words of a move line before its comment: where each number starts (npos: absent).
struct MoveWords {
    std::size_t x = std::string_view::npos, y = std::string_view::npos, z = std::string_view::npos,
                e = std::string_view::npos, f = std::string_view::npos;
};
MoveWords moveWords(std::string_view l) {
    MoveWords w;
    const std::size_t end = std::min(l.find(';'), l.size());
    for (std::size_t i = l.find(' '); i < end && i + 1 < end; i = l.find(' ', i + 1)) {
        switch (l[i + 1]) {
            case 'X': w.x = i + 2; break;
            case 'Y': w.y = i + 2; break;
            case 'Z': w.z = i + 2; break;
            case 'E': w.e = i + 2; break;
            case 'F': w.f = i + 2; break;
            default: break;
        }
    }
    return w;
}
// The number at at (its text ends at the first character no number has).
double wordNumber(std::string_view l, std::size_t at) {
    double v = 0.0;
    std::from_chars(l.data() + at, l.data() + l.size(), v);
    return v;
}
// A coordinate of the state, read from its text the first time it is needed.
double coordinate(double& v, std::string_view& text) {
    if (!text.empty()) {
        std::from_chars(text.data(), text.data() + text.size(), v);
        text = {};
    }
    return v;
}
bool isMove(std::string_view l) {
    return l.size() >= 3 && l[0] == 'G' && (l[1] == '0' || l[1] == '1') && l[2] == ' ';
}
// An arc, clockwise (G2) or not (G3).
bool isArc(std::string_view l) {
    return l.size() >= 3 && l[0] == 'G' && (l[1] == '2' || l[1] == '3') && l[2] == ' ';
}

// A line as the printer reads it: blanks before its command are skipped.
std::string_view withoutLeadingBlanks(std::string_view l) {
    std::size_t at = 0;
    while (at < l.size() && (l[at] == ' ' || l[at] == '\t')) ++at;
    return l.substr(at);
}

constexpr int kUnknownTool = -2;
// The tool a tool-change command ("T0", "T1 ; comment", "T01") selects, read as the printer
// reads it (the number with its leading zeros, up to the first character that is no
// digit); -1 for a command that selects none, kUnknownTool for a tool this printer does not
// have. The command's leading blanks are skipped already.
int toolOfCommand(std::string_view l) {
    if (l.size() < 2 || l[0] != 'T' || !std::isdigit(static_cast<unsigned char>(l[1]))) return -1;
    std::size_t at = 1;
    while (at + 1 < l.size() && l[at] == '0' && std::isdigit(static_cast<unsigned char>(l[at + 1]))) ++at;
    std::size_t end = at;
    while (end < l.size() && std::isdigit(static_cast<unsigned char>(l[end]))) ++end;
    const std::string_view digits = l.substr(at, end - at);
    return digits == "0" ? 0 : digits == "1" ? 1 : kUnknownTool;
}
// The same for a whole line, blanks and all.
int toolOfLine(std::string_view l) { return toolOfCommand(withoutLeadingBlanks(l)); }

// Whether the lines laid from text's start to the next layer change cover less than area
// mm^2, with the head at (x, y) and the E axis at e to begin with. Stops reading as soon as
// they cover more: a small layer is read twice, a large one hardly.
bool smallLayer(std::string_view text, double x, double y, double e, double area, double width) {
    double covered = 0.0;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t nl = text.find('\n', from);
        if (nl == std::string_view::npos) nl = text.size();
        const std::string_view line = withoutLeadingBlanks(text.substr(from, nl - from));
        from = nl + 1;
        if (line.rfind(";LAYER_CHANGE", 0) == 0) break;
        // Another tool's E axis: its first line laid counts.
        if (toolOfCommand(line) != -1) e = -std::numeric_limits<double>::infinity();
        const bool move = isMove(line);
        if (!move && line.rfind("G92", 0) != 0) continue;
        const MoveWords w = moveWords(line);
        if (!move) {
            if (w.e != std::string_view::npos) e = wordNumber(line, w.e);
            continue;
        }
        const double nx = w.x != std::string_view::npos ? wordNumber(line, w.x) : x;
        const double ny = w.y != std::string_view::npos ? wordNumber(line, w.y) : y;
        if (w.e != std::string_view::npos) {
            const double ne = wordNumber(line, w.e);
            if (ne > e && !std::isnan(x) && !std::isnan(y)) covered += std::hypot(nx - x, ny - y) * width;
            e = ne;
            if (covered >= area) return false;
        }
        x = nx;
        y = ny;
    }
    return covered > 0.0;
}

// The text a writing pass makes. A reading pass (for stretches rewritten side by side) has
// none: every piece of text it is given is dropped.
class Output {
public:
    explicit Output(std::string* text) : _text(text) {}
    bool writing() const { return _text != nullptr; }
    Output& operator<<(std::string_view s) {
        if (_text) _text->append(s);
        return *this;
    }
    Output& operator<<(char c) {
        if (_text) *_text += c;
        return *this;
    }
    // A coordinate or an E value with the given number of decimals.
    Output& fixed(double v, int decimals) {
        if (_text) appendFixed(*_text, v, decimals);
        return *this;
    }
    // A feed rate (mm/min) to a thousandth, without trailing zeros.
    Output& feed(double v) {
        if (_text) appendFeed(*_text, v);
        return *this;
    }
    // A line of the purge, written as printf writes it.
    template <typename... V>
    Output& printf(const char* format, V... v) {
        if (_text) {
            char t[160];
            std::snprintf(t, sizeof t, format, v...);
            *_text += t;
        }
        return *this;
    }

private:
    std::string* _text;
};

// Whether (x, y) (mm) lies in the zone.
bool pointIn(const BodyZone& b, double x, double y) {
    if (x < b.minX || x > b.maxX || y < b.minY || y > b.maxY) return false;
    const double ax = x * 1000.0, ay = y * 1000.0;
    bool inside = false;
    for (const IntPath& p : b.area)
        for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
            const double cx = static_cast<double>(p[j].X), cy = static_cast<double>(p[j].Y);
            const double dx = static_cast<double>(p[i].X), dy = static_cast<double>(p[i].Y);
            if ((dy > ay) != (cy > ay) && ax < (cx - dx) * (ay - dy) / (cy - dy) + dx) inside = !inside;
        }
    return inside;
}

// Whether the straight move from (x0, y0) to (x1, y1) (mm) meets the body's area: crosses
// one of its sides or lies in it.
bool moveMeets(const BodyZone& b, double x0, double y0, double x1, double y1) {
    if (std::max(x0, x1) < b.minX || std::min(x0, x1) > b.maxX || std::max(y0, y1) < b.minY ||
        std::min(y0, y1) > b.maxY)
        return false;
    const double ax = x0 * 1000.0, ay = y0 * 1000.0, bx = x1 * 1000.0, by = y1 * 1000.0;
    auto side = [](double px, double py, double qx, double qy, double rx, double ry) {
        const double t = (qx - px) * (ry - py) - (qy - py) * (rx - px);
        return (t > 0.0) - (t < 0.0);
    };
    for (const IntPath& p : b.area)
        for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
            const double cx = static_cast<double>(p[j].X), cy = static_cast<double>(p[j].Y);
            const double dx = static_cast<double>(p[i].X), dy = static_cast<double>(p[i].Y);
            if (side(ax, ay, bx, by, cx, cy) * side(ax, ay, bx, by, dx, dy) <= 0 &&
                side(cx, cy, dx, dy, ax, ay) * side(cx, cy, dx, dy, bx, by) <= 0)
                return true;
        }
    // Crossing no side, the move lies wholly in the area or wholly out of it.
    return pointIn(b, x0, y0);
}


// The purge after a change of tool (see ToolChangeRules), right after the change: E counts
// from 0 there, and counts from 0 again after it. The head starts at (x, y) (NaN: not
// known) and goes back there; where it does not know where it started it stays at the
// purge's end. Gives where the head stops in x and y.
std::pair<double, double> appendPurge(Output& out, const RewriteState& st, const ToolChangeRules& c, double x,
                                      double y) {
    const bool known = !std::isnan(x) && !std::isnan(y);
    const double startX = c.spotX + c.purgeRadius, startY = c.spotY;
    // Round the circle in chords of a 32nd of a turn, the last one short.
    constexpr double kTurn = 2.0 * M_PI / 32.0;
    const double chord = 2.0 * c.purgeRadius * std::sin(kTurn / 2.0);
    std::vector<std::pair<double, double>> circle;
    double laid = 0.0, angle = 0.0;
    while (laid < c.purgeLength - 1e-9) {
        const double len = std::min(chord, c.purgeLength - laid);
        angle += len < chord ? 2.0 * std::asin(len / (2.0 * c.purgeRadius)) : kTurn;
        laid += len;
        circle.push_back({c.spotX + c.purgeRadius * std::cos(angle), c.spotY + c.purgeRadius * std::sin(angle)});
    }
    const std::pair<double, double> end = circle.empty() ? std::pair{startX, startY} : circle.back();
    // High enough over every body the way there, round and back crosses that may stand
    // taller than the purge's lift above the layer.
    double z = std::max(st.printZ + c.purgeLift, st.nozzleZ);
    for (const StandingBody& b : c.bodies) {
        const std::size_t k = static_cast<std::size_t>(&b - c.bodies.data());
        const double over = (k < st.bodyTops.size() ? st.bodyTops[k] : 0.0) + c.purgeLift;
        if (over <= z) continue;
        bool meets =
            known && (moveMeets(b.purge, x, y, startX, startY) || moveMeets(b.purge, end.first, end.second, x, y));
        for (std::size_t i = 0; i < circle.size() && !meets; ++i) {
            const auto& from = i == 0 ? std::pair{startX, startY} : circle[i - 1];
            meets = moveMeets(b.purge, from.first, from.second, circle[i].first, circle[i].second);
        }
        if (meets) z = over;
    }
    const double travel = c.travelSpeed * 60.0, rise = c.zSpeed * 60.0;
    out.printf("G1 Z%.3f F%.0f\n", std::min(z, c.topZ), rise);
    out.printf("G1 X%.3f Y%.3f F%.0f\n", startX, startY, travel);
    const double prime = (st.leftOnce & (1u << st.tool)) != 0 ? c.toolchangeRetract[st.tool] : 0.0;
    double e = prime;
    if (prime > 0.0) out.printf("G1 E%.5f F%.0f\n", e, c.primeSpeed * 60.0);
    laid = 0.0;
    for (std::size_t k = 0; k < circle.size(); ++k) {
        const double len = std::min(chord, c.purgeLength - laid);
        laid += len;
        e += len * c.ePerMm;
        out.printf("G1 X%.3f Y%.3f E%.5f", circle[k].first, circle[k].second, e);
        if (k == 0) out.printf(" F%.0f", c.purgeSpeed * 60.0);
        out << '\n';
    }
    if (prime > 0.0) out.printf("G1 E%.5f F%.0f\n", e - prime, c.primeSpeed * 60.0);
    out << "G92 E0\n";
    if (known) out.printf("G1 X%.3f Y%.3f F%.0f\n", x, y, travel);
    out.printf("G1 Z%.3f F%.0f\n", st.nozzleZ, rise);
    return known ? std::pair{x, y} : end;
}

// The rules a rewrite follows, the same for every line.
struct RewriteRules {
    const std::map<long long, double>& thicknessAt;
    const FirstLayerExtrusion& first;
    const LayingSpeeds& speeds;
    const ToolChangeRules& change;
    bool ramps() const { return speeds.startRatio < 1.0 && speeds.startDistance > 0.0; }
    bool slows() const { return speeds.slowArea > 0.0 && speeds.slowRate != 1.0; }
    bool capsOverhangs() const { return speeds.overhangFeed > 0.0; }
    bool sharesNewColours() const { return change.interfaceSpeed != 1.0; }
    // Whether the printer's feed may differ from the engine's for a move that gives none.
    bool setsFeeds() const { return ramps() || slows() || capsOverhangs() || sharesNewColours(); }
};

// One pass of the rewrite over a stretch of the engine's G-code, from the state st on: a
// line reader and one handler per kind of line. A writing pass makes the text; every pass
// keeps st and notes its changes in events (when given), from which the stretches after it
// learn the state they start in. Line by line in place: the engine's G-code runs to tens of MB.
//
// A stretch read on its own (alone) does not know the state it starts from: which tool is
// on (its lines go to kStartTool's slot until a change names one), the tools' E values, the
// feed and whether it is a speed of laying, the kind of the lines. The reading never
// guesses them: what a line does that depends on them is left to the line itself, noted as
// a Line event and read again against the true state when the events are applied; what
// follows from the line alone (its E, its feed) the reading knows from there on.
class LineRewriter {
public:
    LineRewriter(const RewriteRules& rules, RewriteState& st, std::string* out, std::vector<RewriteEvent>* events,
                 bool alone = false)
        : _rules(rules), _st(st), _out(out), _events(events), _eKnown(alone ? 0u : ~0u), _overhangKnown(!alone),
          _printFeedKnown(!alone) {
        if (alone) _st.tool = kStartTool;
    }

    void rewrite(std::string_view text) {
        std::size_t from = 0;
        while (from < text.size()) {
            std::size_t nl = text.find('\n', from);
            if (nl == std::string_view::npos) nl = text.size();
            std::string_view line(text.data() + from, nl - from);
            from = nl + 1;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            handle(withoutLeadingBlanks(line), text.substr(std::min(from, text.size())));
        }
        noteWhere();
    }

    // An event a stretch read on its own noted, applied to the state it meets (this pass
    // makes no text and notes nothing): the same handlers the lines themselves go through.
    void apply(const RewriteEvent& e) {
        switch (e.kind) {
            case RewriteEvent::E:
                _st.engineE[_st.tool] = e.value;
                _st.added += e.added;
                break;
            case RewriteEvent::SetE: setEngineE(e.value); break;
            case RewriteEvent::Tool: toolChange(e.tool); break;
            case RewriteEvent::Z: setLayerTop(e.value); break;
            case RewriteEvent::Height:
                _st.layerZ = -1.0;
                _st.layerChange = false;
                break;
            case RewriteEvent::Layer: layerChange({}); break;
            case RewriteEvent::NozzleZ: _st.nozzleZ = e.value; break;
            case RewriteEvent::Laid: _st.toolsNow |= 1u << _st.tool; break;
            case RewriteEvent::Overhang: _st.overhang = e.value != 0.0; break;
            case RewriteEvent::Line: rewrite(e.line); break;
            case RewriteEvent::Body:
                // The layer's body is the one its first laid line ends in; a stretch read on
                // its own cannot know whether the stretches before it found that line already,
                // nor the layer's height, so both come from the state met here.
                if (!_st.bodyKnown) {
                    _st.bodyKnown = true;
                    const auto k = static_cast<std::size_t>(e.tool);
                    if (_st.bodyTops.size() <= k) _st.bodyTops.resize(k + 1, 0.0);
                    _st.bodyTops[k] = std::max(_st.bodyTops[k], _st.printZ);
                }
                break;
            case RewriteEvent::Where:
                if (!std::isnan(e.x)) {
                    _st.x = e.x;
                    _st.xText = {};
                }
                if (!std::isnan(e.y)) {
                    _st.y = e.y;
                    _st.yText = {};
                }
                if (!std::isnan(e.feed)) _st.feed = e.feed;
                if (e.printFeedKnown) _st.printFeed = e.printFeed;
                break;
        }
    }

private:
    static bool startsWith(std::string_view l, std::string_view p) { return l.substr(0, p.size()) == p; }
    static double number(std::string_view t) {
        double v = 0.0;
        std::from_chars(t.data(), t.data() + t.size(), v);
        return v;
    }

    // One line; rest is the text after it (a small layer is read ahead).
    void handle(std::string_view line, std::string_view rest) {
        // The engine stamps its output with the time of day; the same job gives the same file.
        if (startsWith(line, "; generated by")) return;
        if (line == ";LAYER_CHANGE") return layerChange(rest);
        if (_st.layerChange && startsWith(line, ";Z:")) return layerTop(line);
        if (startsWith(line, ";TYPE:")) return lineType(line);
        if (startsWith(line, ";HEIGHT:")) return height(line);
        if (const int tool = toolOfCommand(line); tool != -1) {
            // Any other tool is refused before the rewrite (unknownToolChange); should one
            // reach it, it is left as it stands rather than taken for one of the two.
            if (tool != kUnknownTool) return toolChange(tool);
            return copy(line);
        }
        if (!_st.inStart && startsWith(line, "G28")) return;
        if (startsWith(line, "G92")) return setE(line);
        const bool arc = isArc(line);
        if (arc || isMove(line)) return move(line, arc);
        copy(line);
    }

    void copy(std::string_view line) { _out << line << '\n'; }

    void note(const RewriteEvent& e) {
        if (!_events) return;
        _events->push_back(e);
    }
    // The current tool's E is now v: the E event carries what the first layer's scaling
    // added since the last one. Of a run of E values only the last one matters.
    void noteE(double v) {
        if (!_events) return;
        const double added = _st.added - _addedNoted;
        _addedNoted = _st.added;
        if (!_events->empty() && _events->back().kind == RewriteEvent::E) {
            _events->back().value = v;
            _events->back().added += added;
        } else {
            RewriteEvent e{RewriteEvent::E, v};
            e.added = added;
            _events->push_back(e);
        }
    }
    // What the stretch knows of the head and the feed so far.
    void noteWhere() {
        if (!_events) return;
        RewriteEvent where{RewriteEvent::Where};
        where.x = coordinate(_st.x, _st.xText);
        where.y = coordinate(_st.y, _st.yText);
        where.feed = _st.feed;
        where.printFeed = _st.printFeed;
        where.printFeedKnown = _printFeedKnown;
        _events->push_back(where);
    }
    // The scaling's count starts anew (a tool change, the engine's G92, a new layer).
    void addedFromZero() { _st.added = _addedNoted = 0.0; }

    // A slowed line is never slower than the slowest feed, nor than it was.
    double slowed(double feed) const {
        const LayingSpeeds& s = _rules.speeds;
        return std::max(feed * s.slowRate, std::min(feed, s.slowestFeed));
    }
    // The feed the printer gets for the engine's: a speed of laying is slowed on a small layer
    // and cut to the colour-change share on a new colour's first layer: the slower of the
    // two, never both.
    double wanted() const {
        if (!_st.printFeed) return _st.feed;
        double f = _st.slowLayer ? slowed(_st.feed) : _st.feed;
        const double share = _rules.change.interfaceSpeed;
        if (share != 1.0 && _st.toolsBefore != 0 && (_st.toolsBefore & (1u << _st.tool)) == 0)
            f = std::min(f, _st.feed * share);
        if (_st.overhang && _rules.capsOverhangs()) f = std::min(f, _rules.speeds.overhangFeed);
        return f;
    }

    // A line laid (E forward by laid while moving in x or y, or not: xy) by the current tool.
    // In a first layer it puts down the scaled material (retractions and their refills stay
    // as they are), and the tool lays in this layer: the layer above is no new colour's first.
    void lay(double laid, bool xy) {
        if (!(laid > 0.0 && xy)) return;
        if (_st.firstLayer) _st.added += laid * (_rules.first.scale - 1.0);
        if ((_st.toolsNow & (1u << _st.tool)) == 0) {
            _st.toolsNow |= 1u << _st.tool;
            note({RewriteEvent::Laid});
        }
    }

    // E continues from 0 after each tool change: the engine's value less its base, with what
    // the first layer's scaling added.
    double printedE(double engineE) const { return engineE - _st.base[_st.tool] + _st.added; }

    void layerChange(std::string_view rest) {
        // What the first layer's scaling added is given back before the next layer: from
        // here on the E axis reads the engine's own values again.
        if (_st.added != 0.0) {
            _st.added = 0.0;
            _out << "G92 E";
            _out.fixed(printedE(_st.engineE[_st.tool]), 5) << '\n';
        }
        addedFromZero();
        _st.firstLayer = false;
        note({RewriteEvent::Layer});
        _st.toolsBefore = _st.inStart ? 0u : _st.toolsNow;
        _st.toolsNow = 0;
        _st.bodyKnown = false;
        _st.inStart = false;
        _st.layerChange = true;
        _st.laidInRun = 0.0;
        if (_rules.setsFeeds()) {
            // Only the text needs to know whether the layer is small: the read-ahead is left
            // to the writing pass.
            _st.slowLayer = _out.writing() && _rules.slows() &&
                            smallLayer(rest, coordinate(_st.x, _st.xText), coordinate(_st.y, _st.yText),
                                       _st.engineE[_st.tool], _rules.speeds.slowArea, _rules.speeds.lineWidth);
            _st.have = std::nan("");  // given again before the layer's first move without a feed
        }
        _st.want = wanted();
    }

    // The kind of the lines that follow: an overhanging wall's are laid no faster than its speed.
    void lineType(std::string_view line) {
        const bool overhang = line == ";TYPE:Overhang perimeter";
        if (overhang != _st.overhang || !_overhangKnown) {
            _st.overhang = overhang;
            _overhangKnown = true;
            note({RewriteEvent::Overhang, overhang ? 1.0 : 0.0});
            _st.want = wanted();
        }
        copy(line);
    }

    void layerTop(std::string_view line) { setLayerTop(number(line.substr(3))); }
    void setLayerTop(double z) {
        _st.layerZ = _st.printZ = z;
        const FirstLayerExtrusion& first = _rules.first;
        _st.firstLayer = first.scale != 1.0 && std::find(first.tops.begin(), first.tops.end(),
                                                         std::llround(_st.layerZ * 1000.0)) != first.tops.end();
        note({RewriteEvent::Z, _st.layerZ});
    }

    void height(std::string_view line) {
        // Only the height right after a layer change starts a layer; bridges inside a layer
        // report their own heights too.
        if (!_st.layerChange) return;
        // The engine gives the step from the plate's previous layer top, which for bodies
        // whose layers end at different heights is not the layer's thickness: the thickness
        // comes from the layer tops it was given where it can.
        double h = number(line.substr(8));
        const auto known = _rules.thicknessAt.find(std::llround(_st.layerZ * 1000.0));
        if (known != _rules.thicknessAt.end()) h = known->second;
        _st.layerZ = -1.0;
        note({RewriteEvent::Height});
        _out.printf(";layer:%.3f\n", std::round(h * 1000.0) / 1000.0);
        _st.layerChange = false;
    }

    void toolChange(int tool) {
        // A change after the start: the engine retracted the tool it leaves.
        const bool changed = !_st.inStart;
        if (changed) _st.leftOnce |= 1u << _st.tool;
        _st.tool = tool;
        _out << (tool == 1 ? "M108 T1\nG92 E0\n" : "M108 T0\nG92 E0\n");
        if (changed && _rules.change.purgeLength > 0.0) {
            // The head stops where the purge ends, at the purge's feed: the engine's next
            // line laid starts a run, and its feed is given again before its next move.
            // A reading pass that knows where the head starts needs nothing of it: the head
            // comes back there.
            const double x = coordinate(_st.x, _st.xText), y = coordinate(_st.y, _st.yText);
            if (_out.writing() || std::isnan(x) || std::isnan(y))
                std::tie(_st.x, _st.y) = appendPurge(_out, _st, _rules.change, x, y);
            _st.xText = _st.yText = {};
            _st.laidInRun = 0.0;
            _st.have = _rules.change.zSpeed * 60.0;
        }
        _st.want = wanted();
        _st.base[_st.tool] = _st.engineE[_st.tool];
        addedFromZero();
        note({RewriteEvent::Tool, 0.0, _st.tool});
    }

    void setE(std::string_view line) {
        const std::size_t at = moveWords(line).e;
        if (at != std::string_view::npos) {
            setEngineE(wordNumber(line, at));
            note({RewriteEvent::SetE, _st.engineE[_st.tool]});
        }
        copy(line);
    }
    void setEngineE(double v) {
        _st.engineE[_st.tool] = v;
        _st.base[_st.tool] = 0.0;
        _eKnown |= 1u << _st.tool;
        addedFromZero();
    }

    // A straight move, or an arc (G2, G3): the same rules of speed and material, but an arc
    // is laid whole, and always moves the head (a full circle ends where it began).
    void move(std::string_view line, bool arc) {
        constexpr std::size_t kNone = std::string_view::npos;
        const MoveWords w = moveWords(line);
        if (w.e != kNone && (_eKnown & (1u << _st.tool)) == 0) return eNotKnown(line, w);
        const bool xy = arc || w.x != kNone || w.y != kNone;
        const double v = w.e != kNone ? wordNumber(line, w.e) : _st.engineE[_st.tool];
        const double laid = v - _st.engineE[_st.tool];
        const bool laying = laid > 0.0 && xy;
        if (w.f != kNone) {
            _st.feed = wordNumber(line, w.f);
            // A feed on a line of its own or on a line laid is a speed of laying.
            _st.printFeed = laying || (!xy && w.e == kNone && w.z == kNone);
            _printFeedKnown = true;
            _st.want = wanted();
        } else if (laying && !(_st.printFeed && _printFeedKnown)) {
            // A line laid at the feed a refill or a travel set (the engine gives no feed again
            // when the laying speed is the same): that feed is now a speed of laying.
            _st.printFeed = true;
            _printFeedKnown = true;
            _st.want = wanted();
        }
        // The engine moves in Z on lines of their own; the purge goes back to that Z.
        if (w.z != kNone && w.e == kNone && !xy) {
            _st.nozzleZ = wordNumber(line, w.z);
            note({RewriteEvent::NozzleZ, _st.nozzleZ});
        }
        const double before = printedE(_st.engineE[_st.tool]);
        if (laying && !_st.bodyKnown && !_rules.change.bodies.empty()) noteBody(line, w);
        lay(laid, xy);
        const double after = printedE(v);
        if (w.e != kNone) {
            _st.engineE[_st.tool] = v;
            noteE(v);
        }
        // A travel lower than a body standing in its way goes over it and comes back down.
        const double over = _out.writing() && xy && w.e == kNone && w.z == kNone ? travelHeight(line, w) : 0.0;
        if (over > 0.0) {
            const double f = !std::isnan(_st.want) ? _st.want : _st.feed;
            _out.printf("G1 Z%.3f F%.0f\n", over, _rules.change.zSpeed * 60.0);
            if (w.f == kNone) {
                _out << "G1 F";
                _out.feed(f) << '\n';
            }
            _st.have = f;
        }
        // Where a line goes is read only while a run rises to its speed, and only for the text.
        double length = 0.0;
        if (!arc && _out.writing() && _rules.ramps() && laying && _st.laidInRun < _rules.speeds.startDistance)
            length = writeRising(line, w, before, after);
        else
            writeMove(line, w, after);
        if (over > 0.0) {
            _out.printf("G1 Z%.3f F%.0f\n", _st.nozzleZ, _rules.change.zSpeed * 60.0);
            _out << "G1 F";
            _out.feed(!std::isnan(_st.have) ? _st.have : _st.feed) << '\n';
        }
        if (arc) {
            // An arc's length is not read: it neither starts nor ends a run.
        } else if (laying) {
            _st.laidInRun += length;
        } else if (xy || w.z != kNone) {
            _st.laidInRun = 0.0;
        }
        if (w.x != kNone) _st.xText = line.substr(w.x);
        if (w.y != kNone) _st.yText = line.substr(w.y);
    }

    // The body a layer of bodies printed one after another is laid in: the first one that a
    // line laid in the layer ends in. It stands as high as the layer from here on.
    void noteBody(std::string_view line, const MoveWords& w) {
        const std::vector<StandingBody>& bodies = _rules.change.bodies;
        const double x = w.x != std::string_view::npos ? wordNumber(line, w.x) : coordinate(_st.x, _st.xText);
        const double y = w.y != std::string_view::npos ? wordNumber(line, w.y) : coordinate(_st.y, _st.yText);
        if (std::isnan(x) || std::isnan(y)) return;
        for (std::size_t k = 0; k < bodies.size(); ++k) {
            if (!pointIn(bodies[k].own, x, y)) continue;
            _st.bodyKnown = true;
            if (_st.bodyTops.size() <= k) _st.bodyTops.resize(k + 1, 0.0);
            _st.bodyTops[k] = std::max(_st.bodyTops[k], _st.printZ);
            note({RewriteEvent::Body, _st.printZ, static_cast<int>(k)});
            return;
        }
    }

    // The height a travel must rise to (0: none): kTravelRise over the tallest body it
    // crosses that stands taller than the nozzle (only bodies printed one after another
    // do). Only the text needs it.
    double travelHeight(std::string_view line, const MoveWords& w) {
        const ToolChangeRules& c = _rules.change;
        double tallest = 0.0;
        for (double top : _st.bodyTops) tallest = std::max(tallest, top);
        if (tallest <= _st.nozzleZ + 1e-6) return 0.0;
        const double x0 = coordinate(_st.x, _st.xText), y0 = coordinate(_st.y, _st.yText);
        const double x1 = w.x != std::string_view::npos ? wordNumber(line, w.x) : x0;
        const double y1 = w.y != std::string_view::npos ? wordNumber(line, w.y) : y0;
        if (std::isnan(x0) || std::isnan(y0) || (std::isnan(_st.want) && std::isnan(_st.feed))) return 0.0;
        double z = 0.0;
        for (std::size_t k = 0; k < c.bodies.size() && k < _st.bodyTops.size(); ++k) {
            const double standing = _st.bodyTops[k];
            if (standing > _st.nozzleZ + 1e-6 && standing + kTravelRise > z &&
                moveMeets(c.bodies[k].travel, x0, y0, x1, y1))
                z = standing + kTravelRise;
        }
        return std::min(z, c.topZ);
    }

    // A move with an E value while this reading (of a stretch on its own) does not know the
    // tool's E before it: whether it lays, how much the first layer's scaling adds to it, and
    // so whether its feed is a speed of laying, depend on the state the stretch starts from.
    // It is read again against that state; from here on its E and its feed are known.
    void eNotKnown(std::string_view line, const MoveWords& w) {
        noteWhere();
        RewriteEvent again{RewriteEvent::Line};
        again.line = line;
        note(again);
        if (w.f != std::string_view::npos) _st.feed = wordNumber(line, w.f);
        _printFeedKnown = false;
        _st.engineE[_st.tool] = wordNumber(line, w.e);
        _eKnown |= 1u << _st.tool;
        addedFromZero();
        if (w.x != std::string_view::npos) _st.xText = line.substr(w.x);
        if (w.y != std::string_view::npos) _st.yText = line.substr(w.y);
    }

    // A line laid while its run rises to its speed: in pieces, each at the speed of the
    // step of the run it lies in (or as it stands when its start is not known). Gives its length.
    double writeRising(std::string_view line, const MoveWords& w, double before, double after) {
        constexpr std::size_t kNone = std::string_view::npos;
        const LayingSpeeds& s = _rules.speeds;
        const double x0 = coordinate(_st.x, _st.xText), y0 = coordinate(_st.y, _st.yText);
        const double nx = w.x != kNone ? wordNumber(line, w.x) : x0;
        const double ny = w.y != kNone ? wordNumber(line, w.y) : y0;
        const double length = !std::isnan(x0) && !std::isnan(y0) ? std::hypot(nx - x0, ny - y0) : 0.0;
        if (!(length > 0.0) || std::isnan(_st.want)) {
            writeMove(line, w, after);
            return length;
        }
        const double step = s.startDistance / LayingSpeeds::kStartSteps;
        for (double at = _st.laidInRun, end = _st.laidInRun + length; at < end - 1e-9;) {
            // A step's end met within a micrometre is met: no piece of nothing.
            const double k = std::floor(at / step + 1e-6);
            double to = k < LayingSpeeds::kStartSteps ? std::min(end, (k + 1.0) * step) : end;
            if (end - to < 1e-3) to = end;
            const double t = (to - _st.laidInRun) / length;
            const double f = k < LayingSpeeds::kStartSteps
                                 ? _st.want * (s.startRatio + (1.0 - s.startRatio) * k / LayingSpeeds::kStartSteps)
                                 : _st.want;
            _out << "G1 X";
            _out.fixed(x0 + t * (nx - x0), 3) << " Y";
            _out.fixed(y0 + t * (ny - y0), 3) << " E";
            _out.fixed(before + t * (after - before), 5) << " F";
            _out.feed(f) << '\n';
            _st.have = f;
            at = to;
        }
        return length;
    }

    // A move with its E and feed as the printer gets them, its feed given first when the
    // printer's differs from the one it should have.
    void writeMove(std::string_view line, const MoveWords& w, double after) {
        constexpr std::size_t kNone = std::string_view::npos;
        if (_rules.setsFeeds() && w.f == kNone && !std::isnan(_st.want) && _st.have != _st.want) {
            _out << "G1 F";
            _out.feed(_st.want) << '\n';
        }
        std::size_t copied = 0;
        auto replace = [&](std::size_t at, auto write) {
            _out << line.substr(copied, at - copied);
            write();
            copied = wordEnd(line, at);
        };
        const bool newFeed = w.f != kNone && _st.want != _st.feed;
        if (w.e != kNone && (!newFeed || w.e < w.f)) replace(w.e, [&] { _out.fixed(after, 5); });
        if (newFeed) replace(w.f, [&] { _out.feed(_st.want); });
        if (w.e != kNone && newFeed && w.e > w.f) replace(w.e, [&] { _out.fixed(after, 5); });
        _out << line.substr(copied) << '\n';
        if (w.f != kNone || !std::isnan(_st.want)) _st.have = _st.want;
    }

    // Where the word whose number starts at at ends.
    static std::size_t wordEnd(std::string_view line, std::size_t at) {
        while (at < line.size() && line[at] != ' ' && line[at] != ';') ++at;
        return at;
    }

    const RewriteRules& _rules;
    RewriteState& _st;
    Output _out;
    std::vector<RewriteEvent>* _events;
    unsigned _eKnown;       // the slots whose E this reading knows
    bool _overhangKnown;    // the kind of the lines is the stretch's own
    bool _printFeedKnown;   // whether the feed is a speed of laying is the stretch's own
    double _addedNoted = 0.0;  // of the scaling's count, what the events carry so far
};

void rewriteLines(std::string_view text, RewriteState& st, const RewriteRules& rules, std::string* out,
                  std::vector<RewriteEvent>* events, bool alone = false) {
    LineRewriter(rules, st, out, events, alone).rewrite(text);
}

}  // namespace

namespace {

// The first line of the text (without its line end) for which verdict says true, or the
// first for which it says false to stop; empty when none.
template <typename Verdict>
std::string firstLineFound(std::string_view text, Verdict verdict) {
    for (std::size_t from = 0; from < text.size();) {
        std::size_t nl = text.find('\n', from);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(from, nl - from);
        from = nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (const std::optional<bool> found = verdict(line)) return *found ? std::string(line) : std::string();
    }
    return "";
}

}  // namespace

std::string unknownToolChange(std::string_view engine) {
    return firstLineFound(engine, [](std::string_view line) -> std::optional<bool> {
        if (toolOfLine(line) == kUnknownTool) return true;
        return std::nullopt;
    });
}

std::string moveBeforeAnyFeed(std::string_view engine) {
    return firstLineFound(engine, [](std::string_view line) -> std::optional<bool> {
        const std::string_view command = withoutLeadingBlanks(line);
        if (!isMove(command) && !isArc(command)) return std::nullopt;
        // The feed is kept from line to line: once given, every later move has one.
        return moveWords(command).f == std::string_view::npos;
    });
}

std::vector<std::string> rewriteGcodeInPieces(std::string_view engine, const std::map<long long, double>& thicknessAt,
                                              std::size_t pieceBytes, const FirstLayerExtrusion& first,
                                              const LayingSpeeds& speeds, const ToolChangeRules& change) {
    // The text is cut at layer changes into stretches of about pieceBytes. Each stretch is
    // read once side by side for the changes it makes to the carried state (tool, E, layer
    // top), from no guess of the state it starts in; the state at each stretch's start then
    // follows in order, the events applied to it, and the stretches are rewritten side by
    // side. The result is the one pass over the whole text, line by line.
    pieceBytes = std::max<std::size_t>(pieceBytes, 1);
    std::vector<std::size_t> starts{0};
    constexpr std::string_view kChange = ";LAYER_CHANGE";
    for (std::size_t at = engine.find(kChange, std::min(pieceBytes, engine.size())); at != std::string_view::npos;
         at = engine.find(kChange, at + 1)) {
        const std::size_t end = at + kChange.size();
        const bool wholeLine = (at == 0 || engine[at - 1] == '\n') &&
                               (end == engine.size() || engine[end] == '\n' || engine[end] == '\r');
        if (!wholeLine || at <= starts.back()) continue;
        starts.push_back(at);
        if (at + pieceBytes >= engine.size()) break;
        at += pieceBytes - 1;
    }
    const std::size_t count = starts.size();
    starts.push_back(engine.size());
    const RewriteRules rules{thicknessAt, first, speeds, change};
    auto stretch = [&](std::size_t k) { return engine.substr(starts[k], starts[k + 1] - starts[k]); };
    std::vector<std::vector<RewriteEvent>> events(count);
    forEachIndex(count, [&](std::size_t k) {
        // The first stretch starts where the one pass does; every other on its own.
        RewriteState scratch;
        rewriteLines(stretch(k), scratch, rules, nullptr, &events[k], k > 0);
    });
    std::vector<RewriteState> at(count);
    RewriteState st;
    LineRewriter applying(rules, st, nullptr, nullptr);
    for (std::size_t k = 0; k < count; ++k) {
        at[k] = st;
        for (const RewriteEvent& e : events[k]) applying.apply(e);
    }
    std::vector<std::string> pieces(count);
    forEachIndex(count, [&](std::size_t k) {
        pieces[k].reserve(starts[k + 1] - starts[k] + (starts[k + 1] - starts[k]) / 16 + 64);
        rewriteLines(stretch(k), at[k], rules, &pieces[k], nullptr);
    });
    pieces.erase(std::remove_if(pieces.begin(), pieces.end(), [](const std::string& p) { return p.empty(); }),
                 pieces.end());
    return pieces;
}

std::string rewriteGcode(std::string_view engine, const std::map<long long, double>& thicknessAt,
                         const FirstLayerExtrusion& first, const LayingSpeeds& speeds,
                         const ToolChangeRules& change) {
    std::string whole;
    whole.reserve(engine.size() + engine.size() / 16);
    RewriteState st;
    const RewriteRules rules{thicknessAt, first, speeds, change};
    rewriteLines(engine, st, rules, &whole, nullptr);
    return whole;
}

// Reads one model and makes it ready for the engine: its mesh (welded, in the canonical
// order), its layer tops when it is a layer-loop model, its drawn brim. Returns why it
// cannot be used ("" when it can).
std::string prepareModel(const ModelArg& arg, const Arguments& a, const Settings& settings, const LoopRules& rules,
                         PreparedModel& m) {
    std::string error;
    m.arg = arg;
    std::shared_ptr<const GpLoops> brimLoops;
    if (arg.format == "gp") {
        std::vector<GpLayer> layers;
        if (!readGpFile(arg.file, layers, error)) return error;
        if (layers.empty()) return arg.file + ": no layers";
        // The loops of a drawn brim are no outline of the body.
        std::vector<bool> brimLoops;
        if (arg.brim) brimLoops = brimLoopsOfFirstLayer(*layers.front().loops);
        if (bodyMeshBeside(arg.file, layers, brimLoops, m.mesh)) {
            // The body itself, sliced at the layer tops; a body that ends between two
            // tops of a shared layer list gets a last layer up to its own top.
            for (const GpLayer& l : layers) m.layerTops.push_back(l.z);
            float top = -1e30f;
            for (const Vec3& v : m.mesh.vertices) top = std::max(top, v.z);
            if (top - m.layerTops.back() >= 0.01f) m.layerTops.push_back(top);
            else m.layerTops.back() = top;
        } else {
            if (!stairStepMesh(layers, rules, m.mesh, error, arg.brim ? &brimLoops : nullptr))
                return arg.file + ": " + error;
            for (const GpLayer& l : layers) m.layerTops.push_back(l.z);
        }
        if (arg.brim && !brimMesh(*layers.front().loops, brimLoops, rules.pathWidth, layers.front().z, m.brim, error))
            return arg.file + ": " + error;
        m.firstLayerTop = layers.front().z;
    } else {
        if (!readStlModel(arg.file, m.mesh, error)) return error;
        if (!arg.brimLoops.empty()) {
            std::vector<GpLayer> brimLayers;
            if (!readGpFile(arg.brimLoops, brimLayers, error)) return error;
            if (!brimLayers.empty()) brimLoops = brimLayers.front().loops;
        } else if (arg.brim || settings.flag("brim.enable", false)) {
            m.engineBrim = true;
        }
    }
    m.min = Vec3(1e30f, 1e30f, 1e30f);
    m.max = Vec3(-1e30f, -1e30f, -1e30f);
    for (const TriangleMesh* part : {&m.mesh, &m.brim})
        for (const Vec3& v : part->vertices) {
            m.min = Vec3(std::min(m.min.x, v.x), std::min(m.min.y, v.y), std::min(m.min.z, v.z));
            m.max = Vec3(std::max(m.max.x, v.x), std::max(m.max.y, v.y), std::max(m.max.z, v.z));
        }
    const float hx = static_cast<float>(a.maxX) / 2.0f + 1e-3f, hy = static_cast<float>(a.maxY) / 2.0f + 1e-3f;
    if (m.mesh.faces.empty() || m.min.x < -hx || m.max.x > hx || m.min.y < -hy || m.max.y > hy || m.min.z < -1e-3f ||
        m.max.z > static_cast<float>(a.maxZ) + 1e-3f)
        return arg.file + ": the model lies outside the build volume";
    m.brimLoops = std::move(brimLoops);
    canonicalOrder(m.mesh);
    canonicalOrder(m.brim);
    return "";
}

namespace {

// Each body's footprint with what is printed around it at the bed: its drawn brim, its hole
// fill, and the engine's own brim (engineBrim mm wide round the body's first layer, which
// lies within the footprint; half a path width more for its outer line's edge).
std::vector<IntPaths> footprints(const std::vector<PreparedModel>& models, double engineBrim, double pathWidth) {
    std::vector<IntPaths> out(models.size());
    forEachIndex(models.size(), [&](std::size_t i) {
        out[i] = bodyFootprint({&models[i].mesh, &models[i].brim, &models[i].holeFill});
        if (models[i].engineBrim) out[i] = roundOffset(out[i], (engineBrim + pathWidth / 2.0) * 1000.0, 5.0);
    });
    return out;
}

}  // namespace

// What a change of extruder brings, from the configuration: the layers where a colour starts
// on another slower, and the purge of waste extrusion (beside the print) or of the waste
// wall (at the wall's place). Both purges lay their length of line, one path width wide and
// one layer high, in the air above their spot (the engine's wipe tower takes only relative
// E, which this G-code does not use); the wall itself is not built. Their moves keep clear
// of the bodies' footprints (see ToolChangeRules).
// A purge with no room on the bed that keeps its distance from the bodies is said in
// warning, with the distance it keeps.
ToolChangeRules toolChangeRules(const Settings& s, const Arguments& a, const std::vector<PreparedModel>& models,
                                bool oneAfterAnother, std::string& warning) {
    ToolChangeRules c;
    const double colourSpeed = s.number("speed.zExtruderIntfcSpeedRatio", 1.0);
    if (s.flag("speed.decelerateZExtruder", false)) c.interfaceSpeed = colourSpeed;
    c.toolchangeRetract[0] = s.number("retract.lengthE0", 1.3);
    c.toolchangeRetract[1] = s.number("retract.lengthE1", 1.3);
    c.primeSpeed = s.number("retract.extrudeSpeedE0", 30);
    c.travelSpeed = s.number(".travelSpeed", 120);
    c.zSpeed = s.number(".travelZSpeed", 7);
    c.topZ = a.maxZ;
    const double w = s.number(".pathWidth", 0.4), d = s.number(".filamentDiameter", 1.75);
    c.ePerMm = w * s.number(".layerHeight", 0.18) * s.number(".extrusionRatio", 1.0) / (M_PI * d * d / 4.0);
    const double hx = a.maxX / 2.0, hy = a.maxY / 2.0;
    const bool wall = s.flag("wasteWall.enable", false), extrude = s.flag("wasteExtrude.enable", false);
    if (!wall && !extrude && !oneAfterAnother) return c;
    const std::vector<IntPaths> outlines = footprints(models, engineBrimWidth(s), w);
    // The bodies the head keeps clear of when they are printed one after another, for a
    // purge and for the engine's travels from one body to the next (on a plate nothing
    // stands taller than the layer below).
    if (oneAfterAnother) {
        std::vector<double> tops;
        for (const PreparedModel& m : models) tops.push_back(m.max.z);
        c.bodies = standingBodies(outlines, tops);
    }
    if (!wall && !extrude) return c;
    std::optional<PurgeSpot> spot;
    double gap = 0.0;
    if (wall) {
        // In the wall's place (on the bed: the program keeps it there), within its depth, at
        // the print speed times the colour-change share (as typed: the configuration's
        // integer wall speed is cut and clamped).
        c.purgeLength = s.number("wasteWall.length", 10);
        c.purgeSpeed = s.number(".baseSpeed", 50) * colourSpeed;
        c.purgeLift = kWallPurgeLift;
        const double depth = s.number("wasteWall.sizeY", 1.6);
        c.purgeRadius = std::max(w, depth / 2.0 - w / 2.0);
        c.spotX = s.number("wasteWall.posX", 0);
        c.spotY = s.number("wasteWall.posY", 0) + depth / 2.0;
        // No wall is built, so the purge falls where it is laid: where the wall's place lies
        // on a body or near one (the wall keeps to the back half of the bed, whose front
        // edge is the bed's centre line, where a centred sign stands) it would fall on the
        // letters at every change. It goes beside the print then, as waste extrusion's does.
        gap = kWallPurgeGap;
        if (purgeNearBodies(outlines, c.spotX, c.spotY, c.purgeRadius, w, kWallPurgeGap))
            spot = purgeSpotBeside(outlines, kWallPurgeGap, c.purgeRadius, w, hx, hy);
    } else {
        c.purgeLength = s.number("wasteExtrude.length", 10);
        c.purgeSpeed = s.number("wasteExtrude.speed", 15);
        c.purgeLift = s.number("wasteExtrude.minDistZ", 10);
        gap = s.number("wasteExtrude.minDistXy", 5);
        spot = purgeSpotBeside(outlines, gap, c.purgeRadius, w, hx, hy);
    }
    if (spot) {
        c.spotX = spot->x;
        c.spotY = spot->y;
        bool brims = false;
        for (const PreparedModel& m : models) brims = brims || !m.brim.faces.empty() || m.engineBrim;
        if (!spot->clear && c.purgeLength > 0.0) warning = purgeKeptWarning(*spot, gap, brims);
    }
    return c;
}

int run(const std::vector<std::string>& args, const std::function<void(const std::string&)>& print) {
    const auto runStart = std::chrono::steady_clock::now();
    // The engine reports its steps out of order at times; the system sees a value only grow.
    float shown = 0.0f;
    auto progress = [&](float v) {
        if (v < shown) return;
        shown = v;
        char text[32];
        std::snprintf(text, sizeof text, "progress:%.3f", v);
        print(text);
    };
    // One line that the caller shows as the reason: line ends inside it become "; ".
    auto fail = [&](const std::string& why) {
        std::string line;
        for (char c : why) {
            if (c == '\r') continue;
            if (c == '\n') {
                if (!line.empty() && line.back() != ' ') line += "; ";
                continue;
            }
            line += c;
        }
        while (!line.empty() && (line.back() == ' ' || line.back() == ';')) line.pop_back();
        print("error: " + line);
        return 1;
    };

    const std::string knob = fault();
    if (knob == "no-output") return 0;
    if (knob == "hang")
        while (true) std::this_thread::sleep_for(std::chrono::seconds(1));
    if (knob == "garbage") {
        print("\x01\x02 garbage ### 1e999 progress");
        print("=> => =>");
        return 3;
    }

    Arguments a;
    std::string error;
    if (!parseArguments(args, a, error)) return fail(error);
    Config config;
    if (!readConfig(a.configPath, config, error)) return fail(error);
    if (!checkConfig(config, error)) return fail(error);
    const Settings settings(config);
    if (a.models.empty()) return fail("no models");
    progress(0.01f);

    LoopRules rules;
    rules.spiralize = settings.flag("spiralize.spiralizeMode", false);
    rules.pathWidth = static_cast<float>(settings.number(".pathWidth", 0.4));
    // The models are read and prepared side by side on the machine's processors, each on
    // its own; the first failure in the order given is the one said.
    std::vector<PreparedModel> models(a.models.size());
    std::vector<std::string> errors(a.models.size());
    forEachIndex(a.models.size(), [&](std::size_t i) { errors[i] = prepareModel(a.models[i], a, settings, rules, models[i]); });
    for (const std::string& why : errors)
        if (!why.empty()) return fail(why);
    float firstLayer = 0.0f;
    // The engine draws a brim only for a mesh model that asks for one without giving its
    // loops; every other brim is the program's own loops, printed as drawn.
    bool brim = false;
    for (const PreparedModel& m : models) {
        if (firstLayer == 0.0f) firstLayer = m.firstLayerTop;
        brim = brim || m.engineBrim;
    }
    std::stable_sort(models.begin(), models.end(),
                     [](const PreparedModel& x, const PreparedModel& y) { return x.arg.sequence < y.arg.sequence; });
    bool completeObjects = false;
    for (const PreparedModel& m : models)
        if (m.arg.sequence != models.front().arg.sequence) completeObjects = true;
    {
        // Bodies printed together share one grid of layer tops: the layer-loop bodies' list
        // (the longest), else layers of the configured heights. An STL body is sliced on it
        // too, each body's last layer ending at its own top, so that a layer of the print
        // is a layer of every body in it and has one thickness. A body printed on its own
        // (one after another) gets layers of the configured heights from the bed up to its
        // own top: the engine's own layers would stop short of a roof's ridge or run past a
        // body's top.
        std::vector<float> grid;
        if (!completeObjects)
            for (const PreparedModel& m : models)
                if (m.layerTops.size() > grid.size()) grid = m.layerTops;
        const float first = grid.empty() ? static_cast<float>(settings.number(".firstLayerHeight", 0.27)) : grid.front();
        const float step = static_cast<float>(settings.number(".layerHeight", 0.18));
        for (PreparedModel& m : models) {
            if (!m.layerTops.empty() || std::fabs(m.min.z) > 1e-3f) continue;
            m.layerTops = meshLayerTops(m.mesh, m.max.z, grid, first, step, kRidgeWidthShare * rules.pathWidth,
                                        kThickestLayerShare * rules.pathWidth, kPointWidthShare * rules.pathWidth);
        }
        if (firstLayer == 0.0f && !models.empty() && !models.front().layerTops.empty())
            firstLayer = models.front().layerTops.front();
    }
    // A mesh model's brim loops: bands of the first layer, as for a layer-loop model.
    for (PreparedModel& m : models) {
        if (!m.brimLoops) continue;
        const float top = !m.layerTops.empty() ? m.layerTops.front()
                          : firstLayer > 0.0f  ? firstLayer
                                               : static_cast<float>(settings.number(".firstLayerHeight", 0.27));
        const std::vector<bool> all(m.brimLoops->paths.size(), true);
        if (!brimMesh(*m.brimLoops, all, rules.pathWidth, top, m.brim, error)) return fail(m.arg.brimLoops + ": " + error);
        canonicalOrder(m.brim);
        for (const Vec3& v : m.brim.vertices) {
            m.min = Vec3(std::min(m.min.x, v.x), std::min(m.min.y, v.y), m.min.z);
            m.max = Vec3(std::max(m.max.x, v.x), std::max(m.max.y, v.y), m.max.z);
        }
        const float hx = static_cast<float>(a.maxX) / 2.0f + 1e-3f, hy = static_cast<float>(a.maxY) / 2.0f + 1e-3f;
        if (m.min.x < -hx || m.max.x > hx || m.min.y < -hy || m.max.y > hy)
            return fail(m.arg.file + ": the model lies outside the build volume");
    }
    // The hole fill: a mesh of the chosen pattern in the hollow of each body that gives the
    // points of its pieces, from the bed up to the underside of its top, on the body's layers
    // (a fill of density 0 is none).
    if (settings.flag("holeInfill.enable", false) && settings.number("holeInfill.density", 0.3) > 0.0) {
        errors.assign(models.size(), "");
        forEachIndex(models.size(), [&](std::size_t i) {
            PreparedModel& m = models[i];
            if (m.arg.holePoints.empty()) return;
            std::vector<float> tops = m.layerTops;
            if (tops.empty()) {
                // A body printed on its own: the engine's layers of the configured heights.
                const float step = static_cast<float>(settings.number(".layerHeight", 0.18));
                for (float z = static_cast<float>(settings.number(".firstLayerHeight", 0.27)); z < m.max.z; z += step)
                    tops.push_back(z);
                tops.push_back(m.max.z);
            }
            if (!holeFillMesh(m.mesh, tops, m.arg.holePoints, rules.pathWidth, m.holeFill, errors[i]))
                errors[i] = m.arg.file + ": " + errors[i];
            canonicalOrder(m.holeFill);
        });
        for (const std::string& why : errors)
            if (!why.empty()) return fail(why);
    }
    progress(0.05f);

    // The engine's files live in a private folder beside the G-code.
    std::string work = a.gcodePath + ".work-XXXXXX";
    if (!::mkdtemp(work.data())) return fail("cannot make a working folder beside " + a.gcodePath);
    struct Cleanup {
        std::string dir;
        ~Cleanup() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } cleanup{work};
    const std::string ini = work + "/engine.ini";
    const std::string amf = work + "/models.amf";
    const std::string engineOut = work + "/engine.gcode";
    if (!writeFile(ini, {engineIni(settings, a, models, completeObjects, brim, firstLayer)}) ||
        !writeFile(amf, amfDocument(models, settings.number(".layerHeight", 0.18), holeFillSettings(settings))))
        return fail("cannot write the engine's input files");

    const char* engineOverride = std::getenv("QVSLICER_ENGINE");
    const std::string engine = engineOverride && engineOverride[0] == '/' ? engineOverride : kEngine;
    if (knob == "fail-engine") return fail("the slicing engine failed (simulated)");
    // An engine that is not there or cannot be run is said as such, not as the line
    // buffer's complaint about the command it could not run.
    {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(engine, ec) || ::access(engine.c_str(), X_OK) != 0)
            return fail("cannot start the slicing engine " + engine);
    }
    const char* sameBytesKnob = std::getenv("QVSLICER_SAME_BYTES");
    const bool sameBytes = sameBytesKnob && std::strcmp(sameBytesKnob, "1") == 0;
    const auto engineStart = std::chrono::steady_clock::now();
    // Names relative to the working folder: the engine's output depends even on the text of
    // its file names, and the folder's name differs from run to run.
    const EngineResult r = runEngine(
        {kLineBuffer, "-oL", engine, "--export-gcode", "--dont-arrange", "--load", "engine.ini", "-o", "engine.gcode",
         "models.amf"},
        work, sameBytes, [&](float f) { progress(0.05f + 0.85f * std::clamp(f, 0.0f, 1.0f)); });
    const auto engineEnd = std::chrono::steady_clock::now();
    if (std::getenv("QVSLICER_TIMING")) {
        print("prepare-seconds:" + num(std::chrono::duration<double>(engineStart - runStart).count()));
        print("engine-seconds:" + num(std::chrono::duration<double>(engineEnd - engineStart).count()));
    }
    if (!r.started) return fail("cannot start the slicing engine " + engine);
    if (r.exitCode != 0 || !std::filesystem::exists(engineOut)) {
        std::string why = "the slicing engine failed (exit " + std::to_string(r.exitCode) + ")";
        if (!r.message.empty()) why += ": " + r.message;
        return fail(why);
    }

    // Mapped rather than read: the G-code runs to tens of MB, and copying it into fresh
    // memory cost more than the rewrite itself.
    const MappedFile text(engineOut);
    if (!text.ok()) return fail("cannot read the engine's G-code");
    // The printer has two extruders: G-code for any other tool is not one this job can print.
    if (const std::string tool = unknownToolChange(text.view()); !tool.empty())
        return fail("the slicing engine's G-code changes to a tool the printer does not have: " + tool);
    if (const std::string move = moveBeforeAnyFeed(text.view()); !move.empty())
        return fail("the slicing engine's G-code moves the head before it gives any feed rate: " + move);
    // Layer thickness by layer top, from the layer tops each body was sliced at (the first
    // body in print order that has a layer at a top decides). Bodies printed one after
    // another are each a print of their own: the engine's step is the body's own there.
    std::map<long long, double> thicknessAt;
    for (const PreparedModel& m : models) {
        if (completeObjects) break;
        float bottom = 0.0f;
        for (float top : m.layerTops) {
            thicknessAt.emplace(std::llround(static_cast<double>(top) * 1000.0), static_cast<double>(top - bottom));
            bottom = top;
        }
    }
    // The first layer gets the configuration's first-layer ratio where every other layer
    // gets extrusionRatio (the engine's extrusion multiplier): each body's first layer is
    // scaled by their quotient.
    FirstLayerExtrusion first;
    const double ratio = settings.number(".extrusionRatio", 1.0);
    first.scale = settings.number("shell.firstExtrusionRatio", ratio) / ratio;
    for (const PreparedModel& m : models) {
        const double top = !m.layerTops.empty() ? m.layerTops.front()
                           : firstLayer > 0.0f  ? firstLayer
                                                : settings.number(".firstLayerHeight", 0.27);
        first.tops.push_back(std::llround(top * 1000.0));
    }
    // The start of every run of lines and the slow-down of small layers.
    LayingSpeeds speeds;
    if (settings.flag("speed.accelerateStart", false)) {
        speeds.startRatio = settings.number("speed.startSpeedRatio", 1.0);
        speeds.startDistance = settings.number("speed.accelerateDist", 0.0);
    }
    if (settings.flag("delay.enable", false)) {
        speeds.slowArea = settings.number("delay.decelerateMM2", 0.0);
        speeds.slowRate = settings.number("delay.decelerateRate", 1.0);
        speeds.slowestFeed = settings.number(".minSpeed", 5.0) * 60.0;
    }
    speeds.lineWidth = settings.number(".pathWidth", 0.4);
    // The overhangs' speed (the engine's bridge speed) for the overhanging walls of short
    // loops too, which the engine lays whole at the small-loop speed.
    speeds.overhangFeed = 60.0 * std::min(settings.number("shell.outerMaxSpeed", 40),
                                          settings.number(".baseSpeed", 80) * settings.number("shell.outerSpeedRatio", 0.5)) *
                          settings.number("shell.hangOuterSpeedRatioQV", 0.5);
    std::string purgeWarning;
    const ToolChangeRules change = toolChangeRules(settings, a, models, completeObjects, purgeWarning);
    if (!purgeWarning.empty()) print("warning: " + purgeWarning);
    const std::string part = a.gcodePath + ".part";
    if (!writeFile(part, rewriteGcodeInPieces(text.view(), thicknessAt, kRewritePieceBytes, first, speeds, change))) {
        std::remove(part.c_str());
        return fail("cannot write " + part);
    }
    progress(0.95f);
    // Test knobs: the last progress line before the G-code is in place, and a slow writer.
    if (knob == "early-progress") {
        print("progress:1");
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
    }
    if (knob == "slow-writer") std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    if (std::rename(part.c_str(), a.gcodePath.c_str()) != 0) {
        std::remove(part.c_str());
        return fail("cannot rename " + part);
    }
    if (std::getenv("QVSLICER_TIMING"))
        print("finish-seconds:" + num(std::chrono::duration<double>(std::chrono::steady_clock::now() - engineEnd).count()));
    print("progress:1");
    print("export finished");
    return 0;
}

}  // namespace qv::qvslicer
