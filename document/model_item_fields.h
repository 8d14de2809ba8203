#pragma once
// The recorded fields of a model item (ModelItemRecord), in the order a project file
// stores them, each with the file version that first stores it. The project writer and
// reader walk this one list and the tests compare items through it; the undo history
// copies the record whole. So a new recorded field is declared in the record, listed
// here once with the version that brings it, and nothing else changes.
//
// forEachRecordedField(f, r...) calls f(field, r.member...) for every field in file
// order, with one or more records side by side (two for a comparison). `field` is a
// StoredField, kept in the item's field block from `since` on, or the MeshBlockField of
// the colour, which the file keeps in front of each mesh's vertices instead.

#include <cstdint>

#include "builders/model_item.h"

namespace qv {

// Project file versions, each named after what it added; fields of a model item appear in
// files from their version on.
enum ProjectFileVersion : std::int32_t {
    kV1001Flags = 1001,
    kV1002BoardOffsets,
    kV1003TopSteps,
    kV1004Outlines,
    kV1005Angle,
    kV1006InnerOutlines,
    kV1007InteriorPoints,
    kV1008Sections,
    kV1009SupportMesh,
    kV1010ExtraOffset,
    kV1011BottomSteps,
    kV1012Kind,
};

struct StoredField {
    const char* name;
    std::int32_t since;  // 0: in every version
};

struct MeshBlockField {
    const char* name;
};

template <class F, class... R>
void forEachRecordedField(F&& f, R&... r) {
    // The order is the file's: the stored fields do not follow the versions that added them.
    f(StoredField{"id", 0}, r.id...);
    f(StoredField{"layerBands.colors", 0}, r.layerBands.colors...);
    f(StoredField{"layerBands.extruders", 0}, r.layerBands.extruders...);
    f(StoredField{"layerBands.tops", 0}, r.layerBands.tops...);
    f(StoredField{"leanFlag", kV1001Flags}, r.leanFlag...);
    f(StoredField{"reservedFlag", kV1001Flags}, r.reservedFlag...);
    f(StoredField{"topStepLevels", kV1003TopSteps}, r.topStepLevels...);
    f(StoredField{"bottomBoardOffset", kV1002BoardOffsets}, r.bottomBoardOffset...);
    f(StoredField{"topBoardOffset", kV1002BoardOffsets}, r.topBoardOffset...);
    f(StoredField{"profileAngle", kV1005Angle}, r.profileAngle...);
    f(StoredField{"bottomStepAccepted", kV1011BottomSteps}, r.bottomStepAccepted...);
    f(StoredField{"bottomStepLevels", kV1011BottomSteps}, r.bottomStepLevels...);
    f(StoredField{"profileKind", kV1012Kind}, r.profileKind...);
    f(StoredField{"name", 0}, r.name...);
    f(StoredField{"bottomOutline", kV1004Outlines}, r.bottomOutline...);
    f(StoredField{"topOutline", kV1004Outlines}, r.topOutline...);
    f(StoredField{"bottomInnerOutline", kV1006InnerOutlines}, r.bottomInnerOutline...);
    f(StoredField{"topInnerOutline", kV1006InnerOutlines}, r.topInnerOutline...);
    f(StoredField{"interiorPoints", kV1007InteriorPoints}, r.interiorPoints...);
    f(StoredField{"sections", kV1008Sections}, r.sections...);
    f(MeshBlockField{"color"}, r.color...);
}

}  // namespace qv
