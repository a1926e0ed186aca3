#pragma once
// The more-games facade behind the cross-promotion button.

#include <optional>
#include <string>
#include <vector>

#include "engine/core/Asset.h"

class MoreGameManagerScript : public engine::Asset {
public:
    MoreGameManagerScript() : engine::Asset("MoreGameManagerScript") {}

    void setGameObjectNameForMGM(const std::string& gameObjectName);
    // The icon paths; no list off the device or for an empty answer.
    std::optional<std::vector<std::string>> getIconsPath();
    std::string getButtonImagePath();
    std::string getDefaultAppIconPath();
    std::string getFirstAppIconPath();
    std::string getSmallButtonImagePath();
    void refresh();
    // `animation`: a more-games animation type code.
    void show(int animation);
    void clickedMoreGameButton(int index);
    void moreGameIconChanged(int index);
};
