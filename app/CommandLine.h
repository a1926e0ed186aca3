#pragma once
// The crayonbox command line: `crayonbox <command> [options]`.

#include <optional>
#include <string>
#include <vector>

namespace app {

struct RunOptions {
    bool headless = false;
    // Frames to run before exiting; unset runs kDefaultHeadlessFrames.
    std::optional<long> frames;
    std::string device = "desktop";
};

struct CommandLine {
    enum class Command { Help, Run };
    Command command = Command::Help;
    RunOptions run;
};

inline constexpr long kDefaultHeadlessFrames = 600;

struct ParseResult {
    std::optional<CommandLine> commandLine;
    std::string error;  // set when commandLine is empty
};

ParseResult ParseCommandLine(const std::vector<std::string>& args);
std::string UsageText();

}  // namespace app
