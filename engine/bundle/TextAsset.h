#pragma once
// The contents of a built-in resource or bundle entry read as text or bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

class TextAsset {
public:
    TextAsset(std::string name, std::vector<std::uint8_t> bytes) : m_name(std::move(name)), m_bytes(std::move(bytes)) {}

    const std::string& Name() const { return m_name; }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    std::string_view Text() const {
        return {reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size()};
    }

private:
    std::string m_name;
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace engine
