/*
 * Wraps a PropertyTable that Material::BuildPass receives through Table() and layers over the
 * material's values. Setters taking a name look up its id and forward to the id versions, which
 * store one typed entry. The getters see only this block and consult neither material nor shader,
 * so an unset value reads as zero or null.
 */
#pragma once
// Per-renderer property overrides: values here win over the renderer's
// material for that renderer only, so renderers can share one material.
// A block holds the textures set in it.

#include <memory>
#include <string_view>
#include <utility>

#include "engine/render/PropertyTable.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture.h"

namespace engine {

class MaterialPropertyBlock {
public:
    void SetFloat(std::string_view name, float v) { SetFloat(Shader::PropertyToID(name), v); }
    // Set replaces the whole entry for an id, so storing a float over a texture also releases this
    // block's hold on that texture.
    void SetFloat(int id, float v) { m_table.Set(id, {ShaderPropertyType::Float, v, {}, {}}); }
    void SetInt(std::string_view name, int v) { SetFloat(name, static_cast<float>(v)); }
    void SetColor(std::string_view name, Color c) { SetColor(Shader::PropertyToID(name), c); }
    void SetColor(int id, Color c) { m_table.Set(id, {ShaderPropertyType::Color, 0.0f, ToVector(c), {}}); }
    void SetVector(std::string_view name, Vector4 v) { SetVector(Shader::PropertyToID(name), v); }
    void SetVector(int id, Vector4 v) { m_table.Set(id, {ShaderPropertyType::Vector, 0.0f, v, {}}); }
    void SetTexture(std::string_view name, std::shared_ptr<Texture> t) {
        SetTexture(Shader::PropertyToID(name), std::move(t));
    }
    // A null texture is still stored as an entry: GetTexture gives null, yet HasProperty is true
    // and IsEmpty is false.
    void SetTexture(int id, std::shared_ptr<Texture> t) {
        m_table.Set(id, {ShaderPropertyType::Texture, 0.0f, {}, std::move(t)});
    }

    float GetFloat(std::string_view name) const {
        const PropertyValue* v = m_table.Find(Shader::PropertyToID(name));
        // Colours and vectors read as their first component: (0.5, 1, 1, 1) gives 0.5.
        return v ? (v->type == ShaderPropertyType::Float ? v->f : v->v.x) : 0.0f;
    }
    int GetInt(std::string_view name) const { return static_cast<int>(GetFloat(name)); }
    Vector4 GetVector(std::string_view name) const {
        const PropertyValue* v = m_table.Find(Shader::PropertyToID(name));
        // A float entry is not spread over the components; its vector part was stored as {}.
        return v ? v->v : Vector4{};
    }
    Color GetColor(std::string_view name) const { return ToColor(GetVector(name)); }
    // Null when none is set or it was destroyed.
    Texture* GetTexture(std::string_view name) const {
        const PropertyValue* v = m_table.Find(Shader::PropertyToID(name));
        // No type check is needed, since the other setters leave the texture pointer empty.
        return v && v->texture && v->texture->IsAlive() ? v->texture.get() : nullptr;
    }
    bool HasProperty(std::string_view name) const { return m_table.Find(Shader::PropertyToID(name)) != nullptr; }

    void Clear() { m_table.Clear(); }
    bool IsEmpty() const { return m_table.Empty(); }
    const PropertyTable& Table() const { return m_table; }

private:
    PropertyTable m_table;
};

}  // namespace engine
