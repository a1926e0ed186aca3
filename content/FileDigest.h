#pragma once
// MD5 of a file's bytes as 32 lower-case hexadecimal digits, the form file
// lists and archive descriptions carry. Read in blocks: files of any size.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct FileDigestResult {
    std::string md5;  // 32 lower-case hexadecimal digits
    std::uint64_t size = 0;
};

class FileDigest {
public:
    // Digest and size of what was read; nothing when the file is no regular
    // file, cannot be read, or `cancel` was raised on the way.
    static std::optional<FileDigestResult> Compute(const std::filesystem::path& file,
                                                   const std::atomic<bool>* cancel = nullptr);
    static std::optional<std::string> Md5(const std::filesystem::path& file);
};
