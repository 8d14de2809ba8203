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
#include "tools/qvslicer/gcode_rewrite.h"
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

}  // namespace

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
    if (const std::string move = unreadableMove(text.view()); !move.empty())
        return fail("the slicing engine's G-code writes a move in a way qvslicer does not read as the printer does: " +
                    move);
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
