/*
 * Turns the arguments into a parsed command line and passes its options to the one chosen command,
 * whose return value becomes the exit code; arguments that don't parse give 2, with the reason and
 * the usage text on stderr.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/PackCommand.h"
#include "app/RunCommand.h"
#include "app/ServeCommand.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const app::ParseResult parsed = app::ParseCommandLine(args);
    if (!parsed.commandLine) {
        std::fprintf(stderr, "crayonbox: %s\n\n%s", parsed.error.c_str(), app::UsageText().c_str());
        return 2;
    }
    switch (parsed.commandLine->command) {
        case app::CommandLine::Command::Help:
            // Help that was asked for is normal output, so it goes to stdout and succeeds.
            std::fputs(app::UsageText().c_str(), stdout);
            return 0;
        case app::CommandLine::Command::Run:
            return app::Run(parsed.commandLine->run);
        case app::CommandLine::Command::Pack:
            return app::Pack(parsed.commandLine->pack);
        case app::CommandLine::Command::Serve:
            return app::Serve(parsed.commandLine->serve);
    }
    return 2;
}
