#pragma once
// The pen material settings of a painter's eraser switch, one rule for
// every painter: "_Cutoff" goes to 0; erasing blends (0 zero, 10 one minus
// source alpha); painting blends from source alpha (5) onto the kind's
// destination factor: 10 for lines, 5 for plain painting, 1 for scribbling.
// "_FactorA" is the line shaders' 0/1 paint factor, for painters whose pen
// shader has one.

namespace engine {
class Material;
}

enum class PenKind {
    Line,
    Plain,
    Scribble,
    Unknown,  // a painting kind the switch does not know: "_BlendDst" stays as it is when painting
};

void ApplyEraserSwitch(engine::Material& pen, bool erase, PenKind kind, bool lineFactor);
