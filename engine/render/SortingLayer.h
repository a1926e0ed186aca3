#pragma once
// Named sorting layers. Renderers draw in layer order (by the layer's
// value), then by their order within the layer. "Default" always exists
// with id 0 and value 0; added layers draw above it in the order added.

#include <string>
#include <string_view>
#include <vector>

namespace engine {

class SortingLayer {
public:
    struct Info {
        std::string name;
        int id;
        int value;
    };

    // Adds a layer after the existing ones (or returns the existing id).
    static int Add(std::string_view name);
    // Unknown names give id 0 (Default).
    static int NameToID(std::string_view name);
    static std::string IDToName(int id);
    static bool IsValid(int id);
    static int GetLayerValueFromID(int id);
    static int GetLayerValueFromName(std::string_view name);
    static const std::vector<Info>& Layers();
    // Back to just "Default".
    static void Reset();
};

}  // namespace engine
