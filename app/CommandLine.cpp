/*
 * Turns the words after the program name into a CommandLine, or into an error text when they do
 * not fit. ParseCommandLine takes the first word as the command, handles help, pack and run itself
 * and passes serve on to ParseServe. Both option loops read from left to right, so a repeated
 * option keeps its last value, and the first error ends the parse. No file or address is opened
 * here, and a folder that does not exist still parses.
 */
#include "app/CommandLine.h"

#include <charconv>

namespace app {
namespace {

// from_chars takes no leading space or plus sign, and `ptr == end` refuses left-over text: "12"
// gives 12, while "", "12x" and "-1" fail, as does a number too large for long. A failed call may
// still have changed `out` ("-1" stores -1), so callers use it only after true. ParseServe reads
// ports with it too.
bool ParseFrameCount(const std::string& text, long& out) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && out >= 0;
}

// The match is exact, case included. The same four names stand in UsageText and in the --device
// error, so a new one has to be added in all three places.
bool IsKnownDevice(const std::string& device) {
    return device == "desktop" || device == "editor" || device == "android" || device == "ios";
}

// The empty commandLine marks the failure, so no half-filled options reach the caller.
ParseResult Fail(std::string error) { return ParseResult{std::nullopt, std::move(error)}; }

// Expects args[0] to be the command itself, so the walk starts at 1. The folder may stand before,
// between or after the options.
ParseResult ParseServe(const std::vector<std::string>& args) {
    CommandLine line;
    line.command = CommandLine::Command::Serve;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& option = args[i];
        const bool hasValue = i + 1 < args.size();
        if (option == "--help" || option == "-h") {
            // Parsing goes on after this: a later unknown option still fails, but a missing folder
            // no longer does, so `serve -h` is accepted.
            line.command = CommandLine::Command::Help;
        } else if (option == "--port") {
            long port = -1;
            // hasValue is tested first, so `++i` cannot run past the end; the step also keeps the
            // loop from taking the value for the folder. 65535 passes and 65536 fails.
            if (!hasValue || !ParseFrameCount(args[++i], port) || port > 65535) return Fail("--port needs a port number 0-65535");
            line.serve.port = static_cast<int>(port);
        } else if (option == "--host") {
            if (!hasValue || args[i + 1].empty()) return Fail("--host needs an address");
            line.serve.host = args[++i];
        } else if (!option.empty() && option[0] == '-') {
            return Fail("unknown option '" + option + "'");
        } else if (line.serve.folder.empty()) {
            line.serve.folder = option;
        } else {
            return Fail("serve takes one folder");
        }
    }
    if (line.command == CommandLine::Command::Serve && line.serve.folder.empty()) return Fail("serve needs a folder: serve DIR");
    return ParseResult{line, {}};
}

}  // namespace

// The defaults named in this text, such as 8080 and desktop, have to be changed together with the
// initial values in the option structs.
std::string UsageText() {
    return "Usage: crayonbox <command> [options]\n"
           "\n"
           "Commands:\n"
           "  run        start the app\n"
           "  pack       build content: pack scripts SRC OUT, pack bundles SRC OUT, pack content SRC OUT\n"
           "  serve      serve a content tree over HTTP: serve DIR [--port N] [--host ADDRESS]\n"
           "  help       show this text (also --help, -h)\n"
           "\n"
           "Options of run:\n"
           "  --headless               run without a window\n"
           "  --frames N               stop after N frames and exit 0\n"
           "  --device NAME            device profile: desktop, editor, android, ios (default desktop)\n"
           "  --scripts DIR            pack the Lua scripts of DIR and run them (\"Comm/Main.lua\", \"Main\");\n"
           "                           exits 1 after a script error\n"
           "  --content DIR            package content folder of the run (default: a fresh temporary\n"
           "                           folder with the packed scripts)\n"
           "  --data DIR               persistent data folder of the run, created when missing; the\n"
           "                           scripts are packed into its lua/ folder (default: as --content)\n"
           "  --sdk FILE               simulated SDK script (android and ios profiles); the calls\n"
           "                           the app made are printed when the run ends\n"
           "\n"
           "pack scripts SRC OUT: every .lua file under SRC into script bundles OUT/lua/<key>.bndl\n"
           "pack bundles SRC OUT: every folder <name>.bndl under SRC into the bundle <name>.bndl of its\n"
           "                      folder under OUT, with one manifest bundle per folder\n"
           "pack content SRC OUT: SRC/config.json, SRC/mainapp/ and a folder per configured sub-app into\n"
           "                      a server tree OUT/server/ and a package content folder OUT/package/\n"
           "serve DIR: every file below DIR at its path, on 127.0.0.1:8080 unless --host/--port say otherwise\n"
           "           (--port 0 picks a free port); stops on Ctrl-C\n";
}

