/*
 * Binds the render classes to the type registry under fixed string names. Each helper fills a
 * Reflector for one class with its constructors, fields, properties and methods, and
 * RegisterRenderTypes passes those helpers to the registry by function pointer, next to the type's
 * name. Enumerations have no helper; their name and value pairs are written out in the
 * registration call. Derived classes name their base and list just their own members. The quoted
 * strings are independent of the C++ identifiers, so renaming a member in C++ leaves its
 * registered name as it was, and a new member stays unregistered until it is added here.
 */
#include "engine/render/RenderReflection.h"

#include "engine/core/Reflector.h"
#include "engine/math/Rect.h"
#include "engine/render/Camera.h"
#include "engine/render/Font.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Renderer.h"
#include "engine/render/Shader.h"
#include "engine/render/Sprite.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/render/Texture.h"
#include "engine/render/Texture2D.h"
#include "engine/render/TextureTypes.h"

namespace engine {
namespace {

// The four members are bound as plain fields, so a write through the registry runs no setter. Each
// Constructor entry must match a real constructor of Rect, here the empty one and the one taking
// four floats.
void ReflectRect(Reflector<Rect>& r) {
    r.Field("x", &Rect::x, Access::All)
        .Field("y", &Rect::y, Access::All)
        .Field("width", &Rect::width, Access::All)
        .Field("height", &Rect::height, Access::All)
        .Constructor<>()
        .Constructor<float, float, float, float>();
}

// No constructor is bound here; Texture2D and RenderTexture name this type as their base and bind
// their own. wrapMode goes through SetWrapMode, while wrapModeU, wrapModeV and the filter settings
// bind straight to fields. Size, texel size and mipmap count pass a getter alone, so they cannot
// be assigned.
void ReflectTexture(Reflector<Texture>& r) {
    r.Property("width", &Texture::Width, Access::ScriptRead)
        .Property("height", &Texture::Height, Access::ScriptRead)
        .Property("texelSize", &Texture::TexelSize, Access::ScriptRead)
        .Property("mipmapCount", &Texture::MipmapCount, Access::ScriptRead)
        .Property("wrapMode", &Texture::WrapMode, &Texture::SetWrapMode, Access::All)
        .Field("filterMode", &Texture::filterMode, Access::All)
        .Field("wrapModeU", &Texture::wrapModeU, Access::All)
        .Field("wrapModeV", &Texture::wrapModeV, Access::All)
        .Field("anisoLevel", &Texture::anisoLevel, Access::All)
        .Field("mipMapBias", &Texture::mipMapBias, Access::All);
}

// Construction is listed once per argument count, because a template argument list does not see
// default arguments. A call with (64, 64) matches the first entry, adding a format matches the
// second, and adding a bool after that the third.
void ReflectTexture2D(Reflector<Texture2D>& r) {
    // A plain member pointer is enough where the C++ method has one signature. Reinitialize has
    // several, so Overload picks each by its type, and both are registered under the same name to
    // be told apart by their arguments.
    r.Base<Texture>()
        .Constructor<int, int>()
        .Constructor<int, int, TextureFormat>()
        .Constructor<int, int, TextureFormat, bool>()
        .Property("format", &Texture2D::Format, Access::ScriptRead)
        .Property("isReadable", &Texture2D::IsReadable, Access::ScriptRead)
        .Method("GetPixel", &Texture2D::GetPixel)
        .Method("GetPixelBilinear", &Texture2D::GetPixelBilinear)
        .Method("SetPixel", &Texture2D::SetPixel)
        .Method("Apply", &Texture2D::Apply)
        .Method("EncodeToPNG", &Texture2D::EncodeToPNG)
        .Method("EncodeToJPG", &Texture2D::EncodeToJPG)
        .Method("Reinitialize", Overload<bool(int, int)>(&Texture2D::Reinitialize))
        .Method("Reinitialize", Overload<bool(int, int, TextureFormat, bool)>(&Texture2D::Reinitialize))
        .StaticMethod("WhiteTexture", &Texture2D::WhiteTexture)
        .StaticMethod("BlackTexture", &Texture2D::BlackTexture)
        .StaticMethod("GrayTexture", &Texture2D::GrayTexture)
        .StaticMethod("ClearTexture", &Texture2D::ClearTexture);
}

// The entries cover width and height with an optional depth. The format parameter has no entry, so
// textures made this way take the constructor's default: (256, 128) gives depth 0 and ARGB32.
// Create, Release and the temporary pool are not bound.
void ReflectRenderTexture(Reflector<RenderTexture>& r) {
    r.Base<Texture>().Constructor<int, int>().Constructor<int, int, int>();
}

// No constructor is bound, so a shader is obtained through the static Find rather than built
// through the registry.
void ReflectShader(Reflector<Shader>& r) {
    r.Property("passCount", &Shader::PassCount, Access::ScriptRead)
        .StaticMethod("Find", &Shader::Find)
        .StaticMethod("PropertyToID", &Shader::PropertyToID);
}

// GetColor and SetColor exist both with and without a property name. Overload selects the form
// without a name for the color property and the form with one for the methods. Members bound by
// plain address, such as SetInt, would become ambiguous if they gained a second overload, and
// would then need Overload too.
void ReflectMaterial(Reflector<Material>& r) {
    // A material starts either from a shader or as a copy of another material; there is no empty
    // construction.
    r.Constructor<std::shared_ptr<Shader>>()
        .Constructor<const Material&>()
        .Property("shader", &Material::GetShader, &Material::SetShader, Access::All)
        .Property("color", Overload<Color() const>(&Material::GetColor), Overload<void(Color)>(&Material::SetColor),
                  Access::All)
        .Property("mainTexture", &Material::MainTexture, &Material::SetMainTexture, Access::All)
        .Property("renderQueue", &Material::RenderQueue, &Material::SetRenderQueue, Access::All)
        .Property("passCount", &Material::PassCount, Access::ScriptRead)
        .Method("HasProperty", Overload<bool(std::string_view) const>(&Material::HasProperty))
        .Method("SetFloat", Overload<void(std::string_view, float)>(&Material::SetFloat))
        .Method("GetFloat", Overload<float(std::string_view) const>(&Material::GetFloat))
        .Method("SetInt", &Material::SetInt)
        .Method("GetInt", &Material::GetInt)
        .Method("SetColor", Overload<void(std::string_view, Color)>(&Material::SetColor))
        .Method("GetColor", Overload<Color(std::string_view) const>(&Material::GetColor))
        .Method("SetVector", Overload<void(std::string_view, Vector4)>(&Material::SetVector))
        .Method("GetVector", Overload<Vector4(std::string_view) const>(&Material::GetVector))
        .Method("SetTexture", Overload<void(std::string_view, std::shared_ptr<Texture>)>(&Material::SetTexture))
        .Method("GetTexture", Overload<Texture*(std::string_view) const>(&Material::GetTexture))
        .Method("CopyPropertiesFromMaterial", &Material::CopyPropertiesFromMaterial);
}

// Each property has a getter alone and no constructor is bound, so through the registry a
// different rect, pivot or border means another call to the static Create.
void ReflectSprite(Reflector<Sprite>& r) {
    r.Property("texture", &Sprite::GetTexture, Access::ScriptRead)
        .Property("rect", &Sprite::GetRect, Access::ScriptRead)
        .Property("pivot", &Sprite::Pivot, Access::ScriptRead)
        .Property("pixelsPerUnit", &Sprite::PixelsPerUnit, Access::ScriptRead)
        .Property("border", &Sprite::Border, Access::ScriptRead)
        .StaticMethod("Create", &Sprite::Create);
}

// The vertex arrays have both getter and setter but are given Script access rather than All. The
// triangles property can only be read; indices are written through the SetTriangles method.
void ReflectMesh(Reflector<Mesh>& r) {
    r.Constructor<>()
        .Property("vertices", &Mesh::Vertices, &Mesh::SetVertices, Access::Script)
        .Property("uv", &Mesh::UV, &Mesh::SetUV, Access::Script)
        .Property("colors", &Mesh::Colors, &Mesh::SetColors, Access::Script)
        .Property("normals", &Mesh::Normals, &Mesh::SetNormals, Access::Script)
        .Property("triangles", &Mesh::Triangles, Access::ScriptRead)
        .Method("SetTriangles", &Mesh::SetTriangles)
        .Method("Clear", &Mesh::Clear)
        .Method("RecalculateBounds", &Mesh::RecalculateBounds)
        .Method("RecalculateNormals", &Mesh::RecalculateNormals);
}

// Simple settings bind to public fields, while rect, aspect and targetTexture go through setters.
// aspect has Script access where the other writable members have All, and ResetAspect is bound
// beside it. main, allCameras and current are static, so they are read from the type and need no
// camera instance.
void ReflectCamera(Reflector<Camera>& r) {
    r.Base<Behaviour>()
        .Field("orthographic", &Camera::orthographic, Access::All)
        .Field("orthographicSize", &Camera::orthographicSize, Access::All)
        .Field("fieldOfView", &Camera::fieldOfView, Access::All)
        .Field("nearClipPlane", &Camera::nearClipPlane, Access::All)
        .Field("farClipPlane", &Camera::farClipPlane, Access::All)
        .Field("depth", &Camera::depth, Access::All)
        .Field("clearFlags", &Camera::clearFlags, Access::All)
        .Field("backgroundColor", &Camera::backgroundColor, Access::All)
        .Field("cullingMask", &Camera::cullingMask, Access::All)
        .Property("rect", &Camera::GetRect, &Camera::SetRect, Access::All)
        .Property("aspect", &Camera::Aspect, &Camera::SetAspect, Access::Script)
        .Property("pixelWidth", &Camera::PixelWidth, Access::ScriptRead)
        .Property("pixelHeight", &Camera::PixelHeight, Access::ScriptRead)
        .Property("targetTexture", &Camera::TargetTexture, &Camera::SetTargetTexture, Access::All)
        .Method("ResetAspect", &Camera::ResetAspect)
        .Method("WorldToScreenPoint", &Camera::WorldToScreenPoint)
        .Method("ScreenToWorldPoint", &Camera::ScreenToWorldPoint)
        .Method("WorldToViewportPoint", &Camera::WorldToViewportPoint)
        .Method("ViewportToWorldPoint", &Camera::ViewportToWorldPoint)
        .Method("ScreenToViewportPoint", &Camera::ScreenToViewportPoint)
        .Method("ViewportToScreenPoint", &Camera::ViewportToScreenPoint)
        .Method("Render", &Camera::Render)
        .StaticProperty("main", &Camera::Main, Access::ScriptRead)
        .StaticProperty("allCameras", &Camera::AllCameras, Access::ScriptRead)
        .StaticProperty("current", &Camera::Current, Access::ScriptRead);
}

// Reading material has a side effect: GetMaterial clones the shared material on first use and
// stores the copy in the first slot, so sharedMaterial returns that copy afterwards. The sorting
// layer can be set by name or by id, and both setters update the same pair of members; of the two,
// the name is the one with All access.
void ReflectRenderer(Reflector<Renderer>& r) {
    r.Base<Behaviour>()
        .Property("sharedMaterial", &Renderer::SharedMaterial, &Renderer::SetSharedMaterial, Access::All)
        .Property("material", &Renderer::GetMaterial, Access::ScriptRead)
        .Property("sortingLayerName", &Renderer::SortingLayerName, &Renderer::SetSortingLayerName, Access::All)
        .Property("sortingLayerID", &Renderer::SortingLayerID, &Renderer::SetSortingLayerID, Access::Script)
        .Property("sortingOrder", &Renderer::SortingOrder, &Renderer::SetSortingOrder, Access::All);
}

// sprite goes through SetSprite, while color and the flips are written directly to their fields.
// Material and sorting members come from the Renderer binding and are not repeated.
void ReflectSpriteRenderer(Reflector<SpriteRenderer>& r) {
    r.Base<Renderer>()
        .Property("sprite", &SpriteRenderer::GetSprite, &SpriteRenderer::SetSprite, Access::All)
        .Field("color", &SpriteRenderer::color, Access::All)
        .Field("flipX", &SpriteRenderer::flipX, Access::All)
        .Field("flipY", &SpriteRenderer::flipY, Access::All);
}

// Has no members of its own to bind; the base link alone connects it to Renderer's.
void ReflectMeshRenderer(Reflector<MeshRenderer>& r) { r.Base<Renderer>(); }

// A mesh is assigned through sharedMesh, since mesh has a getter and no setter.
void ReflectMeshFilter(Reflector<MeshFilter>& r) {
    r.Base<Component>()
        .Property("sharedMesh", &MeshFilter::SharedMesh, &MeshFilter::SetSharedMesh, Access::All)
        .Property("mesh", &MeshFilter::GetMesh, Access::ScriptRead);
}

// LineHeight is bound as a method and not as a property, so it has to be called.
void ReflectFont(Reflector<Font>& r) {
    r.Method("LineHeight", &Font::LineHeight);
}

}  // namespace

// Bases are registered before the classes that name them: Texture before Texture2D and
// RenderTexture, Renderer before SpriteRenderer and MeshRenderer. Behaviour and Component, which
// Camera, Renderer and MeshFilter build on, are not registered by this function.
void RegisterRenderTypes() {
    TypeRegistry::Register<Rect>("Rect", &ReflectRect);
    // The pairs are kept by hand: an enumerator added to TextureFormat has no registered name
    // until it gets a pair here. The same holds for the three enumerations below.
    TypeRegistry::RegisterEnum<TextureFormat>("TextureFormat", {{"Alpha8", TextureFormat::Alpha8},
                                                                {"RGB24", TextureFormat::RGB24},
                                                                {"RGBA32", TextureFormat::RGBA32},
                                                                {"ARGB32", TextureFormat::ARGB32}});
    TypeRegistry::RegisterEnum<TextureWrapMode>("TextureWrapMode", {{"Repeat", TextureWrapMode::Repeat},
                                                                    {"Clamp", TextureWrapMode::Clamp},
                                                                    {"Mirror", TextureWrapMode::Mirror},
                                                                    {"MirrorOnce", TextureWrapMode::MirrorOnce}});
    TypeRegistry::RegisterEnum<FilterMode>(
        "FilterMode",
        {{"Point", FilterMode::Point}, {"Bilinear", FilterMode::Bilinear}, {"Trilinear", FilterMode::Trilinear}});
    TypeRegistry::RegisterEnum<CameraClearFlags>("CameraClearFlags", {{"Skybox", CameraClearFlags::Skybox},
                                                                      {"SolidColor", CameraClearFlags::SolidColor},
                                                                      {"Depth", CameraClearFlags::Depth},
                                                                      {"Nothing", CameraClearFlags::Nothing}});
    TypeRegistry::Register<Texture>("Texture", &ReflectTexture);
    TypeRegistry::Register<Texture2D>("Texture2D", &ReflectTexture2D);
    TypeRegistry::Register<RenderTexture>("RenderTexture", &ReflectRenderTexture);
    TypeRegistry::Register<Shader>("Shader", &ReflectShader);
    TypeRegistry::Register<Font>("Font", &ReflectFont);
    TypeRegistry::Register<Material>("Material", &ReflectMaterial);
    TypeRegistry::Register<Sprite>("Sprite", &ReflectSprite);
    TypeRegistry::Register<Mesh>("Mesh", &ReflectMesh);
    TypeRegistry::Register<Camera>("Camera", &ReflectCamera);
    TypeRegistry::Register<Renderer>("Renderer", &ReflectRenderer);
    TypeRegistry::Register<SpriteRenderer>("SpriteRenderer", &ReflectSpriteRenderer);
    TypeRegistry::Register<MeshRenderer>("MeshRenderer", &ReflectMeshRenderer);
    TypeRegistry::Register<MeshFilter>("MeshFilter", &ReflectMeshFilter);
}

}  // namespace engine
