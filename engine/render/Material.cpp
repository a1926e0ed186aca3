#include "engine/render/Material.h"

#include "engine/render/GL.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "engine/render/Texture.h"

namespace engine {

Material::Material(Shader* shader) : Object(shader ? shader->Name() : std::string()), m_shader(shader) {}

Material::Material(const Material& source)
    : Object(source.Name()), m_shader(source.m_shader), m_values(source.m_values), m_renderQueue(source.m_renderQueue) {}

Material::~Material() = default;

void Material::SetFloat(int id, float v) { m_values.Set(id, {ShaderPropertyType::Float, v, {}, {}}); }
void Material::SetColor(int id, Color c) { m_values.Set(id, {ShaderPropertyType::Color, 0.0f, ToVector(c), {}}); }
void Material::SetVector(int id, Vector4 v) { m_values.Set(id, {ShaderPropertyType::Vector, 0.0f, v, {}}); }
void Material::SetTexture(int id, Texture* t) {
    m_values.Set(id, {ShaderPropertyType::Texture, 0.0f, {}, Ref<Texture>(t)});
}

float Material::GetFloat(int id) const {
    if (!m_shader) {
        const PropertyValue* v = m_values.Find(id);
        return v ? v->f : 0.0f;
    }
    return PropertySource(*m_shader, &m_values, nullptr).GetFloat(id);
}

int Material::GetInt(std::string_view name) const { return static_cast<int>(GetFloat(name)); }

Vector4 Material::GetVector(int id) const {
    if (!m_shader) {
        const PropertyValue* v = m_values.Find(id);
        return v ? v->v : Vector4{};
    }
    return PropertySource(*m_shader, &m_values, nullptr).GetVector(id);
}

Color Material::GetColor(int id) const { return ToColor(GetVector(id)); }

Texture* Material::GetTexture(int id) const {
    const PropertyValue* v = m_values.Find(id);
    return v && v->type == ShaderPropertyType::Texture ? v->texture.Get() : nullptr;
}

bool Material::BuildPass(int pass, PassState& out, const MaterialPropertyBlock* block, const Texture* mainTexture) const {
    if (!m_shader || pass < 0 || pass >= m_shader->PassCount()) return false;
    if (mainTexture) {
        // The drawn texture stands in for "_MainTex" without touching the material.
        PropertyTable overrides = block ? block->Table() : PropertyTable();
        overrides.Set(ShaderIds::MainTex(),
                      {ShaderPropertyType::Texture, 0.0f, {}, Ref<Texture>(const_cast<Texture*>(mainTexture))});
        return m_shader->BuildPass(pass, PropertySource(*m_shader, &m_values, &overrides), out);
    }
    return m_shader->BuildPass(pass, PropertySource(*m_shader, &m_values, block ? &block->Table() : nullptr), out);
}

bool Material::SetPass(int pass) const {
    PassState state;
    if (!BuildPass(pass, state)) return false;
    GL::SetCurrentPass(state);
    return true;
}

}  // namespace engine
