#include "slicing/layer_files.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <functional>
#include <locale>
#include <ostream>
#include <sstream>
#include <string>

#include "geometry/units.h"
#include "platform/parallel.h"
#include "slicing/brim_loops.h"

namespace qv {

namespace {

// Runs body(i) for every i below count, side by side on the machine's processors: the
// bodies of a task are cut and written independently of each other, and the person waits
// for all of them before the slicer starts. The bodies start in the order of their cost,
// the largest first, so that no large body is left to run alone at the end. Returns the
// message of the first body in the task's order that failed ("" when none).
std::string forEachBody(std::size_t count, const std::function<std::size_t(std::size_t)>& cost,
                        const std::function<std::string(std::size_t)>& body) {
    std::vector<std::size_t> order(count);
    std::vector<std::size_t> costs(count);
    for (std::size_t i = 0; i < count; ++i) {
        order[i] = i;
        costs[i] = cost(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return costs[a] > costs[b]; });
    std::vector<std::string> errors(count);
    forEachIndex(count, [&](std::size_t k) { errors[order[k]] = body(order[k]); });
    for (const std::string& error : errors)
        if (!error.empty()) return error;
    return "";
}

// A body's layers cost about as much as the points of its bands.
std::size_t bandPoints(const ModelItem& model) {
    std::size_t points = 0;
    for (const BodySection& band : model.sections.bands)
        for (const IntPath& path : band.paths) points += path.size();
    return points;
}

}  // namespace

std::vector<int> plainLayerThicknesses(int H, int L, int F) {
    std::vector<int> out;
    if (L <= 0) return out;
    const int first = std::max(F, L);
    const int d = first - L;
    const int rest = H - d;
    const int n = (rest + L / 2) / L;
    if (n <= 1) {
        if (H > first / 2) out.push_back(H);
        return out;
    }
    int rem = rest - n * L;
    rem = std::clamp(rem, n * (L / -5), n * (L / 4));
    const int per = rem / n / 10 * 10;
    out.assign(static_cast<std::size_t>(n), L + per);
    const int left = rem - per * n;
    const int k = left / 10;
    if (k > 0)
        for (int i = 0; i < k && i < n; ++i) out[static_cast<std::size_t>(i)] += 10;
    else if (k < 0)
        for (int i = 0; i < -k && i < n; ++i) out[static_cast<std::size_t>(n - 1 - i)] -= 10;
    out[0] += d;
    return out;
}

std::vector<int> buildLayerHeights(float heightMm, const SlicerSettings& settings) {
    const int H = static_cast<int>(heightMm * 1000.0f);
    const int L = static_cast<int>(settings.top.layerHeight * 1000.0f);
    const int F = static_cast<int>(settings.top.firstLayerHeight * 1000.0f);
    std::vector<int> heights = plainLayerThicknesses(H, L, F);
    int sum = 0;
    for (int& h : heights) {
        sum += h;
        h = sum;
    }
    return heights;
}

std::vector<LayerRecord> cutModelLayers(const ModelItem& model, const std::vector<int>& heights) {
    std::vector<LayerRecord> layers;
    if (model.sections.bands.empty() || heights.empty()) return layers;
    BodySectionSet set = model.sections;
    std::stable_sort(set.bands.begin(), set.bands.end(),
                     [](const BodySection& a, const BodySection& b) { return a.z0 < b.z0; });
    const BodySection& lowest = set.bands.front();
    if (lowest.z0 > 0.0f) return layers;

    const float firstZ = static_cast<float>(heights[0]) / 1000.0f;
    BodySection copy = lowest;
    copy.z0 = firstZ;
    if (!model.upright && copy.pathPieces.size() == copy.paths.size()) {
        IntPaths kept;
        std::vector<std::int32_t> pieces;
        for (std::size_t i = 0; i < copy.paths.size(); ++i)
            if (copy.pathPieces[i] >= 0) {
                kept.push_back(copy.paths[i]);
                pieces.push_back(copy.pathPieces[i]);
            }
        copy.paths = std::move(kept);
        copy.pathPieces = std::move(pieces);
        copy.pathCount = static_cast<std::int32_t>(copy.paths.size());
    }
    const std::size_t before = copy.paths.size();
    bandOutlineAt(set, lowest, copy);
    const bool hasDroppable = std::find(copy.pathPieces.begin(), copy.pathPieces.end(), -1000) != copy.pathPieces.end();
    if (model.upright && hasDroppable && copy.paths.size() != before) {
        for (std::size_t i = 0; i < lowest.paths.size() && i < lowest.pathPieces.size(); ++i)
            if (lowest.pathPieces[i] == -1000) {
                copy.paths.push_back(lowest.paths[i]);
                copy.pathPieces.push_back(-1000);
            }
        copy.pathCount = static_cast<std::int32_t>(copy.paths.size());
    }
    LayerRecord first;
    first.z = firstZ;
    first.loopCount = static_cast<int>(copy.paths.size());
    first.outlines.push_back(std::move(copy));
    layers.push_back(std::move(first));

    for (std::size_t i = 1; i < heights.size(); ++i) {
        const float z = static_cast<float>(heights[i]) / 1000.0f;
        std::vector<BodySection> records;
        sectionOutlineAt(set, z, records);
        if (records.empty()) continue;
        LayerRecord layer;
        layer.z = z;
        for (BodySection& r : records) {
            r.z0 = z;
            r.bandFlag = false;
            layer.loopCount += static_cast<int>(r.paths.size());
        }
        layer.outlines = std::move(records);
        layers.push_back(std::move(layer));
    }
    return layers;
}

void turnLayersOver(std::vector<LayerRecord>& layers, float firstHeightMm, float topMm) {
    for (LayerRecord& layer : layers) layer.z = firstHeightMm + (topMm - layer.z);
    std::reverse(layers.begin(), layers.end());
}

void appendMillimetres(std::string& out, std::int64_t units) {
    // Below 1,000 mm the millimetres have at most six significant digits, all of them in
    // the whole micrometres, and the float nearest to them is close enough that its six
    // digits are exactly these: the digits are written from the integer. Larger values
    // round, as the stream rounds them.
    static_assert(kPathUnitsPerMm == 1000.0f, "the digits below are those of whole micrometres");
    constexpr std::int64_t kExactBelow = 1000000;
    if (units <= -kExactBelow || units >= kExactBelow) {
        char number[32];
        const float mm = pathUnitsToMm(units);
        const auto r = std::to_chars(number, number + sizeof number, mm, std::chars_format::general, 6);
        out.append(number, r.ptr);
        return;
    }
    char digits[16];
    char* end = digits + sizeof digits;
    char* p = end;
    std::int64_t rest = units < 0 ? -units : units;
    auto fraction = static_cast<int>(rest % 1000);
    rest /= 1000;
    if (fraction != 0) {
        int places = 3;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --places;
        }
        for (int i = 0; i < places; ++i) {
            *--p = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        *--p = '.';
    }
    do {
        *--p = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (units < 0) *--p = '-';
    out.append(p, end);
}

void writeLayerLoops(std::ostream& out, std::vector<LayerRecord>& layers) {
    // Numbers as the stream prints them (six significant digits), made with to_chars into
    // one buffer: a line of letters has millions of them, and the stream took most of the
    // layer files' time. The buffer is made once at its flushing size: growing it step by
    // step on every processor at once made the threads wait for each other's memory.
    constexpr std::size_t kFlushAt = std::size_t{1} << 20;
    std::string text;
    text.reserve(kFlushAt + 64 * 1024);
    char number[32];
    auto put = [&](float v) {
        const auto r = std::to_chars(number, number + sizeof number, v, std::chars_format::general, 6);
        text.append(number, r.ptr);
    };
    auto flush = [&] {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        text.clear();
    };
    for (std::size_t j = 0; j < layers.size(); ++j) {
        LayerRecord& layer = layers[j];
        text += "layer:";
        text += std::to_string(j);
        text += ",z:";
        put(layer.z);
        text += ",loopNum:";
        text += std::to_string(layer.loopCount);
        text += ",useLastLayer:";
        text += layer.useLastLayer ? '1' : '0';
        text += "\r\n";
        if (layer.useLastLayer) continue;
        for (BodySection& record : layer.outlines) {
            for (IntPath& path : record.paths) {
                if (path.empty()) continue;
                path.push_back(path.front());
                text += "loopFlag:";
                text += std::to_string(record.kind);
                text += ",loopPnts:";
                for (const IntPoint& p : path) {
                    appendMillimetres(text, p.X);
                    text += ',';
                    appendMillimetres(text, p.Y);
                    text += ';';
                }
                text += "\r\n";
            }
            if (text.size() >= kFlushAt) flush();
        }
    }
    flush();
}

bool writeLayerFiles(const SliceJob& job, const SlicerSettings& settings, std::string& error) {
    std::vector<int> plateHeights;
    if (!job.wordForWord) {
        // One layer list for the plate, up to its tallest body: a body taller than the
        // task's bands is never cut, and a shorter one simply has no loops above its top.
        float top = job.task.bandHeights[9];
        for (std::size_t i = 0; i < job.task.modelIndices.size(); ++i) {
            const ModelItem& model = job.modelAt(i);
            if (!model.sections.bands.empty()) top = std::max(top, meshBox(model.mainMesh)._max.z);
        }
        plateHeights = buildLayerHeights(top, settings);
    }
    const auto cost = [&](std::size_t i) { return bandPoints(job.modelAt(i)); };
    error = forEachBody(job.task.modelIndices.size(), cost, [&](std::size_t i) -> std::string {
        const ModelItem& model = job.modelAt(i);
        if (model.sections.bands.empty()) return "";
        std::vector<int> heights = plateHeights;
        const AABB box = meshBox(model.mainMesh);
        if (job.wordForWord) heights = buildLayerHeights((box._max.z - box._min.z) * model.layerBands.tops[9], settings);
        std::vector<LayerRecord> layers = cutModelLayers(model, heights);
        if (layers.empty()) return "";
        if (!model.upright) turnLayersOver(layers, static_cast<float>(heights[0]) / 1000.0f, box._max.z);
        buildLayerPathItems(layers.front(), job.params, model.sections.leading.paths);

        const std::string path = job.modelFilePath(i, ".gp");
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        if (!file) return "cannot write the layer file " + path;
        file.imbue(std::locale::classic());
        file << "version:1.0\r\n" << "layerNum:" << layers.size() << "\r\n";
        writeLayerLoops(file, layers);
        file.close();
        if (!file) return "cannot write the layer file " + path;
        return "";
    });
    return error.empty();
}

bool writeBrimFiles(const SliceJob& job, const SlicerSettings& settings, std::string& error) {
    if (!job.params.brim) return true;
    const std::vector<int> firstOnly = buildLayerHeights(settings.top.firstLayerHeight + settings.top.layerHeight, settings);
    const auto cost = [&](std::size_t i) { return bandPoints(job.modelAt(i)); };
    error = forEachBody(job.task.modelIndices.size(), cost, [&](std::size_t i) -> std::string {
        const std::string gp = job.modelFilePath(i, ".gp");
        std::error_code ec;
        if (job.params.slicerMode == 0 && std::filesystem::exists(gp, ec)) return "";
        const ModelItem& model = job.modelAt(i);
        // The outline: the first layer's outline record where the body has bands and stands
        // as built, else the area under its roof.
        IntPaths outline;
        if (model.upright && !model.sections.bands.empty() && !firstOnly.empty()) {
            const std::vector<LayerRecord> first = cutModelLayers(model, {firstOnly.front()});
            if (!first.empty())
                for (const BodySection& record : first.front().outlines) {
                    const IntPaths filled = record.kind == BodySection::kFilled
                                                ? record.paths
                                                : brimOutline(record.paths, model.sections.leading.paths);
                    outline.insert(outline.end(), filled.begin(), filled.end());
                }
        }
        // A body without bands that stands as built: its footprint, the hollow filled from
        // the letter's outline it was built on.
        if (outline.empty() && model.upright)
            outline = standingBodyBrimOutline(model.mainMesh, model.sections.leading.paths, model.bottomOutline);
        if (outline.empty()) outline = meshFootprint(model.mainMesh);
        if (outline.empty()) return "";
        outline = nestedOrientation(std::move(outline));
        LayerPathBuilder builder(outline);
        IntPaths brim;
        builder.buildLayerPaths(brim);
        LayerRecord layer;
        layer.z = firstOnly.empty() ? settings.top.firstLayerHeight : static_cast<float>(firstOnly.front()) / 1000.0f;
        BodySection record;
        record.kind = BodySection::kFilled;
        record.paths = std::move(brim);
        record.pathCount = static_cast<std::int32_t>(record.paths.size());
        layer.loopCount = record.pathCount;
        layer.outlines.push_back(std::move(record));
        std::vector<LayerRecord> layers{std::move(layer)};

        const std::string path = job.modelFilePath(i, ".brim");
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        if (!file) return "cannot write the brim file " + path;
        file.imbue(std::locale::classic());
        file << "version:1.0\r\n" << "layerNum:1\r\n";
        writeLayerLoops(file, layers);
        file.close();
        if (!file) return "cannot write the brim file " + path;
        return "";
    });
    return error.empty();
}

}  // namespace qv
