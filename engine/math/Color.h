/*
 * Three colour value types that convert into one another. Color is the working form: its
 * arithmetic covers alpha as well and does not clamp, so values may leave 0..1 between steps.
 * Going to Color32 clamps and quantises to bytes, and going to HSVColor or back clamps too, with
 * hue wrapped on the way back.
 */
#pragma once
// Colours: floating-point RGBA (Color), 8-bit RGBA (Color32) and HSV with
// alpha (HSVColor), with the conversions between them.

#include <cstdint>

#include "engine/math/Mathf.h"

namespace engine {

// Declared early so that Color can name it as the return type of ToColor32, whose body has to wait
// until Color32 is complete.
struct Color32;

struct Color {
    // A default Color is transparent black, while the constructor taking three components gives an
    // opaque one.
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;

    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}

    static constexpr Color White() { return {1, 1, 1, 1}; }
    static constexpr Color Black() { return {0, 0, 0, 1}; }
    static constexpr Color Clear() { return {0, 0, 0, 0}; }
    static constexpr Color Red() { return {1, 0, 0, 1}; }
    static constexpr Color Green() { return {0, 1, 0, 1}; }
    static constexpr Color Blue() { return {0, 0, 1, 1}; }
    static constexpr Color Yellow() { return {1, 0.921568632f, 0.0156862754f, 1}; }
    static constexpr Color Gray() { return {0.5f, 0.5f, 0.5f, 1}; }

    // An index other than 0, 1 or 2 selects alpha; there is no range check.
    float& operator[](int i) { return i == 0 ? r : i == 1 ? g : i == 2 ? b : a; }
    float operator[](int i) const { return i == 0 ? r : i == 1 ? g : i == 2 ? b : a; }

    // Alpha takes part in the operators: White() + White() has alpha 2, which stays until
    // something clamps it.
    friend constexpr Color operator+(Color x, Color y) { return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a}; }
    friend constexpr Color operator-(Color x, Color y) { return {x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a}; }
    friend constexpr Color operator*(Color x, Color y) { return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a}; }
    friend constexpr Color operator*(Color x, float s) { return {x.r * s, x.g * s, x.b * s, x.a * s}; }
    friend constexpr Color operator*(float s, Color x) { return x * s; }
    friend constexpr Color operator/(Color x, float s) { return {x.r / s, x.g / s, x.b / s, x.a / s}; }
    friend constexpr bool operator==(Color x, Color y) { return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a; }
    friend constexpr bool operator!=(Color x, Color y) { return !(x == y); }

    // t is clamped to 0..1.
    static Color Lerp(Color x, Color y, float t) {
        t = Mathf::Clamp01(t);
        return LerpUnclamped(x, y, t);
    }
    // With t outside 0..1 this extrapolates: from 0.2 to 0.6 at t = 2 gives 1.0.
    static constexpr Color LerpUnclamped(Color x, Color y, float t) {
        return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
    }

    // The weights sum to 1, so a grey keeps its own level; alpha is ignored.
    float Grayscale() const { return 0.299f * r + 0.587f * g + 0.114f * b; }
    float MaxColorComponent() const { return Mathf::Max(Mathf::Max(r, g), b); }

    // Hue, saturation and value of a colour, each in 0..1.
    static void RGBToHSV(Color rgb, float& h, float& s, float& v);
    // The result has alpha 1; callers with their own alpha set it afterwards, as HSVColor::ToColor
    // does.
    static Color HSVToRGB(float h, float s, float v);

    Color32 ToColor32() const;
};

struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;

    constexpr Color32() = default;
    constexpr Color32(std::uint8_t r_, std::uint8_t g_, std::uint8_t b_, std::uint8_t a_) : r(r_), g(g_), b(b_), a(a_) {}
    // Each component clamped to 0..1 and rounded to the nearest step.
    Color32(Color c)
        : r(FromFloat(c.r)), g(FromFloat(c.g)), b(FromFloat(c.b)), a(FromFloat(c.a)) {}

    // Dividing by 255 maps 255 to exactly 1, and a byte sent through Color and back by FromFloat
    // keeps its value.
    operator Color() const { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }

    friend constexpr bool operator==(Color32 x, Color32 y) { return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a; }
    friend constexpr bool operator!=(Color32 x, Color32 y) { return !(x == y); }

    // NaN becomes 0 (an undefined conversion otherwise).
    static std::uint8_t FromFloat(float v) {
        // The cast truncates, so adding 0.5 rounds: 0.5 gives 127.5 + 0.5 = 128, and 1 gives
        // 255.5, cut to 255. NaN fails v > 0 and takes the zero branch.
        return static_cast<std::uint8_t>((v > 0.0f ? Mathf::Clamp01(v) : 0.0f) * 255.0f + 0.5f);
    }
};

inline Color32 Color::ToColor32() const { return Color32(*this); }

// Hue (fraction of a full turn), saturation, value and alpha.
struct HSVColor {
    float h = 0.0f, s = 0.0f, v = 0.0f, a = 1.0f;

    constexpr HSVColor() = default;
    constexpr HSVColor(float h_, float s_, float v_, float a_ = 1.0f) : h(h_), s(s_), v(v_), a(a_) {}

    // Components of `c` are clamped to 0..1 before converting.
    static HSVColor FromColor(Color c);
    // Hue wraps into 0..1; saturation, value and alpha are clamped to 0..1.
    Color ToColor() const;

    // Plain sums, with no wrapping: hues 0.75 and 0.5 add to 1.25, which ToColor later turns into
    // 0.25.
    friend constexpr HSVColor operator+(HSVColor x, HSVColor y) { return {x.h + y.h, x.s + y.s, x.v + y.v, x.a + y.a}; }
    friend constexpr bool operator==(HSVColor x, HSVColor y) { return x.h == y.h && x.s == y.s && x.v == y.v && x.a == y.a; }
};

}  // namespace engine
