#pragma once
// The project file (".qvp"): the design document's outlines in both forms, its model items
// with meshes, outline sets and height bands, the next model number and one trailing
// value, in little-endian binary with a 64-byte text header ("Quorvel V1012").
//
// Fields added over the format's versions are read only from files whose header version is
// at least the field's version. The reader checks every stored count against the bytes
// left and every face corner against the vertex count, so a truncated or corrupt file ends
// with false and never reads or writes outside the document's own storage.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "document/binary_io.h"
#include "document/design.h"
#include "geometry/body_mesh.h"
#include "geometry/body_section.h"
#include "geometry/contour.h"

namespace qv {

inline constexpr std::int32_t kProjectVersion = 1012;
inline constexpr std::size_t kProjectHeaderBytes = 64;
// Names load back up to this many bytes; longer stored names are cut to it.
inline constexpr std::size_t kProjectNameLimit = 127;

// Writes the design to the file (a relative UTF-8 name is taken in the writable
// directory), every outline coordinate multiplied by outlineScale (the design screen's
// size factor). False when the file cannot be created or fully written; the previous file
// then stays untouched.
bool saveProjectFile(const std::string& fileName, const Design& design, float outlineScale);

// Reads the file into the design: outlines and contours are replaced, the items
// are appended, then every item's topology, normals and piece labels are rebuilt. False
// when the file cannot be opened (nothing changed) or is not a sound project file (the
// document keeps what was read before the fault, with its meshes rebuilt).
bool loadProjectFile(const std::string& fileName, Design& design);

// The two halves on memory, for tests and the fuzzer.
std::vector<unsigned char> writeProjectData(const Design& design, float outlineScale);
bool readProjectData(const unsigned char* data, std::size_t size, Design& design);

// The version of a 64-byte header: the up to four characters after its first "V" read as
// a leading decimal number (0 when none); without a "V", its first four characters.
std::int32_t projectHeaderVersion(const unsigned char* header, std::size_t size);

// Record functions.
void writeModelMesh(ByteWriter& out, const BodyMesh& mesh, const Color4B& color);
// Replaces mesh's vertex and face lists (other fields of the records keep their
// defaults) and stores the colour field into color.
void readModelMesh(ByteReader& in, BodyMesh& mesh, Color4B& color);
void writeContourList(ByteWriter& out, const std::vector<Contour>& contours);
void readContourList(ByteReader& in, std::vector<Contour>& contours);
void writeSectionSet(ByteWriter& out, const BodySectionSet& sections);
void readSection(ByteReader& in, BodySection& section, std::int32_t version);

}  // namespace qv
