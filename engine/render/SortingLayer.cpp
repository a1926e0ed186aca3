/*
 * Keeps one process-wide list of sorting layers and translates between their names, ids and draw
 * values by linear search. Add appends to the list, the lookups read it, and Reset cuts it back to
 * "Default".
 */
#include "engine/render/SortingLayer.h"

#include "engine/log/ProcessState.h"

namespace engine {
namespace {

std::vector<SortingLayer::Info>& LayerTable() {
    static std::vector<SortingLayer::Info> layers{{"Default", 0, 0}};
    return layers;
}

}  // namespace

int SortingLayer::Add(std::string_view name) {
    auto& layers = LayerTable();
    for (const Info& l : layers)
        if (l.name == name) return l.id;
    // Id and value both equal the index in the list, so the first layer added after "Default" gets
    // 1 and the next 2.
    const int id = static_cast<int>(layers.size());
    layers.push_back({std::string(name), id, id});
    return id;
}

int SortingLayer::NameToID(std::string_view name) {
    for (const Info& l : LayerTable())
        if (l.name == name) return l.id;
    return 0;
}

std::string SortingLayer::IDToName(int id) {
    for (const Info& l : LayerTable())
        if (l.id == id) return l.name;
    return {};
}

bool SortingLayer::IsValid(int id) {
    for (const Info& l : LayerTable())
        if (l.id == id) return true;
    return false;
}

int SortingLayer::GetLayerValueFromID(int id) {
    for (const Info& l : LayerTable())
        if (l.id == id) return l.value;
    // An unknown id sorts level with "Default".
    return 0;
}

int SortingLayer::GetLayerValueFromName(std::string_view name) { return GetLayerValueFromID(NameToID(name)); }

// This is the live list: a later Add may reallocate it and invalidate iterators.
const std::vector<SortingLayer::Info>& SortingLayer::Layers() { return LayerTable(); }

// Ids handed out earlier stop being valid, and later Add calls give the same numbers out again.
void SortingLayer::Reset() { LayerTable() = {{"Default", 0, 0}}; }

namespace {
// Tests start from the process's own settings (engine/log/ProcessState.h).
[[maybe_unused]] const bool kResetRegistered =
    ProcessState::Register(ResetStage::Services, [] { SortingLayer::Reset(); });
}  // namespace

}  // namespace engine
