#include "platform/Culture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>

#include "tests/platform/hub/CultureChecks.h"
#include "tests/platform/hub/GermanLocale.h"

namespace {

TEST(Culture, EnglishFormattingUnderACommaDecimalLocale) {
    hubtest::GermanLocale german;
    if (!german.Active()) GTEST_SKIP() << german.Error();
    // The fault this guards against is visible first.
    const auto before = hubtest::ReadFormatting();
    ASSERT_EQ(before.printfDecimal, "1,50");
    ASSERT_EQ(before.streamNumber, "1.234.567");

    Culture::UseEnglishFormatting();
    hubtest::ExpectEnglishFormatting();
    // Character handling stays with the device's locale.
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "de_DE.UTF-8");
}

}  // namespace
