// The four tools' command lines, run on the real programs: options after
// the operands, "--", "-", values given as --opt=value, -oVALUE or in the
// next argument, unknown options and missing values, each tool through
// the same table.
#include "flic_writer.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A small flic of four frames and its ring frame.
std::string small_flic() {
    // The cases look at exit status, messages and whether an output exists, not at pictures, so
    // the same black frame serves throughout and the size hardly matters.
    fixture::Header header;
    header.width = 8;
    header.height = 4;
    header.speed = 80;
    const fixture::Frame frame{{{fixture::Black, {}}}};
    return testing_files::write_temp(fixture::flic_bytes(header, {frame, frame, frame, frame}));
}

// The closing line of the usage errors, kept in one place so that a change of wording is made once
// for the four tools.
std::string try_help(const std::string &program) {
    return "Try '" + program + " --help' for more information.\n";
}

// The whole of standard error for an option a tool does not know: two lines, without the usage
// text. The option is quoted as it was typed, so a cluster appears as '-xV' and a value stays
// attached, as in '--help=yes'.
std::string unknown(const std::string &program, const std::string &option) {
    return program + ": unknown option '" + option + "'\n" + try_help(program);
}

// The usage strings have to be defined above the table of cases. Objects at namespace scope are
// initialised in the order they are written, and the table copies these strings while it is being
// built.
const std::string png_usage = "usage: flic2png [OPTION]... FILE OUTDIR\n"
                              "  or:  flic2png [OPTION]... -o DIR FILE...\n" +
                              try_help("flic2png");
const std::string gif_usage = "usage: flic2gif [OPTION]... FILE OUT.gif\n"
                              "  or:  flic2gif [OPTION]... [-o DIR] FILE...\n" +
                              try_help("flic2gif");
// Unlike the usage of the converters, this is expected alone, with no message line before it, when
// flicinfo gets options but no file.
const std::string info_usage =
    "usage: flicinfo [--frames[=RANGE]] [--json] [--strict] FILE...\n" + try_help("flicinfo");

// Puts the program's name and the message in front of the usage text, so a case gives only its own
// message. It is not for unknown options, which are answered without the usage and go through
// unknown.
std::string make_usage(const std::string &line) {
    return "flicmake: " + line + "\nusage: flicmake [OPTION]... -o OUT.flc INPUT...\n" +
           try_help("flicmake");
}

// One command line and what it leads to. Standard error is compared in full, so a change to a
// message or a usage text in a tool shows up here.
struct Case {
    const char *what;
    const char *program;
    // GOOD stands for a small flic, OUT for a name in a new empty folder.
    std::vector<std::string> args;
    // 0 for success, 1 when a file could not be read or is not a flic, and 2 for a mistake in the
    // command line itself.
    int status;
    std::string out_has; // "" when nothing may be printed
    std::string err;     // exactly
    bool made;           // whether OUT exists afterwards
};

