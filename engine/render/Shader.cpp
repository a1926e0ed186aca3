/*
 * Gives property names small integer ids, keeps the process's shaders by name, and works out the
 * value each property has in a draw. A shader's Declare calls turn names into ids and store
 * defaults; Shader::Find later hands the shader out, registering the built-ins before its first
 * lookup. For a draw, PropertySource looks an id up in the override block, then the material, then
 * the declared defaults, and ReadCommonState copies the shared blend, cull and cut-off values into
 * the pass state. The id table and the registry are function-local statics, built on first use.
 */
#include "engine/render/Shader.h"

#include <map>
#include <mutex>
#include <unordered_map>

#include "engine/log/Log.h"
#include "engine/log/ModuleLog.h"
#include "engine/render/Blend.h"
#include "engine/render/Texture.h"
#include "engine/render/Texture2D.h"

namespace engine {

void RegisterBuiltinShaders();  // BuiltinShaders.cpp

namespace {

// The two members are inverses: names[id] is the text that ids maps to id. Entries are only ever
// added, so an id stays valid once handed out.
struct IdTable {
    std::unordered_map<std::string, int> ids;
    std::vector<std::string> names;
};

IdTable& Ids() {
    static IdTable table;
    return table;
}

struct Registry {
    // The transparent std::less<> lets Find search with a string_view without building a string.
    std::map<std::string, std::shared_ptr<Shader>, std::less<>> byName;
    bool builtinsDone = false;
};

Registry& Shaders() {
    static Registry registry;
    return registry;
}

void EnsureBuiltins() {
    Registry& r = Shaders();
    if (r.builtinsDone) return;
    // Set before the call, so a Find made while the built-ins are registering returns here at once
    // instead of starting the registration again.
    r.builtinsDone = true;
    RegisterBuiltinShaders();
}

const Texture* DefaultFor(DefaultTexture kind) {
    switch (kind) {
        case DefaultTexture::Black: return Texture2D::BlackTexture();
        case DefaultTexture::Gray: return Texture2D::GrayTexture();
        case DefaultTexture::Clear: return Texture2D::ClearTexture();
        case DefaultTexture::Missing: return Texture2D::MissingTexture();
        // White shares the return after the switch, which also catches a value outside the enum.
        case DefaultTexture::White: break;
    }
    return Texture2D::WhiteTexture();
}

}  // namespace

int Shader::PropertyToID(std::string_view name) {
    IdTable& t = Ids();
    auto it = t.ids.find(std::string(name));
    if (it != t.ids.end()) return it->second;
    // The next id is the next free index: with three names stored, a new name gets 3. Both
    // containers must grow together or IDToName would answer with the wrong text.
    const int id = static_cast<int>(t.names.size());
    t.names.emplace_back(name);
    t.ids.emplace(std::string(name), id);
    return id;
}

std::string Shader::IDToName(int id) {
    const IdTable& t = Ids();
    return id >= 0 && id < static_cast<int>(t.names.size()) ? t.names[static_cast<std::size_t>(id)] : std::string();
}

Shader::Shader(std::string name, int passCount, int renderQueue)
    : Asset(std::move(name)), m_passCount(passCount), m_renderQueue(renderQueue) {}

Shader::~Shader() = default;

void Shader::OnObjectDestroyed() {
    Registry& r = Shaders();
    // The entry is erased only if it still holds this shader. Another one may have been registered
    // under the same name since, and it must stay findable.
    if (auto it = r.byName.find(Name()); it != r.byName.end() && it->second.get() == this) r.byName.erase(it);
    m_properties.clear();
    m_passCount = 0;
}

// Scans in declaration order, so the first of two declarations with the same id wins. The pointer
// refers into m_properties and can dangle after another Declare.
const ShaderPropertyInfo* Shader::FindProperty(int id) const {
    for (const auto& p : m_properties)
        if (p.id == id) return &p;
    return nullptr;
}

// The reference is good only until the next Declare, which may reallocate the vector; the callers
// below set their default through it at once.
ShaderPropertyInfo& Shader::Declare(std::string_view name, ShaderPropertyType type) {
    ShaderPropertyInfo& p = m_properties.emplace_back();
    p.name = name;
    p.id = PropertyToID(name);
    p.type = type;
    return p;
}

void Shader::DeclareFloat(std::string_view name, float value) {
    Declare(name, ShaderPropertyType::Float).defaultFloat = value;
}

void Shader::DeclareColor(std::string_view name, Color value) {
    Declare(name, ShaderPropertyType::Color).defaultVector = ToVector(value);
}

void Shader::DeclareVector(std::string_view name, Vector4 value) {
    Declare(name, ShaderPropertyType::Vector).defaultVector = value;
}

void Shader::DeclareTexture(std::string_view name, DefaultTexture value) {
    Declare(name, ShaderPropertyType::Texture).defaultTexture = value;
}

void Shader::ReadCommonState(const PropertySource& values, PassState& out, int blendSrc, int blendDst,
                             CullMode cull) const {
    out.blendSrc = HasProperty(ShaderIds::BlendSrc()) ? values.GetInt(ShaderIds::BlendSrc()) : blendSrc;
    out.blendDst = HasProperty(ShaderIds::BlendDst()) ? values.GetInt(ShaderIds::BlendDst()) : blendDst;
    // An invalid code, whether from a property or from the caller's fixed state, falls back to 1
    // for the source and 0 for the destination, the same values a fresh PassState starts with.
    if (!IsValidBlendCode(out.blendSrc)) out.blendSrc = 1;
    if (!IsValidBlendCode(out.blendDst)) out.blendDst = 0;
    if (HasProperty(ShaderIds::CullMode())) {
        const int c = values.GetInt(ShaderIds::CullMode());
        // Any number other than 1 or 2 turns culling off.
        out.cull = c == 1 ? CullMode::Front : (c == 2 ? CullMode::Back : CullMode::Off);
    } else {
        out.cull = cull;
    }
    out.cutoff = HasProperty(ShaderIds::Cutoff()) ? values.GetFloat(ShaderIds::Cutoff()) : 0.0f;
}

std::shared_ptr<Shader> Shader::Find(std::string_view name) {
    EnsureBuiltins();
    Registry& r = Shaders();
    auto it = r.byName.find(name);
    if (it == r.byName.end()) {
        ModuleLog::Warning("Shader.Find: no shader named '" + std::string(name) + "'");
        return nullptr;
    }
    return it->second;
}

std::shared_ptr<Shader> Shader::Register(std::shared_ptr<Shader> shader) {
    if (!shader) return nullptr;
    // Assignment replaces an existing entry, dropping only the registry's hold on the old shader.
    Shaders().byName[shader->Name()] = shader;
    return shader;
}

// ---- PropertySource ----

const PropertyValue* PropertySource::Lookup(int id) const {
    // An entry in the block hides the material's entry for the same id, even when its type
    // differs; the getters then convert what they found.
    if (m_block)
        if (const PropertyValue* v = m_block->Find(id)) return v;
    if (m_material)
        if (const PropertyValue* v = m_material->Find(id)) return v;
    return nullptr;
}

float PropertySource::GetFloat(int id) const {
    // A value not stored as a float is read through its x component.
    if (const PropertyValue* v = Lookup(id)) return v->type == ShaderPropertyType::Float ? v->f : v->v.x;
    if (const ShaderPropertyInfo* p = m_shader.FindProperty(id)) return p->defaultFloat;
    return 0.0f;
}

// Rounds to the nearest integer, halves away from zero: 2.5 gives 3 and -2.5 gives -3. A plain
// cast would cut a stored 4.9999 down to 4.
int PropertySource::GetInt(int id) const { return static_cast<int>(GetFloat(id) + (GetFloat(id) >= 0 ? 0.5f : -0.5f)); }

Vector4 PropertySource::GetVector(int id) const {
    // A float fills all four components, so 0.5 reads as (0.5, 0.5, 0.5, 0.5).
    if (const PropertyValue* v = Lookup(id)) return v->type == ShaderPropertyType::Float ? Vector4{v->f, v->f, v->f, v->f} : v->v;
    if (const ShaderPropertyInfo* p = m_shader.FindProperty(id)) return p->defaultVector;
    return {};
}

Color PropertySource::GetColor(int id) const { return ToColor(GetVector(id)); }

const Texture* PropertySource::GetTexture(int id) const {
    // The draw's own texture is tested before Lookup, so it wins over both the block and the
    // material.
    if (m_mainTexture && id == ShaderIds::MainTex())
        return m_mainTexture->IsAlive() ? m_mainTexture : Texture2D::MissingTexture();
    if (const PropertyValue* v = Lookup(id))
        if (v->type == ShaderPropertyType::Texture && v->texture)
            return v->texture->IsAlive() ? v->texture.get() : Texture2D::MissingTexture();
    const ShaderPropertyInfo* p = m_shader.FindProperty(id);
    return DefaultFor(p ? p->defaultTexture : DefaultTexture::White);
}

SamplerView PropertySource::GetSampler(int id) const { return GetTexture(id)->View(0); }

namespace ShaderIds {
// Each function looks its name up once and keeps the id in a static, so later calls skip the
// string lookup. This relies on ids never being removed or renumbered.
#define CRAYON_SHADER_ID(fn, text)                   \
    int fn() {                                       \
        static const int id = Shader::PropertyToID(text); \
        return id;                                   \
    }
CRAYON_SHADER_ID(MainTex, "_MainTex")
CRAYON_SHADER_ID(Color, "_Color")
CRAYON_SHADER_ID(Alpha, "_Alpha")
CRAYON_SHADER_ID(Cutoff, "_Cutoff")
CRAYON_SHADER_ID(BlendSrc, "_BlendSrc")
CRAYON_SHADER_ID(BlendDst, "_BlendDst")
CRAYON_SHADER_ID(CullMode, "_CullMode")
CRAYON_SHADER_ID(FactorA, "_FactorA")
CRAYON_SHADER_ID(MaskClip, "_MaskClip")
CRAYON_SHADER_ID(MaskType, "_MaskType")
#undef CRAYON_SHADER_ID
}  // namespace ShaderIds

}  // namespace engine
