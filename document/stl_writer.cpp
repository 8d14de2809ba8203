/*
 * Writes model meshes as STL, either as text facets with locale-independent number formatting or
 * as binary 50-byte facet records in little-endian order. The text form covers only each item's
 * main mesh. The binary form covers the main and support meshes and counts all facets first,
 * because the total comes before them. Corner lookups throw on an index outside the vertex list,
 * and the export functions turn any exception into a logged false.
 */
#include "document/stl_writer.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <exception>
#include <system_error>

#include "document/file_access.h"
#include "platform/clock.h"
#include "platform/file_utils.h"
#include "platform/log.h"
#include "platform/string_utils.h"

namespace qv {

namespace {

constexpr std::size_t kStlHeaderBytes = 80;
constexpr std::size_t kStlFacetBytes = 50;

// "%f" of the value as printf would print it in the "C" locale; to_chars never looks at
// the locale, so a user's decimal comma cannot reach the file.
void appendFixed6(std::string& out, float value) {
    // The largest finite double has 309 integer digits; with sign, point and six decimals that
    // stays under 320 characters.
    char buf[400];  // enough for the largest double in fixed notation
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::fixed, 6);
    if (r.ec != std::errc()) throw std::runtime_error("number formatting failed");
    out.append(buf, r.ptr);
}

void appendTriple(std::string& out, const char* label, const Vec3& v) {
    out += label;
    appendFixed6(out, v.x);
    out += ' ';
    appendFixed6(out, v.y);
    out += ' ';
    appendFixed6(out, v.z);
    out += '\n';
}

const Vec3& cornerPosition(const BodyMesh& mesh, const MeshFace& face, int corner) {
    // A negative corner throws here, and one past the vertex list throws from at(). The exporters
    // catch both.
    const std::int32_t v = face.vertices[corner];
    if (v < 0) throw std::out_of_range("face corner without a vertex");
    return mesh.vertices.at(static_cast<std::size_t>(v)).position;
}

// Little-endian float at dst.
void putF32(unsigned char* dst, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // Bytes go out lowest first whatever the host order: 1.0f (bits 0x3F800000) becomes 00 00 80
    // 3F.
    for (int i = 0; i < 4; ++i) dst[i] = static_cast<unsigned char>(bits >> (8 * i));
}

void writeFacets(const BodyMesh& mesh, ByteWriter& out, float scale) {
    // One facet record at a time: appending its fields one by one costs more than the
    // facets' own arithmetic on bodies of tens of thousands of faces.
    unsigned char facet[kStlFacetBytes];
    for (const MeshFace& f : mesh.faces) {
        // The face normal is written as stored and not scaled; only the corner positions are
        // multiplied by scale.
        putF32(facet + 0, f.normal.x);
        putF32(facet + 4, f.normal.y);
        putF32(facet + 8, f.normal.z);
        for (int c = 0; c < 3; ++c) {
            const Vec3& p = cornerPosition(mesh, f, c);
            unsigned char* at = facet + 12 + 12 * c;
            putF32(at + 0, p.x * scale);
            putF32(at + 4, p.y * scale);
            putF32(at + 8, p.z * scale);
        }
        // Bytes 48 and 49 are the attribute count, always zero here.
        facet[48] = 0;
        facet[49] = 0;
        out.bytes(facet, sizeof facet);
    }
}

}  // namespace

void writeStlAscii(const ModelItem& item, std::string& out, float scale) {
    const BodyMesh& mesh = item.mainMesh;
    // Each item becomes one solid, and exportStlAscii concatenates them into one file. The support
    // mesh is not written in this form.
    out += "solid Default\n";
    for (const MeshFace& f : mesh.faces) {
        appendTriple(out, "  facet normal ", f.normal);
        out += "    outer loop\n";
        for (int c = 0; c < 3; ++c) appendTriple(out, "      vertex ", cornerPosition(mesh, f, c) * scale);
        out += "    endloop\n";
        out += "  endfacet\n";
    }
    out += "endsolid Default\n";
}

bool exportStlAscii(const std::string& fileName, const std::vector<ModelItem>& models) {
    const std::string path = resolveDocumentPath(fileName);
    try {
        std::string text;
        for (const ModelItem& item : models) writeStlAscii(item, text, 1.0f);
        return writeDocumentFile(path, text, true);
    } catch (const std::exception& e) {
        qvLog("STL export to %s failed: %s", path.c_str(), e.what());
        return false;
    }
}

namespace {

void writeStlBinaryOf(const ModelItem* const* items, std::size_t count, ByteWriter& out, float scale) {
    std::size_t facets = 0;
    // The facet total is counted first because it comes before the facets. The reserve adds
    // exactly 80 header bytes, 4 for the total and 50 per facet to what out already holds.
    for (std::size_t i = 0; i < count; ++i) facets += items[i]->mainMesh.faces.size() + items[i]->supportMesh.faces.size();
    out.reserve(out.size() + kStlHeaderBytes + 4 + facets * kStlFacetBytes);
    char header[kStlHeaderBytes] = {};
    // snprintf cuts the text so that a zero byte always fits, and unused header bytes stay zero.
    std::snprintf(header, sizeof header, "keldarwood stl export: %s", Clock::localStamp().c_str());
    out.bytes(header, sizeof header);
    out.count(facets);
    for (std::size_t i = 0; i < count; ++i) {
        writeFacets(items[i]->mainMesh, out, scale);
        writeFacets(items[i]->supportMesh, out, scale);
    }
}

}  // namespace

void writeStlBinary(const ModelItem& item, ByteWriter& out, float scale) {
    // The single item is passed as a one-element pointer array so both overloads share
    // writeStlBinaryOf.
    const ModelItem* one = &item;
    writeStlBinaryOf(&one, 1, out, scale);
}

void writeStlBinary(const std::vector<ModelItem>& items, ByteWriter& out, float scale) {
    std::vector<const ModelItem*> list;
    list.reserve(items.size());
    for (const ModelItem& item : items) list.push_back(&item);
    writeStlBinaryOf(list.data(), list.size(), out, scale);
}

bool exportStlPerModel(const std::vector<int>& modelIndices, const std::string& baseName,
                       const std::vector<ModelItem>& models, bool skipItemsWithBands) {
    try {
        const std::string dir = FileUtils::getInstance()->getWritablePath();
        for (std::size_t k = 0; k < modelIndices.size(); ++k) {
            const int index = modelIndices[k];
            // A negative index throws before the size_t cast, and an index past the list throws
            // from at().
            if (index < 0) throw std::out_of_range("negative model index");
            const ModelItem& item = models.at(static_cast<std::size_t>(index));
            if (skipItemsWithBands && !item.sections.bands.empty()) continue;
            ByteWriter out;
            writeStlBinary(item, out, 1.0f);
            // Files are numbered by position in modelIndices, not by model index, and a skipped
            // item leaves its number unused. Indices {3, 5} with base "part" give part_0.stl and
            // part_1.stl.
            const std::string name = dir + baseName + StringUtils::format("_%d.stl", static_cast<int>(k));
            // The first failed write stops the loop; files already written stay on disk.
            if (!writeDocumentFile(FileUtils::getInstance()->getSuitableFOpen(name), out.data(), false)) return false;
        }
        return true;
    } catch (const std::exception& e) {
        qvLog("STL export of %s failed: %s", baseName.c_str(), e.what());
        return false;
    }
}

}  // namespace qv