// After "--" each argument is an operand, even one that looks like an option: GOOD OUT -- -j 2
// gives flic2png four operands, so it asks for -o DIR instead of setting the jobs. A lone "-" is
// different, since it names standard input or output on either side of "--". A missing --output
// value is reported under the short name '-o'.
const Case cases[] = {
    // flic2png
    {"png: -j N after the operands", FLIC2PNG_BIN, {"GOOD", "OUT", "-j", "2"}, 0, "", "", true},
    {"png: --jobs=N after", FLIC2PNG_BIN, {"GOOD", "OUT", "--jobs=2"}, 0, "", "", true},
    {"png: --jobs N between", FLIC2PNG_BIN, {"GOOD", "--jobs", "3", "OUT"}, 0, "", "", true},
    {"png: -jN between", FLIC2PNG_BIN, {"GOOD", "-j1", "OUT"}, 0, "", "", true},
    {"png: --help after", FLIC2PNG_BIN, {"GOOD", "OUT", "--help"}, 0, "usage:", "", false},
    {"png: bad jobs after",
     FLIC2PNG_BIN,
     {"GOOD", "OUT", "-j", "0"},
     2,
     "",
     "flic2png: invalid number of jobs '0'\n" + png_usage,
     false},
    {"png: -j missing after",
     FLIC2PNG_BIN,
     {"GOOD", "OUT", "-j"},
     2,
     "",
     "flic2png: option '-j' needs a number\n" + png_usage,
     false},
    {"png: --jobs missing",
     FLIC2PNG_BIN,
     {"GOOD", "OUT", "--jobs"},
     2,
     "",
     "flic2png: option '--jobs' needs a number\n" + png_usage,
     false},
    {"png: unknown after",
     FLIC2PNG_BIN,
     {"GOOD", "OUT", "-z"},
     2,
     "",
     unknown("flic2png", "-z"),
     false},
    {"png: unknown in a cluster",
     FLIC2PNG_BIN,
     {"GOOD", "-xV", "OUT"},
     2,
     "",
     unknown("flic2png", "-xV"),
     false},
    {"png: --help=value",
     FLIC2PNG_BIN,
     {"--help=yes", "GOOD", "OUT"},
     2,
     "",
     unknown("flic2png", "--help=yes"),
     false},
    {"png: -j after -- is an operand",
     FLIC2PNG_BIN,
     {"GOOD", "OUT", "--", "-j", "2"},
     2,
     "",
     "flic2png: several files need -o DIR\n" + png_usage,
     false},
    {"png: - after -- reads standard input",
     FLIC2PNG_BIN,
     {"--", "-", "OUT"},
     1,
     "",
     "flic2png: -: Not a flic file\n",
     false},

    // flic2gif
    {"gif: --scale=N after", FLIC2GIF_BIN, {"GOOD", "OUT", "--scale=2"}, 0, "", "", true},
    {"gif: options between and after",
     FLIC2GIF_BIN,
     {"GOOD", "--once", "OUT", "--scale", "3", "--aspect"},
     0,
     "",
     "",
     true},
    {"gif: - is standard output", FLIC2GIF_BIN, {"GOOD", "-", "--once"}, 0, "GIF89a", "", false},
    {"gif: --scale missing after",
     FLIC2GIF_BIN,
     {"GOOD", "OUT", "--scale"},
     2,
     "",
     gif_usage,
     false},
    {"gif: bad scale after",
     FLIC2GIF_BIN,
     {"GOOD", "OUT", "--scale", "12"},
     2,
     "",
     "flic2gif: invalid scale '12' (from 1 to 8)\n" + try_help("flic2gif"),
     false},
    {"gif: unknown after",
     FLIC2GIF_BIN,
     {"GOOD", "OUT", "--loud"},
     2,
     "",
     unknown("flic2gif", "--loud"),
     false},
    {"gif: --once=value",
     FLIC2GIF_BIN,
     {"GOOD", "OUT", "--once=yes"},
     2,
     "",
     unknown("flic2gif", "--once=yes"),
     false},
    {"gif: --once after -- is an operand",
     FLIC2GIF_BIN,
     {"--", "--once", "OUT"},
     1,
     "",
     "flic2gif: --once: No such file or directory\n",
     false},

    // flicinfo
    {"info: --json after", FLICINFO_BIN, {"GOOD", "--json"}, 0, "\"frames\"", "", false},
    {"info: options around",
     FLICINFO_BIN,
     {"--strict", "GOOD", "--frames"},
     0,
     "No problems found.",
     "",
     false},
    {"info: -h after", FLICINFO_BIN, {"GOOD", "-h"}, 0, "usage:", "", false},
    {"info: unknown after",
     FLICINFO_BIN,
     {"GOOD", "--colour"},
     2,
     "",
     unknown("flicinfo", "--colour"),
     false},
    {"info: --json=value",
     FLICINFO_BIN,
     {"--json=yes", "GOOD"},
     2,
     "",
     unknown("flicinfo", "--json=yes"),
     false},
    {"info: options only", FLICINFO_BIN, {"--json", "--frames"}, 2, "", info_usage, false},
    {"info: --json after -- is a file",
     FLICINFO_BIN,
     {"GOOD", "--", "--json"},
     1,
     "No problems found.",
     "flicinfo: --json: No such file or directory\n",
     false},
    {"info: - is standard input",
     FLICINFO_BIN,
     {"-"},
     1,
     "not a flic",
     "flicinfo: -: not a flic\n",
     false},

    // flicmake
    {"make: -o after the input", FLICMAKE_BIN, {"GOOD", "-o", "OUT"}, 0, "", "", true},
    {"make: -oOUT", FLICMAKE_BIN, {"GOOD", "-oOUT"}, 0, "", "", true},
    {"make: --output=OUT and --speed=MS after",
     FLICMAKE_BIN,
     {"GOOD", "--output=OUT", "--speed=50"},
     0,
     "",
     "",
     true},
    {"make: --output OUT before",
     FLICMAKE_BIN,
     {"--output", "OUT", "--flc", "GOOD"},
     0,
     "",
     "",
     true},
    {"make: -o missing after",
     FLICMAKE_BIN,
     {"GOOD", "-o"},
     2,
     "",
     make_usage("option '-o' needs a file name"),
     false},
    {"make: --output missing",
     FLICMAKE_BIN,
     {"GOOD", "--output"},
     2,
     "",
     make_usage("option '-o' needs a file name"),
     false},
    {"make: --speed missing after",
     FLICMAKE_BIN,
     {"GOOD", "-o", "OUT", "--speed"},
     2,
     "",
     make_usage("option '--speed' needs a value"),
     false},
    {"make: bad speed after",
     FLICMAKE_BIN,
     {"GOOD", "-o", "OUT", "--speed=70000"},
     2,
     "",
     make_usage("--speed takes milliseconds from 1 to 65535"),
     false},
    {"make: unknown after",
     FLICMAKE_BIN,
     {"GOOD", "-o", "OUT", "--colours"},
     2,
     "",
     unknown("flicmake", "--colours"),
     false},
    {"make: --fli=value",
     FLICMAKE_BIN,
     {"GOOD", "-o", "OUT", "--fli=yes"},
     2,
     "",
     unknown("flicmake", "--fli=yes"),
     false},
    {"make: --fli after -- is an input",
     FLICMAKE_BIN,
     {"-o", "OUT", "--", "--fli"},
     1,
     "",
     "flicmake: --fli: No such file or directory\n",
     false},
};