// `args` must not contain the program name. An empty list means a run with the default RunOptions.
ParseResult ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    if (args.empty()) {
        line.command = CommandLine::Command::Run;
        return ParseResult{line, {}};
    }
    const std::string& command = args[0];
    if (command == "help" || command == "--help" || command == "-h") {
        line.command = CommandLine::Command::Help;
        return ParseResult{line, {}};
    }
    if (command == "pack") {
        line.command = CommandLine::Command::Pack;
        if (args.size() >= 2 && (args[1] == "--help" || args[1] == "-h")) {
            line.command = CommandLine::Command::Help;
            return ParseResult{line, {}};
        }
        if (args.size() < 2 || (args[1] != "scripts" && args[1] != "bundles" && args[1] != "content"))
            return Fail("pack needs a kind: pack scripts SRC OUT, pack bundles SRC OUT or pack content SRC OUT");
        // Exactly four words: `pack scripts a b` gives kind "scripts", source "a" and out "b", and
        // a fifth word is refused.
        if (args.size() != 4) return Fail("pack " + args[1] + " needs a source folder and an output folder");
        line.pack = PackOptions{args[1], args[2], args[3]};
        return ParseResult{line, {}};
    }
    if (command == "serve") return ParseServe(args);
    if (command != "run") return Fail("unknown command '" + command + "'");

    line.command = CommandLine::Command::Run;
    for (std::size_t i = 1; i < args.size(); ++i) {
        // This reference stays on the option word when value() moves i, so the branches below can
        // still compare and name the option.
        const std::string& option = args[i];
        // The option's value, or null when the line ends first.
        auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
        if (option == "--help" || option == "-h") {
            line.command = CommandLine::Command::Help;
        } else if (option == "--headless") {
            line.run.headless = true;
        } else if (option == "--frames") {
            const std::string* text = value();
            long frames = 0;
            if (!text || !ParseFrameCount(*text, frames)) return Fail("--frames needs a whole number of frames");
            // An explicit 0 is stored as a value, which keeps it distinct from unset.
            line.run.frames = frames;
        } else if (option == "--scripts") {
            const std::string* text = value();
            if (!text || text->empty()) return Fail("--scripts needs a folder of Lua scripts");
            line.run.scripts = *text;
        } else if (option == "--content" || option == "--data") {
            const std::string* text = value();
            if (!text || text->empty()) return Fail(option + " needs a folder");
            (option == "--content" ? line.run.content : line.run.data) = *text;
        } else if (option == "--device") {
            const std::string* text = value();
            if (!text || !IsKnownDevice(*text)) return Fail("--device needs one of desktop, editor, android, ios");
            line.run.device = *text;
        } else if (option == "--sdk") {
            const std::string* text = value();
            if (!text || text->empty()) return Fail("--sdk needs the path of an SDK script");
            line.run.sdk = *text;
        } else {
            return Fail("unknown option '" + option + "'");
        }
    }
    // Checked after the loop so that --sdk and --device may come in either order. With --sdk alone
    // the device is still "desktop", and this fails.
    if (!line.run.sdk.empty() && line.run.device != "android" && line.run.device != "ios")
        return Fail("--sdk needs --device android or --device ios (other profiles have no SDK)");
    return ParseResult{line, {}};
}

}  // namespace app
