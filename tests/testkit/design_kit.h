#pragma once
// The design of an editor as a fixture sets it up: a test that needs outlines or bodies in
// place before it drives a screen writes them straight into the design, as a project file
// read from disk would have put them there (no step is recorded). Tests only.

#include <memory>

#include "document/design_editor.h"

namespace qv::testkit {

inline Design& designOf(DesignEditor& editor) { return const_cast<Design&>(editor.design()); }

// A new program's editor: made on the first call, started over in place afterwards (a
// screen that still holds it keeps a valid reference).
inline void freshEditor(std::unique_ptr<DesignEditor>& editor) {
    if (!editor) {
        editor = std::make_unique<DesignEditor>();
        return;
    }
    Design fresh;
    fresh.loadLayerColors();
    editor->startFrom(std::move(fresh));
    editor->session() = DesignSession();
}

}  // namespace qv::testkit
