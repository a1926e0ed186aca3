#pragma once
// The crash driver's count of file operations below CRAYON_KILL_ROOT (see
// FileOpKillSwitch.cpp).

#include <string>

class FileOpKillSwitch {
public:
    static long Operations();
    // "kill-switch: operations write=W rename=R unlink=U truncate=T"
    static std::string Summary();
};
