/*
 * Serialises a design document to the project byte format and back. writeProjectData writes the
 * header, the scaled outline set and contour list, the model count, the next model number, each
 * model item and one trailing value, and readProjectData reads them in the same order. The
 * header's version decides which recorded fields and blocks are present. Both directions walk the
 * item's fields through forEachRecordedField with FieldWriter or FieldReader, so the field order
 * lives in one list, and each mesh follows its item's fields. Reading turns any exception into
 * false, keeps what was already stored and then rebuilds the kept meshes.
 */
#include "document/project_file.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>

#include "document/file_access.h"
#include "document/model_item_fields.h"
#include "platform/log.h"

namespace qv {

namespace {

// The header names the newest version; the newest field must come with it.
static_assert(kV1012Kind == kProjectVersion);

// Smallest stored sizes, for checking counts before allocating.
constexpr std::size_t kOutlinePointBytes = 16;
// An outline point is two 64-bit integers (16 bytes) and a contour point two floats (8). A vertex
// is six floats (24) and a face 12 bytes of 4-byte corners.
constexpr std::size_t kContourPointBytes = 8;
constexpr std::size_t kVertexBytes = 24;
constexpr std::size_t kFaceBytes = 12;
constexpr std::size_t kCountBytes = 4;
// id, ten colours, ten extruders, ten heights, the name length and an empty main mesh:
// the fields every version has.
constexpr std::size_t kMinModelBytes = 4 + 160 + 40 + 40 + 4 + 12;

// Fixed part of a section as readSection takes it: pathCount and kind (4+4), six floats (24), the
// flag byte, the extra offset only from kV1010ExtraOffset on, and the two list counts. That is 41
// bytes for older files and 45 from 1010.
std::size_t minSectionBytes(std::int32_t version) {
    return 4 + 4 + 6 * 4 + 1 + (version >= kV1010ExtraOffset ? 4 : 0) + 4 + 4;
}

// Scaled outline coordinate: float product, truncated toward zero. A product that is not
// a number or lies beyond the 64-bit range (only from a nonsensical scale) is held at the
// range instead of reaching an undefined conversion.
std::int64_t scaledCoordinate(std::int64_t c, float scale) {
    // The integer becomes a float before scaling, so coordinates beyond 2^24 in magnitude lose low
    // bits. For example c = 1000 with scale 2.5 gives 2500, and c = -3 with scale 1.25 gives
    // -3.75, truncated to -3.
    const float v = static_cast<float>(c) * scale;
    if (std::isnan(v)) return 0;
    // 2^63 is exactly representable as a float, so v >= kLimit catches every value the int64
    // conversion cannot hold; -2^63 maps to min, which is its exact value.
    constexpr float kLimit = 9.223372036854775807e18f;  // 2^63
    if (v >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (v <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

void writeHeader(ByteWriter& out) {
    // The remaining 51 bytes stay zero, so projectHeaderVersion stops after the 13 text bytes and
    // reads "1012" after the V.
    unsigned char header[kProjectHeaderBytes] = {};
    std::memcpy(header, "Quorvel V1012", 13);
    out.bytes(header, sizeof header);
}

void writeOutlineSet(ByteWriter& out, const OutlineSet& outlines, float scale) {
    // Counts nest as group, path, point. readOutlineSet reads the same nesting and stores the
    // coordinates as found, without dividing by scale.
    out.count(outlines.size());
    for (const LetterGroup& group : outlines) {
        out.count(group.size());
        for (const IntPath& path : group) {
            out.count(path.size());
            for (const IntPoint& p : path) {
                out.i64(scaledCoordinate(p.X, scale));
                out.i64(scaledCoordinate(p.Y, scale));
            }
        }
    }
}

void readOutlineSet(ByteReader& in, OutlineSet& outlines) {
    // Each count is checked against its per-element minimum before the resize: a group or path
    // needs at least its own 4-byte count, and a point needs 16 bytes.
    outlines.resize(in.count(kCountBytes, "letter group"));
    for (LetterGroup& group : outlines) {
        group.resize(in.count(kCountBytes, "outline path"));
        for (IntPath& path : group) {
            path.resize(in.count(kOutlinePointBytes, "outline point"));
            for (IntPoint& p : path) {
                p.X = in.i64();
                p.Y = in.i64();
            }
        }
    }
}

// Contour coordinates are floats multiplied by scale. writeContourList reuses this with scale 1.
void writeScaledContours(ByteWriter& out, const std::vector<Contour>& contours, float scale) {
    out.count(contours.size());
    for (const Contour& c : contours) {
        out.count(c.size());
        for (const Vec2& p : c) {
            out.f32(p.x * scale);
            out.f32(p.y * scale);
        }
    }
}

// The field order must match readSection exactly. extraOffset is always written because the writer
// emits only the newest version.
void writeSection(ByteWriter& out, const BodySection& s) {
    out.i32(s.pathCount);
    out.i32(s.kind);
    out.f32(s.z0);
    out.f32(s.offset0);
    out.f32(s.width0);
    out.f32(s.z1);
    out.f32(s.offset1);
    out.f32(s.width1);
    out.u8(s.bandFlag ? 1 : 0);
    out.f32(s.extraOffset);
    out.count(s.pathPieces.size());
    for (std::int32_t piece : s.pathPieces) out.i32(piece);
    out.count(s.paths.size());
    for (const IntPath& path : s.paths) {
        out.count(path.size());
        for (const IntPoint& p : path) {
            out.i64(p.X);
            out.i64(p.Y);
        }
    }
}

// Writes one recorded field in its stored form.
class FieldWriter {
public:
    // The put overload is chosen by the member's static type, so a recorded member of a type with
    // no put overload fails to compile instead of being skipped silently.
    explicit FieldWriter(ByteWriter& out) : _out(out) {}

    template <class T>
    void operator()(const StoredField&, const T& value) {
        put(value);
    }
    // The colour goes out with each mesh.
    template <class T>
    void operator()(const MeshBlockField&, const T&) {}

private:
    void put(std::int32_t v) { _out.i32(v); }
    void put(std::uint8_t v) { _out.u8(v); }
    void put(float v) { _out.f32(v); }
    void put(const Color4F& c) {
        _out.f32(c.r);
        _out.f32(c.g);
        _out.f32(c.b);
        _out.f32(c.a);
    }
    // Fixed arrays go out element by element with no count, so the reader relies on the same N;
    // the ten layer-band colours, for example, take 160 bytes.
    template <class T, std::size_t N>
    void put(const T (&values)[N]) {
        for (const T& v : values) put(v);
    }
    // A name is its byte length followed by the bytes, with no terminator. readName reads back at
    // most kProjectNameLimit of them.
    void put(const std::string& name) {
        _out.count(name.size());
        _out.text(name);
    }
    void put(const std::vector<Contour>& contours) { writeContourList(_out, contours); }
    void put(const std::vector<Vec2>& points) {
        _out.count(points.size());
        for (const Vec2& p : points) {
            _out.f32(p.x);
            _out.f32(p.y);
        }
    }
    void put(const BodySectionSet& sections) { writeSectionSet(_out, sections); }

    ByteWriter& _out;
};

void writeModelItem(ByteWriter& out, const ModelItem& item) {
    // The record's fields come first, then the main mesh and the support mesh, each block carrying
    // item.color.
    forEachRecordedField(FieldWriter(out), item.record());
    writeModelMesh(out, item.mainMesh, item.color);
    writeModelMesh(out, item.supportMesh, item.color);
}

// The stored name: L bytes, of which the first up to 127 are kept, ending at a zero byte.
std::string readName(ByteReader& in) {
    // count(1, ...) bounds length by the bytes left, so the skip cannot run past the end. With
    // length 200, 127 bytes are copied and 73 skipped. The buffer's last byte stays zero, and
    // std::string(buffer) also stops at an embedded zero byte.
    const std::size_t length = in.count(1, "name byte");
    char buffer[kProjectNameLimit + 1] = {};
    const std::size_t kept = length < kProjectNameLimit ? length : kProjectNameLimit;
    in.bytes(buffer, kept);
    in.skip(length - kept);
    return std::string(buffer);
}

// Reads one recorded field from its stored form when the file's version has it; a field
// the file predates keeps the value it has.
class FieldReader {
public:
    FieldReader(ByteReader& in, std::int32_t version) : _in(in), _version(version) {}

    template <class T>
    void operator()(const StoredField& field, T& value) {
        // A field with since 0 is read for every version. A field newer than the file keeps the
        // value of the default-constructed ModelItem that readProjectData passes in.
        if (_version >= field.since) get(value);
    }
    // The colour comes in with each mesh.
    template <class T>
    void operator()(const MeshBlockField&, T&) {}

private:
    void get(std::int32_t& v) { v = _in.i32(); }
    void get(std::uint8_t& v) { v = _in.u8(); }
    void get(float& v) { v = _in.f32(); }
    void get(Color4F& c) {
        c.r = _in.f32();
        c.g = _in.f32();
        c.b = _in.f32();
        c.a = _in.f32();
    }
    template <class T, std::size_t N>
    void get(T (&values)[N]) {
        for (T& v : values) get(v);
    }
    void get(std::string& name) { name = readName(_in); }
    void get(std::vector<Contour>& contours) { readContourList(_in, contours); }
    void get(std::vector<Vec2>& points) {
        // Each interior point needs 8 bytes: two floats.
        points.resize(_in.count(kContourPointBytes, "interior point"));
        for (Vec2& p : points) {
            p.x = _in.f32();
            p.y = _in.f32();
        }
    }
    void get(BodySectionSet& sections) {
        // The band count is checked against the version's minimum section size. The leading
        // section always follows the bands.
        sections.bands.resize(_in.count(minSectionBytes(_version), "height band"));
        for (BodySection& band : sections.bands) readSection(_in, band, _version);
        readSection(_in, sections.leading, _version);
    }

    ByteReader& _in;
    std::int32_t _version;
};

void readModelItem(ByteReader& in, ModelItem& item, std::int32_t version) {
    forEachRecordedField(FieldReader(in, version), item.record());
    readModelMesh(in, item.mainMesh, item.color);
    // Files before 1009 have no support mesh, so it stays empty. Both reads store into item.color,
    // so the support mesh's colour wins when present; the writer emits the same colour in both
    // blocks.
    if (version >= kV1009SupportMesh) readModelMesh(in, item.supportMesh, item.color);
}

// Links, normals and piece labels are not stored; every kept item gets them back here.
void rebuildMeshes(ModelItemList& models) {
    // The cached mean edge length and bounds are marked stale so they are recomputed from the
    // loaded vertices. Only the main mesh gets connected-part labels.
    for (ModelItem& item : models) {
        BodyMesh& main = item.mainMesh;
        main.buildMeshTopology();
        main.computeVertexNormals();
        main.meanEdgeLengthValid = false;
        main.boundsValid = false;
        main.labelConnectedParts();
        BodyMesh& support = item.supportMesh;
        support.buildMeshTopology();
        support.computeVertexNormals();
        support.meanEdgeLengthValid = false;
        support.boundsValid = false;
    }
}

}  // namespace

std::int32_t projectHeaderVersion(const unsigned char* header, std::size_t size) {
    std::size_t n = 0;
    while (n < size && header[n] != 0) ++n;
    // The header is cut at its first zero byte. "Quorvel V1012" gives the digits "1012" and so
    // 1012; a header without a V whose text starts "1009abc" gives 1009; a header with no digits
    // after its V gives 0.
    const std::string text(reinterpret_cast<const char*>(header), n);
    const std::size_t v = text.find('V');
    const std::string digits = v == std::string::npos ? text.substr(0, 4) : text.substr(v + 1, 4);
    // atoi: optional blanks and sign, then leading decimal digits (at most four here).
    std::size_t i = 0;
    while (i < digits.size() && (digits[i] == ' ' || (digits[i] >= '\t' && digits[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
    std::int32_t value = 0;
    // At most four digits are read, so value stays below 10000 and cannot overflow.
    for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) value = value * 10 + (digits[i] - '0');
    return negative ? -value : value;
}

void writeModelMesh(ByteWriter& out, const BodyMesh& mesh, const Color4B& color) {
    // The layout is vertex count, face count, four colour bytes, then 24 bytes per vertex
    // (position, then normal) and 4 bytes per face corner. readModelMesh expects exactly this
    // order.
    out.count(mesh.vertices.size());
    out.count(mesh.faces.size());
    out.u8(color.r);
    out.u8(color.g);
    out.u8(color.b);
    out.u8(color.a);
    for (const MeshVertex& v : mesh.vertices) {
        out.f32(v.position.x);
        out.f32(v.position.y);
        out.f32(v.position.z);
        out.f32(v.normal.x);
        out.f32(v.normal.y);
        out.f32(v.normal.z);
    }
    for (const MeshFace& f : mesh.faces)
        for (std::int32_t c : f.vertices) out.u32(static_cast<std::uint32_t>(c));
}

void readModelMesh(ByteReader& in, BodyMesh& mesh, Color4B& color) {
    const std::size_t vertexCount = in.count(kVertexBytes, "vertex");
    const std::size_t faceCount = in.count(kFaceBytes, "face");
    color.r = in.u8();
    color.g = in.u8();
    color.b = in.u8();
    color.a = in.u8();
    // Both lists together must fit what is left (each count alone was checked above).
    if (vertexCount > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ||
        vertexCount > in.left() / kVertexBytes || faceCount > (in.left() - vertexCount * kVertexBytes) / kFaceBytes) {
        // The second test keeps vertexCount × 24 within the bytes left, so the subtraction in the
        // third cannot go below zero. With 1000 bytes left and 30 vertices (720 bytes), at most 23
        // faces fit in the remaining 280. The first test keeps every accepted corner representable
        // as int32.
        throw FormatError("mesh of " + std::to_string(vertexCount) + " vertices and " + std::to_string(faceCount) +
                          " faces exceeds the " + std::to_string(in.left()) + " bytes left");
    }
    mesh.vertices.assign(vertexCount, MeshVertex());
    mesh.faces.assign(faceCount, MeshFace());
    for (MeshVertex& v : mesh.vertices) {
        v.position.x = in.f32();
        v.position.y = in.f32();
        v.position.z = in.f32();
        v.normal.x = in.f32();
        v.normal.y = in.f32();
        v.normal.z = in.f32();
    }
    for (std::size_t f = 0; f < faceCount; ++f) {
        for (std::int32_t& c : mesh.faces[f].vertices) {
            const std::uint32_t corner = in.u32();
            // A corner at or past the vertex count aborts the whole read. Because vertexCount fits
            // in int32, the cast below keeps the value.
            if (corner >= vertexCount) {
                throw FormatError("face " + std::to_string(f) + " has corner " + std::to_string(corner) +
                                  " outside its " + std::to_string(vertexCount) + " vertices");
            }
            c = static_cast<std::int32_t>(corner);
        }
    }
}

void writeContourList(ByteWriter& out, const std::vector<Contour>& contours) { writeScaledContours(out, contours, 1.0f); }

void readContourList(ByteReader& in, std::vector<Contour>& contours) {
    contours.resize(in.count(kCountBytes, "contour"));
    for (Contour& c : contours) {
        c.resize(in.count(kContourPointBytes, "contour point"));
        for (Vec2& p : c) {
            p.x = in.f32();
            p.y = in.f32();
        }
    }
}

void writeSectionSet(ByteWriter& out, const BodySectionSet& sections) {
    out.count(sections.bands.size());
    for (const BodySection& band : sections.bands) writeSection(out, band);
    writeSection(out, sections.leading);
}

void readSection(ByteReader& in, BodySection& s, std::int32_t version) {
    s.pathCount = in.i32();
    s.kind = in.i32();
    s.z0 = in.f32();
    s.offset0 = in.f32();
    s.width0 = in.f32();
    s.z1 = in.f32();
    s.offset1 = in.f32();
    s.width1 = in.f32();
    s.bandFlag = in.u8() != 0;
    if (version >= kV1010ExtraOffset) s.extraOffset = in.f32();
    // The piece count is checked at 4 bytes per piece. extraOffset is read only from version 1010
    // on, so older sections keep the value s already had.
    s.pathPieces.resize(in.count(4, "path piece"));
    for (std::int32_t& piece : s.pathPieces) piece = in.i32();
    s.paths.resize(in.count(kCountBytes, "band path"));
    for (IntPath& path : s.paths) {
        path.resize(in.count(kOutlinePointBytes, "band point"));
        for (IntPoint& p : path) {
            p.X = in.i64();
            p.Y = in.i64();
        }
    }
}

// Outlines and contours are scaled on the way out; model items and their meshes are written
// unscaled.
std::vector<unsigned char> writeProjectData(const Design& doc, float outlineScale) {
    ByteWriter out;
    writeHeader(out);
    writeOutlineSet(out, doc.outlines, outlineScale);
    writeScaledContours(out, doc.contours, outlineScale);
    out.count(doc.models.size());
    out.i32(doc.nextModelNumber);
    for (const ModelItem& item : doc.models) writeModelItem(out, item);
    out.i32(doc.projectTailValue);
    return std::move(out.data());
}

// Outlines and contours are cleared just before each is read, but models are appended to whatever
// doc already holds.
bool readProjectData(const unsigned char* data, std::size_t size, Design& doc) {
    bool ok = true;
    try {
        ByteReader in(data, size);
        unsigned char header[kProjectHeaderBytes];
        in.bytes(header, sizeof header);
        const std::int32_t version = projectHeaderVersion(header, sizeof header);
        doc.outlines.clear();
        readOutlineSet(in, doc.outlines);
        doc.contours.clear();
        readContourList(in, doc.contours);
        // Each model needs at least kMinModelBytes, the bytes of the fields every version stores.
        const std::size_t modelCount = in.count(kMinModelBytes, "model");
        doc.nextModelNumber = in.i32();
        for (std::size_t i = 0; i < modelCount; ++i) {
            ModelItem item;
            readModelItem(in, item, version);
            // An item whose main mesh has no faces is still read, to keep the stream in step, and
            // then dropped.
            if (!item.mainMesh.faces.empty()) doc.models.push_back(std::move(item));
        }
        doc.projectTailValue = in.i32();
    } catch (const std::exception& e) {
        qvLog("project data rejected: %s", e.what());
        ok = false;
    }
    // Whatever was kept gets its links back, also after a fault, so that the document
    // never holds meshes without topology.
    try {
        rebuildMeshes(doc.models);
    } catch (const std::exception& e) {
        qvLog("project meshes could not be rebuilt: %s", e.what());
        ok = false;
    }
    return ok;
}

bool saveProjectFile(const std::string& fileName, const Design& design, float outlineScale) {
    // Any exception while building the bytes or writing them is logged and turned into false.
    const std::string path = resolveDocumentPath(fileName);
    try {
        const std::vector<unsigned char> bytes = writeProjectData(design, outlineScale);
        return writeDocumentFile(path, bytes, true);
    } catch (const std::exception& e) {
        qvLog("project %s not saved: %s", path.c_str(), e.what());
        return false;
    }
}

bool loadProjectFile(const std::string& fileName, Design& design) {
    const std::string path = resolveDocumentPath(fileName);
    std::vector<unsigned char> bytes;
    // When the file cannot be read, the function returns before design is touched.
    if (!readDocumentFile(path, bytes)) return false;
    return readProjectData(bytes.data(), bytes.size(), design);
}

}  // namespace qv
