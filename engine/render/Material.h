#pragma once
// A shader plus named property values. Values may be set for any name;
// HasProperty answers whether the shader declares the name. Reading a value
// that was never set gives the shader's default.

#include <string_view>

#include "engine/core/Object.h"
#include "engine/render/PropertyTable.h"
#include "engine/render/Shader.h"

namespace engine {

class MaterialPropertyBlock;
class Texture;

class Material : public Object {
public:
    explicit Material(Shader* shader);
    // Copy of another material: same shader, same values.
    explicit Material(const Material& source);
    ~Material() override;

    Shader* GetShader() const { return m_shader; }
    void SetShader(Shader* shader) { m_shader = shader; }
    int PassCount() const { return m_shader ? m_shader->PassCount() : 0; }
    int RenderQueue() const { return m_renderQueue >= 0 ? m_renderQueue : (m_shader ? m_shader->RenderQueue() : 2000); }
    void SetRenderQueue(int queue) { m_renderQueue = queue; }

    bool HasProperty(std::string_view name) const { return m_shader && m_shader->HasProperty(name); }
    bool HasProperty(int id) const { return m_shader && m_shader->HasProperty(id); }

    void SetFloat(std::string_view name, float v) { SetFloat(Shader::PropertyToID(name), v); }
    void SetFloat(int id, float v);
    void SetInt(std::string_view name, int v) { SetFloat(name, static_cast<float>(v)); }
    void SetColor(std::string_view name, Color c) { SetColor(Shader::PropertyToID(name), c); }
    void SetColor(int id, Color c);
    void SetVector(std::string_view name, Vector4 v) { SetVector(Shader::PropertyToID(name), v); }
    void SetVector(int id, Vector4 v);
    void SetTexture(std::string_view name, Texture* t) { SetTexture(Shader::PropertyToID(name), t); }
    void SetTexture(int id, Texture* t);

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
    void SetMainTexture(Texture* t) { SetTexture(ShaderIds::MainTex(), t); }

    void CopyPropertiesFromMaterial(const Material& other) { m_values = other.m_values; }

    // Makes pass `pass` of this material, with its values as they are now,
    // the state immediate-mode drawing uses. False for a missing pass. The
    // textures are read when drawing: keep them alive until GL::End.
    bool SetPass(int pass) const;

    // The state a draw with this material sees; `block` overrides values and
    // `mainTexture` (when set) replaces "_MainTex".
    bool BuildPass(int pass, PassState& out, const MaterialPropertyBlock* block = nullptr,
                   const Texture* mainTexture = nullptr) const;

    const PropertyTable& Values() const { return m_values; }

private:
    Shader* m_shader;
    PropertyTable m_values;
    int m_renderQueue = -1;
};

}  // namespace engine
