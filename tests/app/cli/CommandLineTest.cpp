/*
 * Tests app::ParseCommandLine and app::UsageText by example. Two tests walk tables of argument
 * lists: a good line must give the expected command and options, a bad one no command line and an
 * error text that is not empty. The other two cover packing bundles and the wording of the usage
 * text. Cases share no state, so a row can be added anywhere in its table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace {

using app::CommandLine;

// Rows are filled by position, so the field order matters. When ok is false the loop stops before
// comparing the later fields, and their values in such a row are only fillers.
struct Case {
    std::vector<std::string> args;
    bool ok;
    CommandLine::Command command;
    bool headless;
    long frames;  // -1: not given
    std::string device;
};

TEST(CommandLine, ParsesCommandsAndOptions) {
    // No arguments at all means run, on "desktop". A frame count of 0 is valid and differs from
    // none given, while -3 and "12x" are errors. Asking for help wins over the command it follows.
    const std::vector<Case> cases = {
        {{}, true, CommandLine::Command::Run, false, -1, "desktop"},
        {{"--help"}, true, CommandLine::Command::Help, false, -1, "desktop"},
        {{"help"}, true, CommandLine::Command::Help, false, -1, "desktop"},
        {{"run", "--headless", "--frames", "30"}, true, CommandLine::Command::Run, true, 30, "desktop"},
        {{"run", "--device", "android", "--frames", "0"}, true, CommandLine::Command::Run, false, 0, "android"},
        {{"run", "--help"}, true, CommandLine::Command::Help, false, -1, "desktop"},
        {{"run", "--frames"}, false, {}, false, -1, ""},
        {{"run", "--frames", "-3"}, false, {}, false, -1, ""},
        {{"run", "--frames", "12x"}, false, {}, false, -1, ""},
        {{"run", "--device", "windows"}, false, {}, false, -1, ""},
        {{"run", "--fast"}, false, {}, false, -1, ""},
        {{"launch"}, false, {}, false, -1, ""},
    };
    for (const auto& c : cases) {
        std::string joined;
        // The rows have no names, so the joined arguments identify the one that failed.
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const auto result = app::ParseCommandLine(c.args);
        // This has to be an ASSERT because the checks below dereference the optional. A mismatch
        // ends the whole test, so later rows do not run.
        ASSERT_EQ(result.commandLine.has_value(), c.ok) << result.error;
        if (!c.ok) {
            EXPECT_FALSE(result.error.empty());
            continue;
        }
        EXPECT_EQ(result.commandLine->command, c.command);
        EXPECT_EQ(result.commandLine->run.headless, c.headless);
        // -1 can stand for "not given" because the parser refuses negative counts, as the "-3" row
        // checks.
        EXPECT_EQ(result.commandLine->run.frames.value_or(-1), c.frames);
        EXPECT_EQ(result.commandLine->run.device, c.device);
    }
}

TEST(CommandLine, ParsesTheScriptCommands) {
    // An empty option value is refused just like a missing one: --scripts followed by "" fails,
    // and so does a bare --scripts. Packing scripts takes exactly two folders, so both one and
    // three are errors.
    const struct {
        std::vector<std::string> args;
        bool ok;
        CommandLine::Command command;
        std::string scripts;  // run --scripts; "" when not given
        std::string source, out;
    } cases[] = {
        {{"pack", "scripts", "src", "out"}, true, CommandLine::Command::Pack, "", "src", "out"},
        {{"pack", "--help"}, true, CommandLine::Command::Help, "", "", ""},
        {{"pack"}, false, {}, "", "", ""},
        {{"pack", "textures", "a", "b"}, false, {}, "", "", ""},
        {{"pack", "scripts", "src"}, false, {}, "", "", ""},
        {{"pack", "scripts", "src", "out", "more"}, false, {}, "", "", ""},
        {{"run", "--scripts", "demo/lua", "--headless", "--frames", "3"}, true, CommandLine::Command::Run, "demo/lua",
         "", ""},
        {{"run", "--scripts"}, false, {}, "", "", ""},
        {{"run", "--scripts", "s", "--content", "c", "--data", "d"}, true, CommandLine::Command::Run, "s", "", ""},
        {{"run", "--content"}, false, {}, "", "", ""},
        {{"run", "--data", ""}, false, {}, "", "", ""},
        {{"run", "--scripts", ""}, false, {}, "", "", ""},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const auto result = app::ParseCommandLine(c.args);
        ASSERT_EQ(result.commandLine.has_value(), c.ok) << result.error;
        if (!c.ok) {
            EXPECT_FALSE(result.error.empty());
            continue;
        }
        EXPECT_EQ(result.commandLine->command, c.command);
        // An empty string here can only mean that the option was absent, since an empty --scripts
        // is rejected.
        EXPECT_EQ(result.commandLine->run.scripts.value_or(""), c.scripts);
        // The pack fields are compared only for the Pack command, which leaves out "pack --help"
        // because it yields Help. The kind is fixed, as the accepted pack row in this table uses
        // "scripts".
        if (c.command == CommandLine::Command::Pack) {
            EXPECT_EQ(result.commandLine->pack.kind, "scripts");
            EXPECT_EQ(result.commandLine->pack.source, c.source);
            EXPECT_EQ(result.commandLine->pack.out, c.out);
        }
    }
}

TEST(CommandLine, PackBundlesTakesASourceAndAnOutput) {
    const auto ok = app::ParseCommandLine({"pack", "bundles", "src", "out"});
    ASSERT_TRUE(ok.commandLine) << ok.error;
    EXPECT_EQ(ok.commandLine->command, CommandLine::Command::Pack);
    EXPECT_EQ(ok.commandLine->pack.kind, "bundles");
    EXPECT_EQ(ok.commandLine->pack.source, "src");
    EXPECT_EQ(ok.commandLine->pack.out, "out");
    // One folder too few and one too many; both must give the same message.
    const std::vector<std::vector<std::string>> bad = {{"pack", "bundles", "src"}, {"pack", "bundles", "a", "b", "c"}};
    for (const auto& args : bad) {
        const auto result = app::ParseCommandLine(args);
        EXPECT_FALSE(result.commandLine);
        // Searches for a part of the message, so text around it may change but this wording may
        // not.
        EXPECT_NE(result.error.find("pack bundles needs a source folder and an output folder"), std::string::npos)
            << result.error;
    }
    EXPECT_NE(app::UsageText().find("pack bundles SRC OUT"), std::string::npos);
}

TEST(CommandLine, UsageNamesTheRunOptions) {
    const std::string usage = app::UsageText();
    // Each entry is matched as a plain substring, so "pack scripts SRC OUT" must appear with
    // exactly this spacing and case. The option is printed on failure to show which one is absent.
    for (const char* option :
         {"run", "--headless", "--frames", "--device", "--scripts", "--content", "--data", "pack scripts SRC OUT"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

}  // namespace
