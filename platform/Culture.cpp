#include "platform/Culture.h"

#include <clocale>
#include <locale>
#include <string>

void Culture::UseEnglishFormatting() {
    constexpr auto kFormatting =
        std::locale::numeric | std::locale::time | std::locale::monetary | std::locale::messages;
    // std::locale::global also rewrites the C locale, every category at once,
    // from the C++ side's view; keep the C side's own settings for the
    // categories we do not change.
    const char* current = std::setlocale(LC_ALL, nullptr);
    const std::string cSide = current ? current : "C";
    std::locale::global(std::locale(std::locale(), std::locale::classic(), kFormatting));
    std::setlocale(LC_ALL, cSide.c_str());
    for (const int category : {LC_NUMERIC, LC_TIME, LC_MONETARY, LC_MESSAGES}) std::setlocale(category, "C");
}
