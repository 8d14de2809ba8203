#pragma once
// HPGL outline export: chosen outline sets of every letter (the outer and inner outline of
// its top part and of its bottom part) as pen moves in a plotter file (".plt"), for cutting
// face and back plates that fit the printed letters. Each outline may be enlarged or
// shrunk by a small fraction about its letter's centre, weighted by where the letter's
// corners lie; small holes are widened by a fixed fraction of a millimetre instead.
//
// Plotter units are 1/40 mm; the bottom sets are drawn below the top sets.

#include <string>
#include <vector>

#include "builders/model_item.h"
#include "document/message_sink.h"
#include "geometry/contour.h"
#include "platform/math/aabb.h"

namespace qv {

// The settings dialog's result. Up1: topInnerOutline, Up2: topOutline, Down1:
// bottomInnerOutline, Down2: bottomOutline.
struct OutlineExportOptions {
    bool up1 = false;
    bool up2 = false;
    bool down1 = false;
    bool down2 = false;
    // The chosen percentage / 100, negative for shrinking.
    float scale = 0.0f;
};

inline constexpr float kPlotterUnitsPerMm = 40.0f;

// The whole plot of the chosen sets of models (their mesh bounds are cached on the way).
std::string outlinePltText(const OutlineExportOptions& options, std::vector<ModelItem>& models);

// Writes the chosen sets of the models to the file (a relative UTF-8 name
// is taken in the writable directory). False when the file cannot be created or fully
// written; on success, when a sink is given, it is told ("TIP_TIP", "TIP_SAVESUC").
bool exportOutlinePlt(const OutlineExportOptions& options, std::vector<ModelItem>& models,
                      const std::string& fileName, MessageSink* sink = nullptr);

// Appends the contours as pen moves: "PU" to the first point, "PD" to each further point
// and back to the first; coordinates trunc((p - origin) * 40). Empty contours are skipped.
void writePltContours(std::string& out, const std::vector<Contour>& contours, float x0, float y0);

// One letter's contours enlarged (scale > 0) or shrunk about the centre of box, one output
// contour per input contour, in order.
void offsetOutline(float scale, const std::vector<Contour>& contours, const AABB& box, std::vector<Contour>& out);

}  // namespace qv
