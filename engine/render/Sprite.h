#pragma once
// A rectangle of a texture with a pivot and a pixels-per-unit scale, drawn
// as a quad by SpriteRenderer. Every mesh kind is drawn as the full
// rectangle (transparent texels cost nothing visible). A sprite is an asset
// and holds its texture; when the texture is destroyed the sprite draws as
// the missing texture.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Asset.h"
#include "engine/math/Bounds.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/math/Vector4.h"

namespace engine {

class Texture2D;

enum class SpriteMeshType { FullRect = 0, Tight = 1 };

class Sprite : public Asset {
public:
    // `rect` in texture pixels; `pivot` normalised within the rect
    // ((0.5, 0.5) = centre). The sprite holds the texture. Null when the
    // texture is null or destroyed, or the rect leaves it.
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture, const Rect& rect, Vector2 pivot,
                                          float pixelsPerUnit = 100.0f, std::uint32_t extrude = 0,
                                          SpriteMeshType meshType = SpriteMeshType::Tight, Vector4 border = {});

    // Null once the texture (or this sprite) was destroyed.
    Texture2D* GetTexture() const;
    const Rect& GetRect() const { return m_rect; }
    const Rect& TextureRect() const { return m_rect; }
    // In pixels from the rect's bottom-left corner.
    Vector2 Pivot() const { return m_pivot; }
    float PixelsPerUnit() const { return m_pixelsPerUnit; }
    Vector4 Border() const { return m_border; }
    SpriteMeshType MeshType() const { return m_meshType; }
    std::uint32_t Extrude() const { return m_extrude; }
    // Local-space box of the quad (z = 0).
    Bounds GetBounds() const;

    // Quad in local units: top-left, top-right, bottom-right, bottom-left.
    const std::vector<Vector3>& Vertices() const { return m_vertices; }
    const std::vector<Vector2>& UV() const { return m_uv; }
    const std::vector<int>& Triangles() const { return m_triangles; }

protected:
    void OnObjectDestroyed() override;

private:
    Sprite() = default;

    std::shared_ptr<Texture2D> m_texture;
    Rect m_rect;
    Vector2 m_pivot;
    float m_pixelsPerUnit = 100.0f;
    std::uint32_t m_extrude = 0;
    SpriteMeshType m_meshType = SpriteMeshType::Tight;
    Vector4 m_border;
    std::vector<Vector3> m_vertices;
    std::vector<Vector2> m_uv;
    std::vector<int> m_triangles;
};

}  // namespace engine
