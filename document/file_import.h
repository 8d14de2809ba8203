#pragma once
// Reading a file the person imports into the design, as one step that needs no screen and
// touches nothing shared: an STL model's mesh or a drawing's outlines, or the reason the
// file is refused. The design screen runs it on a worker thread, so that a large file never
// holds the interface, and takes the result on the interface thread.
//
// An import that would add nothing is refused, never added empty: an STL file whose every
// triangle is flat (no face with an area is left), a drawing that yields no outline. A file
// too large to import is refused before it is read whole; an STL file is read only as far
// as its triangles go.

#include <atomic>
#include <string>
#include <vector>

#include "builders/model_item.h"
#include "document/outline_set.h"
#include "geometry/contour.h"

namespace qv {

// Most faces accepted from one STL file.
inline constexpr std::size_t kMaxStlFaces = 1000000;

enum class ImportKind {
    Model,    // an STL model: model holds its mesh, not yet placed on the bed
    Drawing,  // a drawing: outlines and contours hold what it yields
    Refused,  // refusalWord says why
    Ignored,  // not a kind of file that is imported (another extension)
    Stopped,  // the read was cancelled before it ended; nothing to take
};

// The word keys of the refusals.
inline constexpr const char* kStlUnreadableWord = "IMPORT_STLERR";
inline constexpr const char* kStlTooLargeWord = "IMPORT_STL_TOOBIG";
inline constexpr const char* kStlNoFacesWord = "IMPORT_STL_NOFACES";
inline constexpr const char* kNoOutlinesWord = "IMPORT_CONTOURLINEERR";
inline constexpr const char* kOnlyTextWord = "IMPORT_ONLYTEXT";

struct ImportedFile {
    ImportKind kind = ImportKind::Ignored;
    std::string refusalWord;
    ModelItem model;
    OutlineSet outlines;
    std::vector<Contour> contours;
};

// Reads the file at path (absolute) by its extension: ".stl" as a model; ".cdr", ".nc" and
// ".dxf" as a drawing; anything else is Ignored. When cancel is given and turns true while
// it reads (the screen or the program is closing), the read stops early where it can (an
// STL file within a few thousand triangles, a drawing between its loading and its letters)
// and the result is Stopped.
ImportedFile readImportFile(const std::string& path, const std::atomic<bool>* cancel = nullptr);

// The STL part of it: the file's mesh into item.mainMesh, moved by offset (one vertex per
// distinct corner position that a face uses, one face per triangle in file order; then
// topology, normals and mean edge length). Flat triangles are dropped: those that repeat a
// corner and those whose corners stand less than 2^-21 of their coordinates' size (at
// least of 1 mm) apart or off a line, that is within a few steps of float precision. A
// closed surface stays closed: a vanishing edge's corners become one, and a needle's
// neighbour across its long edge is split at the needle's middle corner. Returns the refusal's word
// key, with the item unchanged, or "" when the mesh was read. A read cancelled on the way
// (cancel turned true) stops between its steps with kStlUnreadableWord and the item unchanged.
std::string readStlModel(ModelItem& item, const Vec3& offset, const std::string& path,
                         const std::atomic<bool>* cancel = nullptr);

}  // namespace qv
