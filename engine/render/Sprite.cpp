/*
 * Builds a sprite by checking a texture rectangle and turning it into a four-corner quad with
 * positions in local units and matching texture coordinates. Create does all the work up front;
 * the sprite then holds the texture and the quad until it is destroyed.
 */
#include "engine/render/Sprite.h"

#include "engine/log/Log.h"
#include "engine/log/ModuleLog.h"
#include "engine/render/Texture2D.h"

namespace engine {

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture2D> texture, const Rect& rect, Vector2 pivot,
                                       float pixelsPerUnit, std::uint32_t extrude, SpriteMeshType meshType,
                                       Vector4 border) {
    if (!texture) {
        ModuleLog::Error("Sprite.Create: texture is null");
        return nullptr;
    }
    // The far edges may touch the border: on a texture 64 wide, x 32 with width 32 passes.
    if (rect.x < 0 || rect.y < 0 || rect.width <= 0 || rect.height <= 0 || rect.XMax() > texture->Width() ||
        rect.YMax() > texture->Height()) {
        ModuleLog::Error("Sprite.Create: rect is outside the texture '" + texture->Name() + "'");
        return nullptr;
    }
    // Written as a negated comparison so that NaN, as well as zero and negatives, becomes 100.
    if (!(pixelsPerUnit > 0.0f)) pixelsPerUnit = 100.0f;
    if (!texture->IsAlive()) {
        ModuleLog::Error("Sprite.Create: texture '" + texture->Name() + "' has been destroyed");
        return nullptr;
    }
    // The constructor is private, which std::make_shared could not call.
    std::shared_ptr<Sprite> s(new Sprite());
    s->SetName(texture->Name());
    s->m_rect = rect;
    s->m_pivot = {pivot.x * rect.width, pivot.y * rect.height};
    s->m_pixelsPerUnit = pixelsPerUnit;
    s->m_extrude = extrude;
    s->m_meshType = meshType;
    s->m_border = border;
    // The pivot becomes the local origin. A 64 by 32 rect with pivot (0.5, 0.5) at 100 pixels per
    // unit has its pivot at (32, 16), so x runs from -0.32 to 0.32 and y from -0.16 to 0.16.
    const float x0 = -s->m_pivot.x / pixelsPerUnit, x1 = (rect.width - s->m_pivot.x) / pixelsPerUnit;
    const float y0 = -s->m_pivot.y / pixelsPerUnit, y1 = (rect.height - s->m_pivot.y) / pixelsPerUnit;
    s->m_vertices = {{x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}, {x0, y0, 0}};
    const float tw = static_cast<float>(texture->Width()), th = static_cast<float>(texture->Height());
    const float u0 = rect.XMin() / tw, u1 = rect.XMax() / tw, v0 = rect.YMin() / th, v1 = rect.YMax() / th;
    // Same corner order as the vertices; v0 is the bottom edge.
    s->m_uv = {{u0, v1}, {u1, v1}, {u1, v0}, {u0, v0}};
    s->m_triangles = {0, 1, 2, 2, 3, 0};
    // Moved last, since the lines above still read the name and size through it.
    s->m_texture = std::move(texture);
    return s;
}

Texture2D* Sprite::GetTexture() const { return m_texture && m_texture->IsAlive() ? m_texture.get() : nullptr; }

void Sprite::OnObjectDestroyed() {
    m_texture.reset();
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<Vector3>().swap(m_vertices);
    std::vector<Vector2>().swap(m_uv);
    std::vector<int>().swap(m_triangles);
}

Bounds Sprite::GetBounds() const {
    Bounds b;
    // Corner 3 is bottom-left and corner 1 top-right, the minimum and maximum. After destruction
    // the list is empty and a default Bounds is returned.
    if (m_vertices.size() == 4) b.SetMinMax(m_vertices[3], m_vertices[1]);
    return b;
}

}  // namespace engine
