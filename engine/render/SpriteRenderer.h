#pragma once
// Draws a sprite as a quad tinted by `color` with "Sprites/Default" unless
// another material is set. The sprite's texture is the draw's "_MainTex".
// The renderer holds its sprite; a destroyed sprite draws nothing, a live
// sprite whose texture was destroyed draws the missing texture.

#include <memory>

#include "engine/math/Color.h"
#include "engine/render/Renderer.h"
#include "engine/render/Sprite.h"

namespace engine {

class SpriteRenderer : public Renderer {
public:
    SpriteRenderer();

    // Null when none is set or it was destroyed.
    Sprite* GetSprite() const { return m_sprite && m_sprite->IsAlive() ? m_sprite.get() : nullptr; }
    void SetSprite(std::shared_ptr<Sprite> sprite) { m_sprite = std::move(sprite); }

    Color color = Color::White();
    bool flipX = false;
    bool flipY = false;

    Bounds GetBounds() const override;
    void Render(const CameraDrawContext& context) override;

    // The material sprite renderers start with (built in: Shared<Material>()
    // holds it, Destroy refuses it).
    static Material* DefaultMaterial();

private:
    std::shared_ptr<Sprite> m_sprite;
};

}  // namespace engine
