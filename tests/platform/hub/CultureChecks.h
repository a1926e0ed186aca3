#pragma once
// What "English formatting" means to the process: C printf / strtod /
// strftime and C++ streams all write and read "." decimals, no digit
// grouping and English month names.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>

namespace hubtest {

struct Formatting {
    std::string printfDecimal;  // "%.2f" of 1.5
    std::string toString;       // std::to_string(0.25)
    std::string streamNumber;   // a new ostringstream with 1234567
    std::string streamDecimal;  // a new ostringstream with 2.5
    double strtodValue = 0;     // strtod("0.75")
    std::size_t strtodUsed = 0; // characters strtod took from "0.75"
    double streamRead = 0;      // istringstream >> from "3.5"
    std::string monthName;      // strftime %B of a December date
};

inline Formatting ReadFormatting() {
    Formatting f;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", 1.5);
    f.printfDecimal = buffer;
    f.toString = std::to_string(0.25);
    {
        std::ostringstream out;
        out << 1234567;
        f.streamNumber = out.str();
    }
    {
        std::ostringstream out;
        out << 2.5;
        f.streamDecimal = out.str();
    }
    const char* text = "0.75";
    char* end = nullptr;
    f.strtodValue = std::strtod(text, &end);
    f.strtodUsed = static_cast<std::size_t>(end - text);
    std::istringstream in("3.5");
    in >> f.streamRead;
    std::tm date{};
    date.tm_year = 126;
    date.tm_mon = 11;
    date.tm_mday = 24;
    std::strftime(buffer, sizeof buffer, "%B", &date);
    f.monthName = buffer;
    return f;
}

inline void ExpectEnglishFormatting() {
    const Formatting f = ReadFormatting();
    EXPECT_EQ(f.printfDecimal, "1.50");
    EXPECT_EQ(f.toString, "0.250000");
    EXPECT_EQ(f.streamNumber, "1234567");
    EXPECT_EQ(f.streamDecimal, "2.5");
    EXPECT_DOUBLE_EQ(f.strtodValue, 0.75);
    EXPECT_EQ(f.strtodUsed, 4u);
    EXPECT_DOUBLE_EQ(f.streamRead, 3.5);
    EXPECT_EQ(f.monthName, "December");
}

}  // namespace hubtest
