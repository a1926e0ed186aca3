// CSV text from arbitrary bytes: decoding never fails; rows end only at
// carriage returns and are never empty; and the rows, written back with
// every field quoted, decode to the same rows.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "resources/CSV.h"

namespace {

std::string Encode(const std::vector<LuaFramework::CSV::Row>& rows) {
    std::string text;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) text += ',';
            text += '"';
            for (const char c : row[i]) {
                if (c == '"') text += '"';
                text += c;
            }
            text += '"';
        }
        text += "\r\n";
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto rows = LuaFramework::CSV::Decode(text);

    std::size_t breaks = 0;
    for (const char c : text) breaks += c == '\r';
    REQUIRE(rows.size() <= breaks + 1);
    for (const auto& row : rows) REQUIRE(!row.empty());
    if (text.find('"') == std::string_view::npos) {
        // Unquoted: every byte other than commas and row breaks is in a field.
        std::size_t fieldBytes = 0, commas = 0;
        for (const auto& row : rows)
            for (const auto& field : row) fieldBytes += field.size();
        for (const char c : text) commas += c == ',';
        std::size_t crlf = 0;
        for (std::size_t i = 0; i + 1 < text.size(); ++i) crlf += text[i] == '\r' && text[i + 1] == '\n';
        REQUIRE(fieldBytes == text.size() - commas - breaks - crlf);
    }
    REQUIRE(LuaFramework::CSV::Decode(Encode(rows)) == rows);
    return 0;
}
