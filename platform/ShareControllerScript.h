#pragma once
// The sharing facade: hands a text and a picture to the SDK's share sheet,
// and saves pictures to the album.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Asset.h"

class ShareControllerScript : public engine::Asset {
public:
    ShareControllerScript() : engine::Asset("ShareControllerScript") {}

    // Stores the name (always), then registers it on the device.
    void SetGameObjectNameForShare(const std::string& gameObjectName);
    const std::string& GameObjectName() const { return _gameObjectName; }

    // The social variants share with an empty subject; the SDK picks the target.
    void ShareToAll(const std::string& message, const std::string& imagePath);
    void ShareToEmail(const std::string& subject, const std::string& message, const std::string& imagePath);
    void ShareToFacebook(const std::string& message, const std::string& imagePath);
    void ShareToTwitter(const std::string& message, const std::string& imagePath);
    // Saves the PNG bytes under the storage root's `path` folder and tells
    // the registered object the outcome; the saved file's full path, or
    // nothing. `length` is not used. Off the device: nothing, no message.
    std::optional<std::string> SaveImage(const std::string& path, const std::vector<std::uint8_t>& imageBytes,
                                         int length);

private:
    std::string _gameObjectName;
};
