/*
 * Turns CSV text into rows of string fields in one pass over the characters. inQuotes switches
 * between the quoted and the plain rules, while field and row gather output until a comma or
 * carriage return closes them.
 */
#include "resources/CSV.h"

namespace LuaFramework {

std::vector<CSV::Row> CSV::Decode(std::string_view text) {
    std::vector<Row> rows;
    Row row;
    std::string field;
    bool atFieldStart = true;
    bool inQuotes = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inQuotes) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                inQuotes = false;  // at-field-start keeps its value
            }
            continue;
        }
        switch (c) {
            case '\r':
                if (!field.empty() || atFieldStart) row.push_back(std::move(field));
                field.clear();
                rows.push_back(std::move(row));
                row.clear();
                // A line feed right after the carriage return belongs to the same row end; any
                // other line feed reaches the default case and becomes field text.
                if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
                atFieldStart = true;
                break;
            case '"':
                if (atFieldStart) {
                    inQuotes = true;
                } else {
                    field += c;
                }
                break;
            case ',':
                row.push_back(std::move(field));
                field.clear();
                atFieldStart = true;
                break;
            default:
                field += c;
                atFieldStart = false;
                break;
        }
    }
    // The last row needs no carriage return: "a," gives a and an empty field, while text ending in
    // a carriage return adds no further row because row is empty here.
    if (!field.empty()) row.push_back(std::move(field));
    else if (atFieldStart && !row.empty()) row.emplace_back();
    if (!row.empty()) rows.push_back(std::move(row));
    return rows;
}

}  // namespace LuaFramework
