#pragma once
// The process-wide formatting culture. The hub switches numbers, dates,
// money and message texts to English conventions when it starts, so that a
// device set to a comma-decimal language still writes "1.5" and reads it
// back, in C (printf, strtod, strftime) and C++ (streams) alike. Character
// classification and collation stay as they were.

struct Culture {
    static void UseEnglishFormatting();
};
