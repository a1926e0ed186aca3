/*
 * Stores shader values by id and turns them, with the shader, into the pass state a draw uses.
 * Number and vector reads go through a PropertySource over the shader while it is alive, and
 * straight to the material's table otherwise. SetPass calls BuildPass and hands the result to GL;
 * BuildPass falls back to BuildMissingPass when the material or its shader was destroyed.
 */
#include "engine/render/Material.h"

#include "engine/render/GL.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "engine/render/Texture.h"

namespace engine {

// The Asset base is initialised before m_shader, so the name is read before the pointer is moved
// from.
Material::Material(std::shared_ptr<Shader> shader)
    : Asset(shader ? shader->Name() : std::string()), m_shader(std::move(shader)) {}

Material::Material(const Material& source)
    : Asset(source.Name()), m_shader(source.m_shader), m_values(source.m_values), m_renderQueue(source.m_renderQueue) {}

Material::~Material() = default;

void Material::OnObjectDestroyed() {
    // Let go of what it holds, so the textures can be unloaded.
    m_values.Clear();
    // DrawsMissing tests IsAlive() first, so a destroyed material still reports one pass although
    // its shader pointer is now null.
    m_shader.reset();
}

int Material::PassCount() const {
    // Matches BuildPass, which accepts only pass 0 in this state. A material that never had a
    // shader has no passes instead.
    if (DrawsMissing()) return 1;
    return m_shader ? m_shader->PassCount() : 0;
}

void Material::SetFloat(int id, float v) { m_values.Set(id, {ShaderPropertyType::Float, v, {}, {}}); }
void Material::SetColor(int id, Color c) { m_values.Set(id, {ShaderPropertyType::Color, 0.0f, ToVector(c), {}}); }
void Material::SetVector(int id, Vector4 v) { m_values.Set(id, {ShaderPropertyType::Vector, 0.0f, v, {}}); }
void Material::SetTexture(int id, std::shared_ptr<Texture> t) {
    m_values.Set(id, {ShaderPropertyType::Texture, 0.0f, {}, std::move(t)});
}

float Material::GetFloat(int id) const {
    if (!ShaderAlive()) {
        const PropertyValue* v = m_values.Find(id);
        return v ? v->f : 0.0f;
    }
    return PropertySource(*m_shader, &m_values, nullptr).GetFloat(id);
}

// Integers are stored as floats, so the cast truncates toward zero: 2.9 reads as 2 and -2.9 as -2.
int Material::GetInt(std::string_view name) const { return static_cast<int>(GetFloat(name)); }

Vector4 Material::GetVector(int id) const {
    if (!ShaderAlive()) {
        const PropertyValue* v = m_values.Find(id);
        return v ? v->v : Vector4{};
    }
    return PropertySource(*m_shader, &m_values, nullptr).GetVector(id);
}

Color Material::GetColor(int id) const { return ToColor(GetVector(id)); }

Texture* Material::GetTexture(int id) const {
    // Looks only in the material's own table, so a texture default of the shader is not reported
    // here.
    const PropertyValue* v = m_values.Find(id);
    if (!v || v->type != ShaderPropertyType::Texture || !v->texture) return nullptr;
    return v->texture->IsAlive() ? v->texture.get() : nullptr;
}

bool Material::BuildMissingPass(PassState& out) {
    static const std::shared_ptr<Shader> missing = Shader::Find("Hidden/Missing");
    return missing->BuildPass(0, PropertySource(*missing, nullptr, nullptr), out);
}

bool Material::BuildPass(int pass, PassState& out, const MaterialPropertyBlock* block, const Texture* mainTexture) const {
    if (DrawsMissing()) return pass == 0 && BuildMissingPass(out);
    if (!m_shader || pass < 0 || pass >= m_shader->PassCount()) return false;
    return m_shader->BuildPass(pass, PropertySource(*m_shader, &m_values, block ? &block->Table() : nullptr, mainTexture),
                               out);
}

bool Material::SetPass(int pass) const {
    PassState state;
    // On failure GL keeps the state it had.
    if (!BuildPass(pass, state)) return false;
    GL::SetCurrentPass(state);
    return true;
}

}  // namespace engine
