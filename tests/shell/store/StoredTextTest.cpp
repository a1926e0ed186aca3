/*
 * Checks how floating-point numbers become stored text and come back unchanged. Fixed examples pin
 * the exact texts, a sweep over random bit patterns tests the general rule, and a last test sends
 * edge values through a real store. The sweep measures a text with two digit counters: one reads
 * the text under test, the other derives the shortest possible length from the standard library.
 */
#include "shell/StoredText.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "shell/SQLite.h"
#include "tests/support/TempDir.h"

namespace {

namespace ST = SQLiteExtension::StoredText;
using SQLiteExtension::SQLite;

// Plain == is wrong twice here: NaN never equals itself, and 0.0 equals -0.0 although their texts
// differ. All NaNs count as the same, whatever their payload or sign.
template <typename T>
bool Same(T a, T b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

// Significant digits of the shortest text that reads back as `value`.
template <typename T>
int ShortestDigits(T value) {
    char buffer[64];
    // Without a precision, to_chars writes the fewest digits that read back exactly. Scientific
    // form puts no padding zeros in front, so digits can be counted up to the 'e', leaving the
    // exponent out.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    int digits = 0;
    for (const char* p = buffer; p < end && *p != 'e'; ++p) digits += (*p >= '0' && *p <= '9');
    return digits;
}

// Zeros before the first other digit only place the decimal point and are skipped; later ones
// count, so "1.05e-07" has three. A plain "0" gives 0.
int Digits(const std::string& text) {
    // Significant digits of a general-format text ("0.000123" has three).
    int digits = 0;
    bool leading = true;
    for (char c : text) {
        if (c == 'e') break;
        if (c < '0' || c > '9') continue;
        if (leading && c == '0') continue;
        leading = false;
        ++digits;
    }
    return digits;
}

TEST(StoredText, FloatsThatShortTextsLoseKeepTheirValue) {
    // Seven digits would give 0.3333333, which reads back as a different float, so an eighth is
    // needed. 16777215 likewise rounds to 16777220 at seven digits, and 0.1 + 0.2 would shrink to
    // 0.3 at fifteen.
    const float third = 1.0f / 3.0f;
    EXPECT_EQ(ST::FromFloat(third), "0.33333334");
    EXPECT_EQ(ST::FromFloat(16777215.0f), "16777215");
    EXPECT_EQ(ST::FromDouble(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(ST::ToFloat(ST::FromFloat(third)), third);
    EXPECT_EQ(ST::ToFloat(ST::FromFloat(16777215.0f)), 16777215.0f);
    EXPECT_EQ(ST::ToDouble(ST::FromDouble(0.1 + 0.2)), 0.1 + 0.2);
}

TEST(StoredText, ShortFormWhereverItReadsBack) {
    // General format turns to an exponent when the decimal exponent is below -4 or reaches the
    // precision. With seven digits, 1234567 has exponent 6 and stays plain, while 1e7 has 7 and
    // becomes "1e+07".
    const std::pair<float, const char*> floats[] = {
        {0.25f, "0.25"},   {0.1f, "0.1"},         {1.0f, "1"},          {-2.5f, "-2.5"},       {1e-5f, "1e-05"},
        {1234567.0f, "1234567"}, {1e7f, "1e+07"}, {3.14159f, "3.14159"}, {0.0f, "0"},        {-0.0f, "-0"},
        {std::numeric_limits<float>::infinity(), "inf"}, {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    for (const auto& [value, text] : floats) EXPECT_EQ(ST::FromFloat(value), text) << text;
    const std::pair<double, const char*> doubles[] = {
        {0.1, "0.1"}, {1.5, "1.5"}, {1e100, "1e+100"}, {123456789012345.0, "123456789012345"}, {-1e-300, "-1e-300"},
    };
    for (const auto& [value, text] : doubles) EXPECT_EQ(ST::FromDouble(value), text) << text;
    // NaN is checked apart from the tables, since it cannot be compared with ==; its text is left
    // open.
    EXPECT_TRUE(std::isnan(*ST::ToFloat(ST::FromFloat(std::numeric_limits<float>::quiet_NaN()))));
    EXPECT_TRUE(std::isnan(*ST::ToDouble(ST::FromDouble(std::numeric_limits<double>::quiet_NaN()))));
}

// Over many bit patterns: the text is the 7- (15-) digit general format
// whenever that reads back, and otherwise reads back with no more digits
// than the shortest text that does.
template <typename T, typename Bits>
void CheckSweep(int basePrecision, std::string (*from)(T), std::optional<T> (*to)(std::string_view)) {
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 rng(11);
    for (int i = 0; i < 200000; ++i) {
        // Random bits, rather than random numbers, reach all exponents, including subnormals,
        // infinities and NaNs. Bits must be as wide as T, because the memcpy below reads sizeof
        // value bytes from it.
        const Bits bits = static_cast<Bits>(rng());
        T value;
        std::memcpy(&value, &bits, sizeof value);
        const std::string text = from(value);
        const auto back = to(text);
        // Must be an ASSERT, as the next line dereferences the result.
        ASSERT_TRUE(back.has_value()) << text;
        ASSERT_TRUE(Same(*back, value)) << text;
        // Infinities and NaNs have no digits to count; reading back is all that is asked of them.
        if (std::isnan(value) || std::isinf(value)) continue;
        char general[64];
        std::snprintf(general, sizeof general, "%.*g", basePrecision, static_cast<double>(value));
        // The same reader judges the short form, so "reads back" means the same thing here as for
        // the text under test.
        const auto generalBack = to(general);
        if (generalBack && Same(*generalBack, value)) {
            ASSERT_EQ(text, general);
        } else {
            // The short form failed, so more digits are required; the next check keeps them to the
            // minimum, for example 8 for one third as a float.
            ASSERT_GT(Digits(text), basePrecision) << text;
            ASSERT_EQ(Digits(text), ShortestDigits(value)) << text;
        }
    }
}

TEST(StoredText, EveryFloatReadsBack) { CheckSweep<float, std::uint32_t>(7, ST::FromFloat, ST::ToFloat); }
TEST(StoredText, EveryDoubleReadsBack) { CheckSweep<double, std::uint64_t>(15, ST::FromDouble, ST::ToDouble); }

TEST(StoredText, FloatsRoundTripThroughTheStore) {
    engine::test::TempDir folder("crayon-store");
    SQLite store(folder.Path().string());
    // The ends of the range are included: the smallest subnormal, the largest and the lowest
    // value, along with -0.0, whose sign only Same notices.
    const float floats[] = {1.0f / 3.0f, 16777215.0f, 0.25f, -0.0f, std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()};
    for (float v : floats) {
        store.SetValue("f", "v", v);
        const auto back = store.GetValue("f", "v", 9.0f);
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(Same(*back, v)) << *store.GetValue("f", "v", "");
        // A missing key gives the default exactly, through its text.
        EXPECT_TRUE(Same(*store.GetValue("f", "missing", v), v));
    }
    const double doubles[] = {0.1 + 0.2, 1.0 / 3.0, std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::max(), -1e-300};
    for (double v : doubles) {
        store.SetValue("d", "v", v);
        // Plain == is enough here, as the list has neither NaN nor a zero. The default 9.0 is not
        // in it either, so a fallback would show.
        EXPECT_EQ(store.GetValue("d", "v", 9.0), v) << *store.GetValue("d", "v", "");
        EXPECT_EQ(store.GetValue("d", "missing", v), v);
    }
    // The default is 0.0, so a NaN can only come from the stored text.
    store.SetValue("d", "nan", std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(*store.GetValue("d", "nan", 0.0)));
    store.SetValue("f", "inf", std::numeric_limits<float>::infinity());
    EXPECT_EQ(store.GetValue("f", "inf", 0.0f), std::numeric_limits<float>::infinity());
}

}  // namespace
