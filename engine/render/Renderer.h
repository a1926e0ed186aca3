#pragma once
// Base of the components the compositor draws. A renderer has materials,
// a sorting layer and order, and optional per-renderer property overrides.
// Enabled renderers on active objects are registered for drawing. A
// renderer holds its materials; one that was destroyed reads as null and
// draws as the missing material.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Ref.h"
#include "engine/math/Bounds.h"
#include "engine/math/Color.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "engine/render/Rasterizer.h"

namespace engine {

class Material;
class Texture;

// What a camera hands each renderer it draws.
struct CameraDrawContext {
    RenderTarget target;
    Matrix4x4 view;
    Matrix4x4 projection;
    Matrix4x4 viewProjection;
};

// Geometry of one draw in object space.
struct GeometryView {
    const Vector3* positions = nullptr;
    const Vector2* uv = nullptr;      // optional
    const Color* colors = nullptr;    // optional; `color` is used otherwise
    Color color = Color::White();
    int vertexCount = 0;
    const int* indices = nullptr;
    int indexCount = 0;
};

class Renderer : public Behaviour {
public:
    ~Renderer() override;

    // Null when none is set or it was destroyed.
    Material* SharedMaterial() const;
    void SetSharedMaterial(std::shared_ptr<Material> material);
    // One entry per slot; destroyed materials read as null.
    std::vector<Material*> SharedMaterials() const;
    void SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials);
    // This renderer's own copy of its first material, made on first use.
    Material* GetMaterial();

    const std::string& SortingLayerName() const { return m_sortingLayerName; }
    // Unknown layer names fall back to "Default".
    void SetSortingLayerName(std::string_view name);
    int SortingLayerID() const { return m_sortingLayerId; }
    void SetSortingLayerID(int id);
    int SortingOrder() const { return m_sortingOrder; }
    void SetSortingOrder(int order) { m_sortingOrder = order; }

    void SetPropertyBlock(const MaterialPropertyBlock& block) { m_block = block; }
    void GetPropertyBlock(MaterialPropertyBlock& out) const { out = m_block; }
    bool HasPropertyBlock() const { return !m_block.IsEmpty(); }

    // World-space bounds of what this renderer draws.
    virtual Bounds GetBounds() const = 0;
    // Draws with every material of the renderer.
    virtual void Render(const CameraDrawContext& context) = 0;

    // Enabled renderers on active objects, in the order they were enabled.
    static const std::vector<Renderer*>& All();

protected:
    Renderer();
    void OnEnable() override;
    void OnDisable() override;

    // Draws indexed triangles with every pass of `material`; `mainTexture`
    // (when set) stands in for "_MainTex" unless the block sets it.
    void DrawGeometry(const CameraDrawContext& context, const Matrix4x4& localToWorld, const GeometryView& geometry,
                      const Material& material, const Texture* mainTexture = nullptr) const;

    // Geometry that is one quad (corners in order around it, two triangles
    // 0-1-2 and 2-3-0) facing the camera square-on takes the stamp path.
    static bool DrawQuadAsStamp(const CameraDrawContext& context, const Matrix4x4& mvp, const GeometryView& g,
                                PassState& pass);

    // What the renderer draws with, destroyed materials included.
    const std::vector<std::shared_ptr<Material>>& HeldMaterials() const { return m_materials; }

private:
    std::vector<std::shared_ptr<Material>> m_materials;
    std::weak_ptr<Material> m_instance;
    std::string m_sortingLayerName = "Default";
    int m_sortingLayerId = 0;
    int m_sortingOrder = 0;
    MaterialPropertyBlock m_block;
};

}  // namespace engine
