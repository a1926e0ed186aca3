/*
 * Keeps the list of enabled renderers, holds their materials and sorting layer, and turns geometry
 * into raster draws. DrawGeometry transforms the vertices once, then builds each material pass and
 * first offers it to DrawQuadAsStamp, falling back to indexed triangles when that declines.
 */
#include "engine/render/Renderer.h"

#include <algorithm>
#include <cmath>

#include "engine/math/Projection.h"
#include "engine/render/Material.h"
#include "engine/render/SortingLayer.h"
#include "engine/render/Texture.h"

namespace engine {
namespace {

std::vector<Renderer*>& Registry() {
    static std::vector<Renderer*> all;
    return all;
}

}  // namespace

Renderer::Renderer() = default;

Renderer::~Renderer() {
    auto& all = Registry();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

// The search keeps a renderer from being listed twice if it is enabled again.
void Renderer::OnEnable() {
    auto& all = Registry();
    if (std::find(all.begin(), all.end(), this) == all.end()) all.push_back(this);
}

void Renderer::OnDisable() {
    auto& all = Registry();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

// This is the live list: enabling or disabling a renderer while iterating over it invalidates the
// iterators.
const std::vector<Renderer*>& Renderer::All() { return Registry(); }

namespace {
// A destroyed material can still be held by its shared_ptr; it is reported as null here.
Material* Alive(const std::shared_ptr<Material>& m) { return m && m->IsAlive() ? m.get() : nullptr; }
}  // namespace

Material* Renderer::SharedMaterial() const { return m_materials.empty() ? nullptr : Alive(m_materials.front()); }

void Renderer::SetSharedMaterial(std::shared_ptr<Material> material) {
    if (m_materials.empty())
        m_materials.push_back(std::move(material));
    else
        m_materials.front() = std::move(material);
}

std::vector<Material*> Renderer::SharedMaterials() const {
    std::vector<Material*> out;
    out.reserve(m_materials.size());
    for (const auto& m : m_materials) out.push_back(Alive(m));
    return out;
}

void Renderer::SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials) {
    m_materials = std::move(materials);
}

// Clones the shared material once and puts the clone in the first slot. Later calls find that slot
// equal to m_instance and return it; assigning another shared material breaks the match, so the
// next call clones again.
Material* Renderer::GetMaterial() {
    Material* shared = SharedMaterial();
    if (!shared) return nullptr;
    if (m_instance.lock().get() == shared) return shared;
    auto instance = std::make_shared<Material>(*shared);
    instance->SetName(shared->Name() + " (Instance)");
    m_instance = instance;
    SetSharedMaterial(std::move(instance));
    return SharedMaterial();
}

// The name is read back from the id, which keeps the two members in step.
void Renderer::SetSortingLayerName(std::string_view name) {
    m_sortingLayerId = SortingLayer::NameToID(name);
    m_sortingLayerName = SortingLayer::IDToName(m_sortingLayerId);
}

void Renderer::SetSortingLayerID(int id) {
    m_sortingLayerId = SortingLayer::IsValid(id) ? id : 0;
    m_sortingLayerName = SortingLayer::IDToName(m_sortingLayerId);
}

void Renderer::DrawGeometry(const CameraDrawContext& context, const Matrix4x4& localToWorld,
                            const GeometryView& g, const Material& material, const Texture* mainTexture) const {
    if (!context.target.Valid() || g.vertexCount <= 0 || g.indexCount < 3) return;
    const Matrix4x4 mvp = context.viewProjection * localToWorld;
    thread_local std::vector<RasterVertex> vertices;
    vertices.resize(static_cast<std::size_t>(g.vertexCount));
    for (int i = 0; i < g.vertexCount; ++i) {
        RasterVertex& v = vertices[static_cast<std::size_t>(i)];
        const Vector3 p = g.positions[i];
        v.clip = Projection::TransformPoint(mvp, p);
        const Vector3 w = localToWorld.MultiplyPoint3x4(p);
        v.wx = w.x, v.wy = w.y, v.wz = w.z;
        v.ox = p.x, v.oy = p.y, v.oz = p.z;
        if (g.uv) v.u = g.uv[i].x, v.v = g.uv[i].y;
        v.color = g.colors ? g.colors[i] : g.color;
    }
    // A main texture in the property block takes precedence, so the caller's texture is then
    // withheld from BuildPass.
    const bool blockSetsMain = m_block.Table().Find(ShaderIds::MainTex()) != nullptr;
    for (int pass = 0; pass < material.PassCount(); ++pass) {
        PassState state;
        if (!material.BuildPass(pass, state, &m_block, blockSetsMain ? nullptr : mainTexture)) continue;
        if (DrawQuadAsStamp(context, mvp, g, state)) continue;
        Rasterizer::DrawIndexed(context.target, state, vertices.data(), g.vertexCount, g.indices, g.indexCount);
    }
}

bool Renderer::DrawQuadAsStamp(const CameraDrawContext& context, const Matrix4x4& mvp, const GeometryView& g,
                               PassState& pass) {
    if (g.vertexCount != 4 || g.indexCount != 6 || !g.uv || g.colors) return false;
    // With this index order corners 0 and 2 are opposite, which is why those two define the
    // rectangle passed on below.
    static constexpr int kQuad[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i)
        if (g.indices[i] != kQuad[i]) return false;
    const RectInt& vp = context.target.viewport;
    float wx[4], wy[4];
    float w0 = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const Vector4 c = Projection::TransformPoint(mvp, g.positions[i]);
        if (i == 0) w0 = c.w;
        // Same w everywhere keeps the mapping affine; depth must be inside the clip range.
        if (!(c.w > 0.0f) || c.w != w0 || c.z < -c.w || c.z > c.w) return false;
        // Maps -1..1 onto the viewport: with vp.x 0 and width 800, x/w = 0.5 lands at 600.
        wx[i] = vp.x + (c.x / c.w + 1.0f) * 0.5f * vp.width;
        wy[i] = vp.y + (c.y / c.w + 1.0f) * 0.5f * vp.height;
    }
    const Vector2* uv = g.uv;
    auto same = [](float a, float b) { return std::fabs(a - b) <= 1e-4f; };
    // Either corner pairing may be the axis-aligned one.
    const bool alignedA = same(wy[0], wy[1]) && same(wy[2], wy[3]) && same(wx[1], wx[2]) && same(wx[3], wx[0]) &&
                          uv[0].y == uv[1].y && uv[2].y == uv[3].y && uv[1].x == uv[2].x && uv[3].x == uv[0].x;
    // Pairing A has edge 0-1 horizontal, pairing B has it vertical. Positions may differ by 1e-4,
    // but texture coordinates must match exactly.
    const bool alignedB = same(wx[0], wx[1]) && same(wx[2], wx[3]) && same(wy[1], wy[2]) && same(wy[3], wy[0]) &&
                          uv[0].x == uv[1].x && uv[2].x == uv[3].x && uv[1].y == uv[2].y && uv[3].y == uv[0].y;
    if (!alignedA && !alignedB) return false;
    if (pass.cull != CullMode::Off) {
        // The stamp path takes its facing from the picture's orientation;
        // it must agree with the winding the triangles would have.
        const float area = (wx[1] - wx[0]) * (wy[2] - wy[0]) - (wx[2] - wx[0]) * (wy[1] - wy[0]);
        // Corners (0,0), (0,10), (10,10) with uv rising from (0,0) to (1,1) give area -100 and no
        // mirroring, so the two agree. Reversing u alone makes flipX negative, they disagree, and
        // the triangles are drawn instead.
        const float flipX = (wx[2] - wx[0]) * (uv[2].x - uv[0].x), flipY = (wy[2] - wy[0]) * (uv[2].y - uv[0].y);
        const bool uvFront = !((flipX < 0.0f) != (flipY < 0.0f));
        if ((area < 0.0f) != uvFront) return false;
    }
    if (const Texture* tex = pass.sources[0]; tex && tex->MipmapCount() > 1) {
        // Texels per pixel along each axis; the larger one picks the level. A 256-texel texture
        // across 64 pixels gives 4.
        const float sx = std::fabs((uv[2].x - uv[0].x) * tex->Width() / (wx[2] - wx[0]));
        const float sy = std::fabs((uv[2].y - uv[0].y) * tex->Height() / (wy[2] - wy[0]));
        pass.textures[0] = tex->View(tex->LevelFor(std::fmax(sx, sy)));
    }
    return Rasterizer::DrawStampRect(context.target, pass, wx[0], wy[0], wx[2], wy[2], uv[0].x, uv[0].y, uv[2].x,
                                     uv[2].y, g.color);
}

}  // namespace engine