TEST(ToolCommandLines, OptionsAnywhereBeforeTheirEnd) {
    // One flic serves all the cases as input, while each case gets an output path of its own.
    const std::string good = small_flic();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The folder exists but /out in it does not, so finding it afterwards means that the tool
        // made it. It is a folder for flic2png and a file for flic2gif and flicmake; fs::exists
        // covers both.
        const std::string out = testing_files::temp_dir() + "/out";
        std::vector<std::string> args;
        // A copy, because the words are replaced in it and the table is const.
        for (std::string arg : c.args) {
            // The words are looked for inside the argument, not only as the whole of it, so that
            // "-oOUT" and "--output=OUT" get the path too. The search minds case, which leaves the
            // option's own "output" alone. The first occurrence of each word is replaced, and an
            // argument with neither passes unchanged.
            for (const auto &[token, value] : {std::pair{"GOOD", good}, std::pair{"OUT", out}})
                if (const auto at = arg.find(token); at != std::string::npos)
                    arg.replace(at, std::string(token).size(), value);
            args.push_back(arg);
        }
        // The checks that follow are all EXPECTs, so one failing case does not keep the rest of
        // the table from running; SCOPED_TRACE says which case it was.
        const testing_files::Run run = testing_files::run_tool(c.program, args);
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.status, c.status);
        // An empty out_has is a check of its own, that nothing at all was printed. Otherwise a
        // part is enough, since help, JSON and GIF data are long; the message on failure is cut to
        // 200 characters for the same reason.
        if (c.out_has.empty())
            EXPECT_EQ(run.out, "");
        else
            EXPECT_NE(run.out.find(c.out_has), std::string::npos) << run.out.substr(0, 200);
        // Compared exactly, so a successful case, whose err is empty, also fails on a stray
        // warning.
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(fs::exists(out), c.made);
    }
}

} // namespace
