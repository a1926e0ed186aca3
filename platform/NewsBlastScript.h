#pragma once
// The news pop-up facade.

#include <string>

#include "engine/core/Asset.h"

class NewsBlastScript : public engine::Asset {
public:
    NewsBlastScript() : engine::Asset("NewsBlastScript") {}

    void SetGameObjectNameForNB(const std::string& gameObjectName);
    // The flag is not passed on.
    void StartNews(bool isDebugMode);
    void CancelShowNewsBlast() {}
};
