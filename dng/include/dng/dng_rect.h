#pragma once
// Points and rectangles in image coordinates (v = row, h = column). Width and
// height are computed with overflow checks: an impossible rectangle throws
// "Overflow computing rectangle width" (or height) instead of wrapping.

#include "dng/dng_types.h"

class dng_point {
 public:
  int32 v = 0;
  int32 h = 0;

  dng_point() = default;
  dng_point(int32 vv, int32 hh) : v(vv), h(hh) {}
  bool operator==(const dng_point& o) const { return v == o.v && h == o.h; }
  bool operator!=(const dng_point& o) const { return !(*this == o); }
};

class dng_rect {
 public:
  int32 t = 0;
  int32 l = 0;
  int32 b = 0;
  int32 r = 0;

  dng_rect() = default;
  dng_rect(int32 top, int32 left, int32 bottom, int32 right) : t(top), l(left), b(bottom), r(right) {}
  // A rectangle at the origin, `rows` high and `cols` wide.
  dng_rect(uint32 rows, uint32 cols);

  bool operator==(const dng_rect& o) const { return t == o.t && l == o.l && b == o.b && r == o.r; }
  bool operator!=(const dng_rect& o) const { return !(*this == o); }

  // Width and height; 0 when right <= left (bottom <= top); throw dng_error_overflow
  // when the difference does not fit 32 bits.
  uint32 W() const;
  uint32 H() const;
  bool IsEmpty() const { return W() == 0 || H() == 0; }
  bool NotEmpty() const { return !IsEmpty(); }
  dng_point TL() const { return dng_point(t, l); }
  dng_point Size() const;
  // True when `inner` lies within this rectangle.
  bool Contains(const dng_rect& inner) const { return inner.t >= t && inner.l >= l && inner.b <= b && inner.r <= r; }
};
