#pragma once
// The rating facade: the SDK's rating flow and links, through the
// internal-services area.

#include <string>

#include "engine/core/Asset.h"

class RateToolScript : public engine::Asset {
public:
    RateToolScript() : engine::Asset("RateToolScript") {}

    void SetGameObjectNameForRT(const std::string& gameObjectName);
    // Opens the same rating flow as rateUs; both arguments stay here.
    void RateForID(const std::string& id, const std::string& alterMessage);
    bool HasRated();
    void OpenUrl(const std::string& url);
};
