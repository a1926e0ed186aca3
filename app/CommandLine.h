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
    // `--scripts DIR`: run this folder of Lua scripts instead of the app.
    std::optional<std::string> scripts;
    // `--content DIR`, `--data DIR`: the package content folder and the
    // persistent data folder (created when missing) for the run.
    std::optional<std::string> content;
    std::optional<std::string> data;
    // Simulated SDK script for the android and ios profiles; empty: one
    // that answers every call with its default.
    std::string sdk;
};

// `crayonbox pack scripts|bundles|content SRC OUT`.
struct PackOptions {
    std::string kind;  // "scripts", "bundles" or "content"
    std::string source;
    std::string out;
};

// `crayonbox serve DIR [--port N] [--host ADDRESS]`: loopback unless asked.
struct ServeOptions {
    std::string folder;
    int port = 8080;
    std::string host = "127.0.0.1";
};

struct CommandLine {
    enum class Command { Help, Run, Pack, Serve };
    Command command = Command::Help;
    RunOptions run;
    PackOptions pack;
    ServeOptions serve;
};

inline constexpr long kDefaultHeadlessFrames = 600;

struct ParseResult {
    std::optional<CommandLine> commandLine;
    std::string error;  // set when commandLine is empty
};

ParseResult ParseCommandLine(const std::vector<std::string>& args);
std::string UsageText();

}  // namespace app
