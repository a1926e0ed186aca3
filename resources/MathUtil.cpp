/*
 * Normalises rectangles of negative size so overlap can be tested on plain edges.
 */
#include "resources/MathUtil.h"

void MathUtil::FlipNegative(engine::Rect& r) {
    if (r.width < 0) {
        // x moves before the sign flips: x 10, width -4 becomes x 6, width 4.
        r.x += r.width;
        r.width = -r.width;
    }
    if (r.height < 0) {
        r.y += r.height;
        r.height = -r.height;
    }
}

bool MathUtil::Intersect(engine::Rect a, engine::Rect b) {
    FlipNegative(a);
    FlipNegative(b);
    return a.XMax() > b.XMin() && a.XMin() < b.XMax() && a.YMin() < b.YMax() && a.YMax() > b.YMin();
}
