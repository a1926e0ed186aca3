#pragma once
// The comma-separated-values decoder of the configuration tables (the
// parental gate's questions, for example). Rows end only at carriage
// returns; quoted fields keep commas, carriage returns and line feeds, and a
// doubled quote inside them is one quote. Decoding never fails on content.

#include <string>
#include <string_view>
#include <vector>

namespace LuaFramework {

class CSV {
public:
    using Row = std::vector<std::string>;

    // The rows in input order, each a list of fields.
    static std::vector<Row> Decode(std::string_view text);
};

}  // namespace LuaFramework
