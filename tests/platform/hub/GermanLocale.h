#pragma once
// A comma-decimal process locale for the length of a test: de_DE.UTF-8,
// compiled into a temporary folder with localedef (the machine need not have
// it installed), set for the C side; the C++ side gets German number
// punctuation ("1.234.567,5"). Everything goes back to the "C" locale
// afterwards.
//
// The C++ side is not built by name: glibc's newlocale leaks its search path
// when LOCPATH is set, which the leak checker would report against us.

#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <locale>
#include <string>

#include "tests/support/TempDir.h"

namespace hubtest {

class GermanLocale {
    struct GermanPunctuation : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };

public:
    GermanLocale() : m_folder("crayon-locale") {
        const std::string target = (m_folder.Path() / "de_DE.UTF-8").string();
        const std::string command = "localedef -i de_DE -f UTF-8 '" + target + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            m_error = "localedef could not build de_DE.UTF-8 (package 'locales')";
            return;
        }
        const char* previous = std::getenv("LOCPATH");
        m_hadLocPath = previous != nullptr;
        if (previous) m_previousLocPath = previous;
        ::setenv("LOCPATH", m_folder.Path().c_str(), 1);
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            m_error = "setlocale refused the compiled de_DE.UTF-8";
            return;
        }
        std::locale::global(std::locale(std::locale::classic(), new GermanPunctuation));
        m_active = true;
    }
    ~GermanLocale() {
        std::locale::global(std::locale::classic());
        std::setlocale(LC_ALL, "C");
        if (m_hadLocPath) ::setenv("LOCPATH", m_previousLocPath.c_str(), 1);
        else ::unsetenv("LOCPATH");
    }
    GermanLocale(const GermanLocale&) = delete;
    GermanLocale& operator=(const GermanLocale&) = delete;

    bool Active() const { return m_active; }
    const std::string& Error() const { return m_error; }

private:
    engine::test::TempDir m_folder;
    bool m_active = false;
    bool m_hadLocPath = false;
    std::string m_previousLocPath;
    std::string m_error;
};

}  // namespace hubtest
