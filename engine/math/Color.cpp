/*
 * Converts between RGB and HSV. The static Color functions do the arithmetic on values as given,
 * while HSVColor wraps them with clamping, hue wrapping and the alpha that the arithmetic leaves
 * out.
 */
#include "engine/math/Color.h"

#include <cmath>

namespace engine {

void Color::RGBToHSV(Color rgb, float& h, float& s, float& v) {
    const float r = rgb.r, g = rgb.g, b = rgb.b;
    const float maxC = Mathf::Max(r, Mathf::Max(g, b));
    const float minC = Mathf::Min(r, Mathf::Min(g, b));
    const float delta = maxC - minC;
    v = maxC;
    s = maxC > 0.0f ? delta / maxC : 0.0f;
    // Greys have no hue; returning here also keeps delta from dividing by zero below.
    if (delta <= 0.0f) {
        h = 0.0f;
        return;
    }
    float sector;
    if (maxC == r) {
        sector = (g - b) / delta;
        // Magentas give a negative offset from red: (1, 0, 0.5) gives -0.5, then 5.5, so h is
        // about 0.917.
        if (sector < 0.0f) sector += 6.0f;
    } else if (maxC == g) {
        sector = 2.0f + (b - r) / delta;
    } else {
        sector = 4.0f + (r - g) / delta;
    }
    h = sector / 6.0f;
    if (h >= 1.0f) h -= 1.0f;
}

Color Color::HSVToRGB(float h, float s, float v) {
    if (s <= 0.0f) return {v, v, v, 1.0f};
    const float scaled = h * 6.0f;
    const float sectorF = std::floor(scaled);
    const float f = scaled - sectorF;
    // A hue of exactly 1 gives sector 6, which folds to 0, red again.
    const int sector = static_cast<int>(sectorF) % 6;
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    switch (sector < 0 ? sector + 6 : sector) {
        case 0: return {v, t, p, 1.0f};
        case 1: return {q, v, p, 1.0f};
        case 2: return {p, v, t, 1.0f};
        case 3: return {p, q, v, 1.0f};
        case 4: return {t, p, v, 1.0f};
        default: return {v, p, q, 1.0f};
    }
}

HSVColor HSVColor::FromColor(Color c) {
    const Color clamped{Mathf::Clamp01(c.r), Mathf::Clamp01(c.g), Mathf::Clamp01(c.b), Mathf::Clamp01(c.a)};
    HSVColor out;
    Color::RGBToHSV(clamped, out.h, out.s, out.v);
    out.a = clamped.a;
    return out;
}

Color HSVColor::ToColor() const {
    float hue = h - std::floor(h);  // wraps negatives too: -0.25 -> 0.75
    // A tiny negative hue can round up to exactly 1 in the line above.
    if (hue >= 1.0f) hue = 0.0f;
    Color c = Color::HSVToRGB(hue, Mathf::Clamp01(s), Mathf::Clamp01(v));
    c.a = Mathf::Clamp01(a);
    return c;
}

}  // namespace engine
