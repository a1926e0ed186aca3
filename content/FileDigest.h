#pragma once
// MD5 of a file's bytes as 32 lower-case hexadecimal digits, the form file
// lists and archive descriptions carry. Read in blocks: files of any size.

#include <filesystem>
#include <optional>
#include <string>

class FileDigest {
public:
    // Nothing when the file cannot be opened or read.
    static std::optional<std::string> Md5(const std::filesystem::path& file);
};
