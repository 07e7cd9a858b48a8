// Points, sizes, rectangles and 2D affine transforms in the engine's y-up coordinates.
#pragma once

#include <algorithm>
#include <cmath>

namespace engine {

// Small value types for positions, extents and transforms, with no shared state. A Rect is an
// origin, its lower left corner, plus a Size. An AffineTransform moves points, or the corners of a
// Rect, between coordinate spaces; concat chains two of them and inverse leads back.
struct Vec2 {
  float x = 0;
  float y = 0;
  constexpr Vec2() = default;
  constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
  constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
  constexpr bool operator==(const Vec2&) const = default;
  float distance(Vec2 o) const { return std::hypot(x - o.x, y - o.y); }
};

struct Size {
  float width = 0;
  float height = 0;
  constexpr Size() = default;
  constexpr Size(float w, float h) : width(w), height(h) {}
  constexpr bool operator==(const Size&) const = default;
};

struct Rect {
  Vec2 origin;
  Size size;
  constexpr Rect() = default;
  constexpr Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
  constexpr float minX() const { return origin.x; }
  constexpr float minY() const { return origin.y; }
  constexpr float maxX() const { return origin.x + size.width; }
  constexpr float maxY() const { return origin.y + size.height; }
  constexpr float midX() const { return origin.x + size.width / 2; }
  constexpr float midY() const { return origin.y + size.height / 2; }
  // All four edges count as inside, so a point on the border of two touching rectangles is in
  // both.
  constexpr bool containsPoint(Vec2 p) const {
    return p.x >= minX() && p.x <= maxX() && p.y >= minY() && p.y <= maxY();
  }
};

// Maps (x, y) to (a*x + c*y + tx, b*x + d*y + ty).
struct AffineTransform {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  Vec2 apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // this after other: first `other`, then `this`.
  AffineTransform concat(const AffineTransform& parent) const {
    // A point goes through this transform first and through parent second. With tx = 1 here and a
    // parent that scales by 2, the new tx is 1 * 2 = 2.
    return {a * parent.a + b * parent.c,
            a * parent.b + b * parent.d,
            c * parent.a + d * parent.c,
            c * parent.b + d * parent.d,
            tx * parent.a + ty * parent.c + parent.tx,
            tx * parent.b + ty * parent.d + parent.ty};
  }
  AffineTransform inverse() const {
    float det = a * d - b * c;
    // A transform that flattens the plane cannot be undone; the caller gets the identity and no
    // other sign of it.
    if (det == 0)
      return {};
    float id = 1.0f / det;
    return {d * id, -b * id, -c * id, a * id, (c * ty - d * tx) * id, (b * tx - a * ty) * id};
  }
  Rect applyToRect(const Rect& r) const {
    // Rotation can make any corner the outermost one, so all four are moved and the upright box
    // around them is returned.
    Vec2 p[4] = {apply({r.minX(), r.minY()}), apply({r.maxX(), r.minY()}),
                 apply({r.minX(), r.maxY()}), apply({r.maxX(), r.maxY()})};
    float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const Vec2& q : p) {
      x0 = std::min(x0, q.x);
      x1 = std::max(x1, q.x);
      y0 = std::min(y0, q.y);
      y1 = std::max(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
  }
};

}  // namespace engine
