#pragma once
// The import front: picks the outline loader by the file's extension and hands the
// loader's letters and contours to the design document.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "document/loaders/loader_base.h"

namespace qv {

class OutlineImporter {
public:
    // Keeps the path and creates the loader for its extension (".cdr", ".nc", ".dxf",
    // compared after lower-casing); any other extension leaves the loader empty.
    explicit OutlineImporter(std::string path);
    ~OutlineImporter();

    OutlineImporter(const OutlineImporter&) = delete;
    OutlineImporter& operator=(const OutlineImporter&) = delete;

    std::string path;
    // Read directly by the caller; null for an extension without a loader.
    std::unique_ptr<LoaderBase> loader;
};

// What reading a drawing came to: outlines read; the file unreadable or without a loader;
// read, but without an outline; read, and all it holds is text (which is not outlines).
enum class OutlineRead { Read, Unreadable, NoOutlines, OnlyText };

// Reads the drawing at path into fresh outlines and contours (both replaced on Read only).
// When cancel has turned true by the time the file is loaded, its letters are not made
// (Unreadable).
OutlineRead readOutlines(const std::string& path, OutlineSet& outlines, std::vector<Contour>& contours,
                         const std::atomic<bool>* cancel = nullptr);

// Imports the drawing at path into the document's outline set and contour list. The
// drawing is loaded into a fresh outline set; only when it holds at least one point are
// the document's outlines replaced by it and its contour list by the loader's. A failed
// import (no loader, unreadable file, no outline) leaves both as they were. True on success.
bool importOutlines(const std::string& path, OutlineSet& outlines, std::vector<Contour>& contours);

}  // namespace qv
