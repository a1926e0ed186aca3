#pragma once
// A shader plus named property values. Values may be set for any name;
// HasProperty answers whether the shader declares the name. Reading a value
// that was never set gives the shader's default.
//
// Materials are assets (shared_ptr, see Asset.h) and hold their shader and
// textures. A texture that was destroyed reads as null here and draws as the
// missing texture; a destroyed material, or one whose shader was destroyed,
// draws everything with "Hidden/Missing".

#include <memory>
#include <string_view>

#include "engine/core/Asset.h"
#include "engine/render/PropertyTable.h"
#include "engine/render/Shader.h"

namespace engine {

class MaterialPropertyBlock;
class Texture;

class Material : public Asset {
public:
    explicit Material(std::shared_ptr<Shader> shader);
    // Copy of another material: same shader, same values.
    explicit Material(const Material& source);
    ~Material() override;

    // Null when none is set or it was destroyed.
    Shader* GetShader() const { return ShaderAlive() ? m_shader.get() : nullptr; }
    void SetShader(std::shared_ptr<Shader> shader) { m_shader = std::move(shader); }
    int PassCount() const;
    int RenderQueue() const {
        return m_renderQueue >= 0 ? m_renderQueue : (ShaderAlive() ? m_shader->RenderQueue() : 2000);
    }
    void SetRenderQueue(int queue) { m_renderQueue = queue; }

    bool HasProperty(std::string_view name) const { return ShaderAlive() && m_shader->HasProperty(name); }
    bool HasProperty(int id) const { return ShaderAlive() && m_shader->HasProperty(id); }

    void SetFloat(std::string_view name, float v) { SetFloat(Shader::PropertyToID(name), v); }
    void SetFloat(int id, float v);
    void SetInt(std::string_view name, int v) { SetFloat(name, static_cast<float>(v)); }
    void SetColor(std::string_view name, Color c) { SetColor(Shader::PropertyToID(name), c); }
    void SetColor(int id, Color c);
    void SetVector(std::string_view name, Vector4 v) { SetVector(Shader::PropertyToID(name), v); }
    void SetVector(int id, Vector4 v);
    // The material holds the texture; null clears the property.
    void SetTexture(std::string_view name, std::shared_ptr<Texture> t) {
        SetTexture(Shader::PropertyToID(name), std::move(t));
    }
    void SetTexture(int id, std::shared_ptr<Texture> t);

    float GetFloat(std::string_view name) const { return GetFloat(Shader::PropertyToID(name)); }
    float GetFloat(int id) const;
    int GetInt(std::string_view name) const;
    Color GetColor(std::string_view name) const { return GetColor(Shader::PropertyToID(name)); }
    Color GetColor(int id) const;
    Vector4 GetVector(std::string_view name) const { return GetVector(Shader::PropertyToID(name)); }
    Vector4 GetVector(int id) const;
    // The assigned texture, or null when none is (or it was destroyed).
    Texture* GetTexture(std::string_view name) const { return GetTexture(Shader::PropertyToID(name)); }
    Texture* GetTexture(int id) const;

    Color GetColor() const { return GetColor(ShaderIds::Color()); }
    void SetColor(Color c) { SetColor(ShaderIds::Color(), c); }
    Texture* MainTexture() const { return GetTexture(ShaderIds::MainTex()); }
    void SetMainTexture(std::shared_ptr<Texture> t) { SetTexture(ShaderIds::MainTex(), std::move(t)); }

    void CopyPropertiesFromMaterial(const Material& other) { m_values = other.m_values; }

    // Makes pass `pass` of this material, with its values as they are now,
    // the state immediate-mode drawing uses. False for a missing pass. GL
    // holds the pass's textures until the next SetPass.
    bool SetPass(int pass) const;

    // The state a draw with this material sees; `block` overrides values and
    // `mainTexture` (when set) replaces "_MainTex" (a destroyed one draws as
    // the missing texture).
    bool BuildPass(int pass, PassState& out, const MaterialPropertyBlock* block = nullptr,
                   const Texture* mainTexture = nullptr) const;
    // The pass of "Hidden/Missing", which destroyed materials and shaders draw with.
    static bool BuildMissingPass(PassState& out);

    const PropertyTable& Values() const { return m_values; }

protected:
    void OnObjectDestroyed() override;

private:
    bool ShaderAlive() const { return m_shader && m_shader->IsAlive(); }
    // Destroyed itself, or its shader was.
    bool DrawsMissing() const { return !IsAlive() || (m_shader && !m_shader->IsAlive()); }

    std::shared_ptr<Shader> m_shader;
    PropertyTable m_values;
    int m_renderQueue = -1;
};

}  // namespace engine
