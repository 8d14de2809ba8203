#include "document/project_file.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>

#include "document/file_access.h"
#include "platform/log.h"

namespace qv {

namespace {

// Fields of a model item appear in files from these versions on.
constexpr std::int32_t kV1001Flags = 1001;
constexpr std::int32_t kV1002BoardOffsets = 1002;
constexpr std::int32_t kV1003TopSteps = 1003;
constexpr std::int32_t kV1004Outlines = 1004;
constexpr std::int32_t kV1005Angle = 1005;
constexpr std::int32_t kV1006InnerOutlines = 1006;
constexpr std::int32_t kV1007InteriorPoints = 1007;
constexpr std::int32_t kV1008Sections = 1008;
constexpr std::int32_t kV1009SupportMesh = 1009;
constexpr std::int32_t kV1010ExtraOffset = 1010;
constexpr std::int32_t kV1011BottomSteps = 1011;
constexpr std::int32_t kV1012Kind = 1012;

// Smallest stored sizes, for checking counts before allocating.
constexpr std::size_t kOutlinePointBytes = 16;
constexpr std::size_t kContourPointBytes = 8;
constexpr std::size_t kVertexBytes = 24;
constexpr std::size_t kFaceBytes = 12;
constexpr std::size_t kCountBytes = 4;
// id, ten colours, ten extruders, ten heights, the name length and an empty main mesh:
// the fields every version has.
constexpr std::size_t kMinModelBytes = 4 + 160 + 40 + 40 + 4 + 12;

std::size_t minSectionBytes(std::int32_t version) {
    return 4 + 4 + 6 * 4 + 1 + (version >= kV1010ExtraOffset ? 4 : 0) + 4 + 4;
}

// Scaled outline coordinate: float product, truncated toward zero. A product that is not
// a number or lies beyond the 64-bit range (only from a nonsensical scale) is held at the
// range instead of reaching an undefined conversion.
std::int64_t scaledCoordinate(std::int64_t c, float scale) {
    const float v = static_cast<float>(c) * scale;
    if (std::isnan(v)) return 0;
    constexpr float kLimit = 9.223372036854775807e18f;  // 2^63
    if (v >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (v <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

void writeHeader(ByteWriter& out) {
    unsigned char header[kProjectHeaderBytes] = {};
    std::memcpy(header, "Quorvel V1012", 13);
    out.bytes(header, sizeof header);
}

void writeOutlineSet(ByteWriter& out, const OutlineSet& outlines, float scale) {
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

void writeModelItem(ByteWriter& out, const ModelItem& item) {
    out.i32(item.id);
    for (const Color4F& c : item.layerBands.colors) {
        out.f32(c.r);
        out.f32(c.g);
        out.f32(c.b);
        out.f32(c.a);
    }
    for (std::int32_t e : item.layerBands.extruders) out.i32(e);
    for (float h : item.layerBands.tops) out.f32(h);
    out.u8(item.leanFlag);
    out.u8(item.reservedFlag);
    out.f32(item.topStepLevels[0]);
    out.f32(item.topStepLevels[1]);
    out.f32(item.bottomBoardOffset);
    out.f32(item.topBoardOffset);
    out.f32(item.profileAngle);
    out.u8(item.bottomStepAccepted);
    out.f32(item.bottomStepLevels[0]);
    out.f32(item.bottomStepLevels[1]);
    out.i32(item.profileKind);
    out.count(item.name.size());
    out.text(item.name);
    writeContourList(out, item.bottomOutline);
    writeContourList(out, item.topOutline);
    writeContourList(out, item.bottomInnerOutline);
    writeContourList(out, item.topInnerOutline);
    out.count(item.interiorPoints.size());
    for (const Vec2& p : item.interiorPoints) {
        out.f32(p.x);
        out.f32(p.y);
    }
    writeSectionSet(out, item.sections);
    writeModelMesh(out, item.mainMesh, item.color);
    writeModelMesh(out, item.supportMesh, item.color);
}

// The stored name: L bytes, of which the first up to 127 are kept, ending at a zero byte.
std::string readName(ByteReader& in) {
    const std::size_t length = in.count(1, "name byte");
    char buffer[kProjectNameLimit + 1] = {};
    const std::size_t kept = length < kProjectNameLimit ? length : kProjectNameLimit;
    in.bytes(buffer, kept);
    in.skip(length - kept);
    return std::string(buffer);
}

void readModelItem(ByteReader& in, ModelItem& item, std::int32_t version) {
    item.id = in.i32();
    for (Color4F& c : item.layerBands.colors) {
        c.r = in.f32();
        c.g = in.f32();
        c.b = in.f32();
        c.a = in.f32();
    }
    for (std::int32_t& e : item.layerBands.extruders) e = in.i32();
    for (float& h : item.layerBands.tops) h = in.f32();
    if (version >= kV1001Flags) {
        item.leanFlag = in.u8();
        item.reservedFlag = in.u8();
    }
    if (version >= kV1003TopSteps) {
        item.topStepLevels[0] = in.f32();
        item.topStepLevels[1] = in.f32();
    }
    if (version >= kV1002BoardOffsets) {
        item.bottomBoardOffset = in.f32();
        item.topBoardOffset = in.f32();
    }
    if (version >= kV1005Angle) item.profileAngle = in.f32();
    if (version >= kV1011BottomSteps) {
        item.bottomStepAccepted = in.u8();
        item.bottomStepLevels[0] = in.f32();
        item.bottomStepLevels[1] = in.f32();
    }
    if (version >= kV1012Kind) item.profileKind = in.i32();
    item.name = readName(in);
    if (version >= kV1004Outlines) {
        readContourList(in, item.bottomOutline);
        readContourList(in, item.topOutline);
    }
    if (version >= kV1006InnerOutlines) {
        readContourList(in, item.bottomInnerOutline);
        readContourList(in, item.topInnerOutline);
    }
    if (version >= kV1007InteriorPoints) {
        item.interiorPoints.resize(in.count(kContourPointBytes, "interior point"));
        for (Vec2& p : item.interiorPoints) {
            p.x = in.f32();
            p.y = in.f32();
        }
    }
    if (version >= kV1008Sections) {
        item.sections.bands.resize(in.count(minSectionBytes(version), "height band"));
        for (BodySection& band : item.sections.bands) readSection(in, band, version);
        readSection(in, item.sections.leading, version);
    }
    readModelMesh(in, item.mainMesh, item.color);
    if (version >= kV1009SupportMesh) readModelMesh(in, item.supportMesh, item.color);
}

// Links, normals and piece labels are not stored; every kept item gets them back here.
void rebuildMeshes(ModelItemList& models) {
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
    const std::string text(reinterpret_cast<const char*>(header), n);
    const std::size_t v = text.find('V');
    const std::string digits = v == std::string::npos ? text.substr(0, 4) : text.substr(v + 1, 4);
    // atoi: optional blanks and sign, then leading decimal digits (at most four here).
    std::size_t i = 0;
    while (i < digits.size() && (digits[i] == ' ' || (digits[i] >= '\t' && digits[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
    std::int32_t value = 0;
    for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) value = value * 10 + (digits[i] - '0');
    return negative ? -value : value;
}

void writeModelMesh(ByteWriter& out, const BodyMesh& mesh, const Color4B& color) {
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

std::vector<unsigned char> writeProjectData(DesignDocument& doc) {
    ByteWriter out;
    writeHeader(out);
    writeOutlineSet(out, doc.outlines, doc.outlineScale);
    writeScaledContours(out, doc.contours, doc.outlineScale);
    out.count(doc.models.size());
    out.i32(doc.nextModelNumber);
    for (const ModelItem& item : doc.models) writeModelItem(out, item);
    out.i32(doc.projectTailValue);
    return std::move(out.data());
}

bool readProjectData(const unsigned char* data, std::size_t size, DesignDocument& doc) {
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
        const std::size_t modelCount = in.count(kMinModelBytes, "model");
        doc.nextModelNumber = in.i32();
        for (std::size_t i = 0; i < modelCount; ++i) {
            ModelItem item;
            readModelItem(in, item, version);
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

bool saveProjectFile(const std::string& fileName) {
    const std::string path = resolveDocumentPath(fileName);
    try {
        const std::vector<unsigned char> bytes = writeProjectData(*DesignDocument::getInstance());
        return writeDocumentFile(path, bytes, true);
    } catch (const std::exception& e) {
        qvLog("project %s not saved: %s", path.c_str(), e.what());
        return false;
    }
}

bool loadProjectFile(const std::string& fileName) {
    const std::string path = resolveDocumentPath(fileName);
    std::vector<unsigned char> bytes;
    if (!readDocumentFile(path, bytes)) return false;
    return readProjectData(bytes.data(), bytes.size(), *DesignDocument::getInstance());
}

}  // namespace qv
