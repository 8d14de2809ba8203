#pragma once
// Small stateless geometric tests: point location, line and segment intersection,
// barycentric weights and the ray-sphere crossing. Functions named 2D use x and y only.
// Tolerances are fixed per function.

#include <vector>

#include "platform/math/vec.h"

namespace qv {

// True when p lies in the plane of triangle abc (within 0.0001 of it in direction) and
// inside it or on its border.
bool pointInTriangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c);

// Crossing of the infinite lines p1p2 and p3p4 in the xy plane, written to out as
// p1 + t(p2 - p1) (z included). False, with out unchanged, when the lines are parallel.
bool intersectLines2D(const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& p4, Vec3& out);

// True when the boxes spanned by (x0,y0)-(x1,y1) and (x2,y2)-(x3,y3) overlap or touch.
bool boxesOverlap2D(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3);

// Whether segment a0a1 meets segment b0b1.
bool segmentsIntersect2D(Vec2 a0, Vec2 a1, Vec2 b0, Vec2 b1);

// Crossings of segment p1p2 with the sides of a closed polygon (the last side closes back
// to the first point), in side order. Returns whether there is at least one.
bool intersectLinePolyline(const Vec2& p1, const Vec2& p2, const std::vector<Vec2>& polygon, std::vector<Vec2>& out);

// Barycentric weights (of a, b, c) of p in the triangle abc; equal weights for triangles
// too small to tell.
Vec3 barycentric3D(Vec3 p, Vec3 a, Vec3 b, Vec3 c);
Vec3 barycentric2D(Vec2 p, Vec2 a, Vec2 b, Vec2 c);

// Where the ray o + s*d crosses the sphere of radius r about c: 0 (miss), 1 (touch:
// hit1) or 2 (hit1 at the larger parameter, hit2 at the smaller). Outputs not named by
// the result are left untouched. A ray without direction misses.
int intersectRaySphere(const Vec3& o, const Vec3& d, float r, const Vec3& c, Vec3& hit1, Vec3& hit2);

}  // namespace qv
