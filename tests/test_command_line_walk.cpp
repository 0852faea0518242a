// The programs' walk over their options: what getopt_long finds, in which
// argument as typed, and which arguments are left as operands, on a small
// option table of its own (-a and -b switch, -n takes a value).
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const option long_options[] = {
    {"all", no_argument, nullptr, 'a'},
    {"name", required_argument, nullptr, 'n'},
    {nullptr, 0, nullptr, 0},
};

// What the walk found: each option as "a" or "n=VALUE", then "|" and the
// operands; or, at an error, the options before it and "?ARG" (unknown,
// with the argument it came in as typed) or ":ARG" (no value).
std::string walk(std::vector<std::string> args, const char *short_options = ":abn:") {
    args.insert(args.begin(), "program");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size());
    CommandLine line;
    command_line_begin(&line, argc, argv.data(), short_options, long_options);
    std::string found;
    for (int c; (c = command_line_next(&line)) != -1;) {
        if (c == '?' || c == ':') {
            return found + std::string(1, static_cast<char>(c)) + line.arg;
        }
        found += std::string(1, static_cast<char>(c));
        if (c == 'n') found += std::string("=") + optarg;
        found += " ";
    }
    found += "|";
    for (int i = optind; i < argc; ++i)
        found += std::string(" ") + argv[static_cast<std::size_t>(i)];
    return found;
}

TEST(CommandLineWalk, FindsOptionsAnywhereAndNamesTheArgumentOfAnError) {
    const struct {
        std::vector<std::string> args;
        const char *found;
    } cases[] = {
        {{}, "|"},
        {{"x", "-a", "y", "--name=v"}, "a n=v | x y"},
        {{"x", "--name", "v", "y", "-nw"}, "n=v n=w | x y"},
        {{"-ab", "x", "-ba"}, "a b b a | x"},
        {{"--al", "x"}, "a | x"}, // a long option's unambiguous beginning
        {{"x", "-", "-a"}, "a | x -"},
        {{"x", "--", "-a", "--all"}, "| x -a --all"},
        {{"--", "--"}, "| --"},
        // An error names the whole argument it was found in, wherever in
        // the argument and the command line it was.
        {{"x", "y", "-q"}, "?-q"},
        {{"x", "-aq.fli", "y"}, "a ?-aq.fli"},
        {{"-a", "-qb"}, "a ?-qb"},
        {{"x", "-abq"}, "a b ?-abq"},
        {{"x", "--nosuch=1"}, "?--nosuch=1"},
        {{"--all=yes", "x"}, "?--all=yes"},
        {{"x", "-n"}, ":-n"},
        {{"x", "-an"}, "a :-an"},
        {{"x", "--name"}, ":--name"},
    };
    for (const auto &c : cases) {
        std::string shown;
        for (const std::string &a : c.args)
            shown += a + " ";
        EXPECT_EQ(walk(c.args), c.found) << shown;
    }
}

TEST(CommandLineWalk, WithAPlusTheOptionsEndAtTheFirstOperand) {
    EXPECT_EQ(walk({"-a", "x", "-b", "--all"}, "+:abn:"), "a | x -b --all");
    EXPECT_EQ(walk({"-a", "--", "-b"}, "+:abn:"), "a | -b");
    EXPECT_EQ(walk({"-a", "-x", "y"}, "+:abn:"), "a ?-x");
}

} // namespace
