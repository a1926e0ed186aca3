#pragma once
// Named shader values (floats, colours/vectors, textures) keyed by property
// id. Materials and per-renderer override blocks both keep one, and hold
// the textures in it.

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/math/Color.h"
#include "engine/math/Vector4.h"

namespace engine {

class Texture;

enum class ShaderPropertyType { Float, Color, Vector, Texture };

struct PropertyValue {
    ShaderPropertyType type = ShaderPropertyType::Float;
    float f = 0.0f;
    Vector4 v;  // colours are kept as (r, g, b, a)
    std::shared_ptr<Texture> texture;
};

class PropertyTable {
public:
    void Set(int id, PropertyValue value) {
        for (auto& e : m_entries)
            if (e.first == id) {
                e.second = std::move(value);
                return;
            }
        m_entries.emplace_back(id, std::move(value));
    }
    const PropertyValue* Find(int id) const {
        for (const auto& e : m_entries)
            if (e.first == id) return &e.second;
        return nullptr;
    }
    void Clear() { m_entries.clear(); }
    bool Empty() const { return m_entries.empty(); }
    const std::vector<std::pair<int, PropertyValue>>& Entries() const { return m_entries; }

private:
    std::vector<std::pair<int, PropertyValue>> m_entries;
};

inline Color ToColor(Vector4 v) { return {v.x, v.y, v.z, v.w}; }
inline Vector4 ToVector(Color c) { return {c.r, c.g, c.b, c.a}; }

}  // namespace engine
