#pragma once
// The contents of a built-in resource or bundle entry read as text or bytes.
// An asset: destroying it frees the bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Asset.h"

namespace engine {

class TextAsset : public Asset {
public:
    TextAsset(std::string name, std::vector<std::uint8_t> bytes) : Asset(std::move(name)), m_bytes(std::move(bytes)) {}

    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    std::string_view Text() const {
        return {reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size()};
    }

protected:
    void OnObjectDestroyed() override { std::vector<std::uint8_t>().swap(m_bytes); }

private:
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace engine
