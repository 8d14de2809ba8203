#pragma once
// The process-wide copy of the design that the print side still reads until it is handed
// the design it prints. The program's design lives in its DesignEditor
// (design_editor.h), owned by app/; the wiring copies it here before the print screen is
// made. Nothing on the design side reads or writes this copy.
//
// Used on the UI thread only; it has no lock.

#include <cstdint>
#include <string>

#include "document/design.h"
#include "document/design_editor.h"
#include "document/version.h"

namespace qv {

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

private:
    DesignDocument();
    ~DesignDocument() = default;
};

}  // namespace qv
