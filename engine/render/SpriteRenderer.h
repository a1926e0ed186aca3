#pragma once
// Draws a sprite as a quad tinted by `color` with "Sprites/Default" unless
// another material is set. The sprite's texture is the draw's "_MainTex".

#include "engine/core/Ref.h"
#include "engine/math/Color.h"
#include "engine/render/Renderer.h"
#include "engine/render/Sprite.h"

namespace engine {

class SpriteRenderer : public Renderer {
public:
    SpriteRenderer();

    Sprite* GetSprite() const { return m_sprite.Get(); }
    void SetSprite(Sprite* sprite) { m_sprite = Ref<Sprite>(sprite); }

    Color color = Color::White();
    bool flipX = false;
    bool flipY = false;

    Bounds GetBounds() const override;
    void Render(const CameraDrawContext& context) override;

    // The material sprite renderers start with.
    static Material* DefaultMaterial();

private:
    Ref<Sprite> m_sprite;
};

}  // namespace engine
