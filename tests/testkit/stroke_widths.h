#pragma once
// An independent measure of a letter's strokes, for the tests that check a refusal for
// strokes too narrow against the letter itself: the polygon library called directly, none
// of the builders' own measures.

#include <string>

#include "geometry/contour.h"

namespace qv::testkit {

// True when the outline may have a stroke narrower than widthMm: at some inset up to half
// that width (and a margin for the builders' own measure) a piece vanishes, splits or
// opens into a counter, so its number of paths changes. Each piece (an outer path with the
// counters in it, each island in a counter a piece of its own) is inset on its own: over
// the whole letter, one piece vanishing at the same step as another splits leaves the
// count as it was (the dot and the long stroke of Noto Sans CJK's 國 at 96 points do just
// that). False only when every stroke is wider.
bool hasStrokeNarrowerThan(const IntPaths& outline, float widthMm);

// Empty when widthMm is the width of the outline's widest stroke to within toleranceMm:
// inset by half of widthMm - toleranceMm something of it is left, inset by half of
// widthMm + toleranceMm nothing (the polygon library's offsets as they come, without any
// cleaning). Otherwise what is wrong, for the test's message.
std::string widestStrokeMismatch(const IntPaths& outline, float widthMm, float toleranceMm = 0.01f);

}  // namespace qv::testkit
