/*
 * Fetches the more-games icon paths as one comma-separated text and cuts it into a list.
 */
#include "platform/KvarMoreGamesAdapter.h"

KvarMoreGamesAdapter& KvarMoreGamesAdapter::getInstance() {
    static KvarMoreGamesAdapter instance;
    return instance;
}

std::optional<std::vector<std::string>> KvarMoreGamesAdapter::SplitIconList(const engine::JavaString& answer) {
    if (!answer || answer->empty()) return std::nullopt;
    std::vector<std::string> paths;
    std::size_t start = 0;
    // Start may equal the size after a trailing comma. For "a,,b," the last search begins at 5,
    // the size, finds no comma and no piece, and ends the loop; the result is a and b.
    while (start <= answer->size()) {
        const std::size_t comma = answer->find(',', start);
        const std::size_t end = comma == std::string::npos ? answer->size() : comma;
        if (end > start) paths.push_back(answer->substr(start, end - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return paths;
}

engine::JavaResult<std::optional<std::vector<std::string>>> KvarMoreGamesAdapter::GetIconsPath() {
    using Result = engine::JavaResult<std::optional<std::vector<std::string>>>;
    const auto answer = Call<engine::JavaString>(kGetIconsPathForVxea3D);
    if (!answer.Ok()) return Result::FailureOf(answer);
    return Result::Success(SplitIconList(answer.Get()));
}
