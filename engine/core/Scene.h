#pragma once
// A loaded scene: a name, a build index and the root objects it owns.
// SceneManager (engine/scene) creates, loads and unloads scenes.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class SceneObject;

class Scene {
public:
    Scene(std::string name, int buildIndex, int handle);
    ~Scene();  // destroys its remaining objects at once
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& Name() const { return m_name; }
    int BuildIndex() const { return m_buildIndex; }
    // Unique per scene instance (a scene loaded twice has two handles).
    int Handle() const { return m_handle; }
    bool IsLoaded() const { return m_loaded; }
    void SetLoaded(bool loaded) { m_loaded = loaded; }

    // A new root object in this scene (active, at the end of the roots).
    SceneObject& CreateObject(std::string name);

    std::size_t RootCount() const { return m_roots.size(); }
    SceneObject& RootAt(std::size_t index) const { return *m_roots[index]; }
    std::vector<SceneObject*> GetRootObjects() const;

    // Moves a root object (with its children) into this scene.
    void MoveRootHere(SceneObject& root);

    // DestroyImmediate on every root object (callbacks run).
    void DestroyAllObjects();

private:
    friend class SceneObject;
    std::string m_name;
    int m_buildIndex;
    int m_handle;
    bool m_loaded = true;
    std::vector<std::unique_ptr<SceneObject>> m_roots;
};

}  // namespace engine
