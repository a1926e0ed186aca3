#pragma once
// Shaders are C++ objects: they declare their properties (with defaults, so
// HasProperty answers for the shader) and build a pass state from the values
// a draw sees. A registry finds them by name; built-in ones are registered
// on first lookup. Shaders are assets: the registry and every material using
// one hold it. "Hidden/Missing" draws the missing texture whatever the values.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Asset.h"
#include "engine/render/PropertyTable.h"
#include "engine/render/ShaderProgram.h"

namespace engine {

class Material;
class MaterialPropertyBlock;
class Shader;
class Texture;

// Built-in texture a texture property shows when nothing is assigned.
enum class DefaultTexture { White, Black, Gray, Clear, Missing };

struct ShaderPropertyInfo {
    std::string name;
    int id = 0;
    ShaderPropertyType type = ShaderPropertyType::Float;
    float defaultFloat = 0.0f;
    Vector4 defaultVector;
    DefaultTexture defaultTexture = DefaultTexture::White;
};

// The values one draw sees: the override block first, then the material,
// then the shader's defaults. `mainTexture`, when set, is the draw's
// "_MainTex" whatever the tables say (the sprite or picture being drawn).
class PropertySource {
public:
    PropertySource(const Shader& shader, const PropertyTable* material, const PropertyTable* block,
                   const Texture* mainTexture = nullptr)
        : m_shader(shader), m_material(material), m_block(block), m_mainTexture(mainTexture) {}

    float GetFloat(int id) const;
    int GetInt(int id) const;
    Color GetColor(int id) const;
    Vector4 GetVector(int id) const;
    // Never null: unassigned textures resolve to the property's default,
    // destroyed ones to the missing texture.
    const Texture* GetTexture(int id) const;
    SamplerView GetSampler(int id) const;

private:
    const PropertyValue* Lookup(int id) const;
    const Shader& m_shader;
    const PropertyTable* m_material;
    const PropertyTable* m_block;
    const Texture* m_mainTexture;
};

class Shader : public Asset {
public:
    ~Shader() override;

    int PassCount() const { return m_passCount; }
    int RenderQueue() const { return m_renderQueue; }
    bool HasProperty(int id) const { return FindProperty(id) != nullptr; }
    bool HasProperty(std::string_view name) const { return HasProperty(PropertyToID(name)); }
    const ShaderPropertyInfo* FindProperty(int id) const;
    const std::vector<ShaderPropertyInfo>& Properties() const { return m_properties; }

    // Resolves blend, cull, cut-off, textures and constants for one pass.
    virtual bool BuildPass(int pass, const PropertySource& values, PassState& out) const = 0;

    // Null (with a logged warning) when no shader has that name.
    static std::shared_ptr<Shader> Find(std::string_view name);
    // Adds a shader to the registry; one with the same name is replaced
    // for later lookups (materials keep the one they have). Destroying a
    // shader takes it out of the registry.
    static std::shared_ptr<Shader> Register(std::shared_ptr<Shader> shader);

    static int PropertyToID(std::string_view name);
    static std::string IDToName(int id);

protected:
    explicit Shader(std::string name, int passCount = 1, int renderQueue = 3000);
    void OnObjectDestroyed() override;

    void DeclareFloat(std::string_view name, float value);
    void DeclareColor(std::string_view name, Color value);
    void DeclareVector(std::string_view name, Vector4 value);
    void DeclareTexture(std::string_view name, DefaultTexture value);

    // Reads "_BlendSrc", "_BlendDst", "_CullMode" and "_Cutoff" when the
    // shader declares them, else uses the given fixed state.
    void ReadCommonState(const PropertySource& values, PassState& out, int blendSrc, int blendDst,
                         CullMode cull) const;

private:
    ShaderPropertyInfo& Declare(std::string_view name, ShaderPropertyType type);

    int m_passCount;
    int m_renderQueue;
    std::vector<ShaderPropertyInfo> m_properties;
};

// Ids of the properties the engine and the painters use.
namespace ShaderIds {
int MainTex();
int Color();
int Alpha();
int Cutoff();
int BlendSrc();
int BlendDst();
int CullMode();
int FactorA();
int MaskClip();
int MaskType();
}  // namespace ShaderIds

}  // namespace engine
