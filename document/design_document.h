#pragma once
// The program's one design and the state that outlives a change of screen.
//
// `Design` (design.h) is the data the screens work on; `DesignSession` is what one screen
// leaves for the next (the project name, whether there is unsaved work, the pen width the
// print side slices with, the hand-back from the print screen). The program holds both in
// the process-wide DesignDocument and hands them to the design screen; the print side
// still reaches them here. The design screen's automatic-login flag stays here; the cloud
// keeps its own.
//
// Used on the UI thread only; it has no lock.

#include <cstdint>
#include <string>

#include "document/design.h"
#include "document/version.h"

namespace qv {

struct DesignSession {
    // The project's name, kept across screens (the print package is named after it).
    std::string designName;
    // The nozzle width the letter walls were built for; the slicing job uses it.
    float penWidth = 0.6f;
    // Set by the print screen when it hands back to design: the design screen then keeps
    // the undo history instead of starting a new one.
    bool returningFromPrint = false;
    // Whether the design had unsaved work when its screen was left.
    bool designHasContent = false;
};

class DesignDocument : public Design, public DesignSession {
public:
    // The process-wide document, created (and its layer colours read from the settings)
    // on the first call.
    static DesignDocument* getInstance();

    // Tests only: gives the process-wide document its start values again (layer colours
    // read from the settings anew). It stays the same object, so references to it that a
    // screen holds stay valid.
    static void resetInstanceForTesting();

    // Destroys every item of list in order and empties it.
    static void clearModelList(ModelItemList& list) { list.clear(); }

    DesignDocument(const DesignDocument&) = delete;
    DesignDocument& operator=(const DesignDocument&) = delete;

    // Whether the design screen may log in by itself (cleared by a logout).
    bool autoLoginAllowed = true;

private:
    DesignDocument();
    ~DesignDocument() = default;
};

}  // namespace qv
