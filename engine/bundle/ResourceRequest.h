#pragma once
// A built-in resource request that a task can wait for:
//     auto request = LoadResourceAsync<TextAsset>("pluginmanager_en");
//     co_await *request;
//     if (auto text = request->Asset()) ...
// Built-in resources are local files, so the request is complete when it is
// made; waiting on it does not suspend the task.

#include <memory>
#include <string_view>

#include "engine/bundle/Resources.h"
#include "engine/task/Task.h"

namespace engine {

template <typename T>
class ResourceRequest : public WaitObject {
public:
    explicit ResourceRequest(std::shared_ptr<T> asset) : m_asset(std::move(asset)) {}

    bool IsDone() const { return true; }
    float Progress() const { return 1.0f; }
    // Null when the resource was not found.
    const std::shared_ptr<T>& Asset() const { return m_asset; }
    bool KeepWaiting() override { return false; }

private:
    std::shared_ptr<T> m_asset;
};

template <typename T>
std::shared_ptr<ResourceRequest<T>> LoadResourceAsync(std::string_view name) {
    return std::make_shared<ResourceRequest<T>>(Resources::Load<T>(name));
}

}  // namespace engine
