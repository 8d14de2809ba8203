#pragma once
// Model items leave the system as STL files: one ASCII file of every item's main mesh for
// export, and one binary file per item (main and support mesh) as the slicer's input.
//
// Numbers in the ASCII form are printed like "%f" in the "C" locale whatever the user's
// locale is. The binary header carries a time stamp from the program clock (Clock), which
// tests fix.

#include <string>
#include <vector>

#include "builders/model_item.h"
#include "document/binary_io.h"

namespace qv {

// Writes every item of models, in order, as one "solid Default" block each (main meshes
// only, scale 1.0) into one text file. fileName is UTF-8; a relative name is taken in
// the writable directory. False when the file cannot be created or fully written (the
// previous file then stays as it was).
bool exportStlAscii(const std::string& fileName, const std::vector<ModelItem>& models);

// Appends one solid block of item's main mesh, positions multiplied by scale.
void writeStlAscii(const ModelItem& item, std::string& out, float scale);

// For each position k of modelIndices, writes the item at that index of models as a binary
// STL file named <writable directory><baseName>_<k>.stl (k counts positions in the index
// list from 0). With skipItemsWithBands set, items that have height bands get no file (the
// numbering still counts them). Stops with false at an index outside models or at a file
// that cannot be created or fully written; true when every file was written.
bool exportStlPerModel(const std::vector<int>& modelIndices, const std::string& baseName,
                       const std::vector<ModelItem>& models, bool skipItemsWithBands = false);

// Appends one binary STL of item: the 80-byte header, the facet count, the main mesh's
// facets then the support mesh's, positions multiplied by scale.
void writeStlBinary(const ModelItem& item, ByteWriter& out, float scale);
// Appends one binary STL of several items: one header and facet count, then each item's
// main and support facets in list order (the file of one item holding all their meshes).
void writeStlBinary(const std::vector<ModelItem>& items, ByteWriter& out, float scale);

}  // namespace qv
