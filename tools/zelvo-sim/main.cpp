// zelvo-sim: the command-line front end of the stand-in host.
//
//   zelvo-sim [--module PATH] [--trace] [--out DIR] [SCRIPT | -]
//   zelvo-sim describe [CLASS] [--module PATH] [--check FILE]
//   zelvo-sim validate ...
//
// Exit status: 0 when every expect line held and no contract was broken,
// 1 when one did not, 2 when the script, the options or the module are bad.
#include "demo_script.h"
#include "describe.h"
#include "patch.h"
#include "prompt.h"
#include "runner.h"
#include "script.h"
#include "zelvo_host.h"

#if defined(ZELVO_SIM_HAVE_VALIDATE)
#include "validate.h"
#endif

#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr int kFailed = 1;
constexpr int kBad = 2;

fs::path executable_path(const char *argv0) {
    std::error_code ec;
#if defined(_WIN32)
    std::vector<wchar_t> buf(32768);
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n > 0 && n < buf.size())
        return fs::path(std::wstring(buf.data(), n));
#else
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec)
        return self;
#endif
    return fs::absolute(argv0, ec);
}

// The module next to the program comes first (an installed or copied
// pair), then the one this program was built with.
std::string default_module(const char *argv0) {
#if defined(_WIN32)
    const char *const names[] = {"dorvex2.qlb64", "dorvex2.so"};
#else
    const char *const names[] = {"dorvex2.so", "dorvex2.qlb64"};
#endif
    const fs::path dir = executable_path(argv0).parent_path();
    std::error_code ec;
    for (const char *name : names)
        if (fs::is_regular_file(dir / name, ec))
            return (dir / name).string();
#if defined(ZELVO_SIM_DEFAULT_MODULE)
    return ZELVO_SIM_DEFAULT_MODULE;
#else
    return (dir / names[0]).string();
#endif
}

// Loads the module and finds the class in it; false after saying why.
bool load(const std::string &module, const std::string &cls) {
    zhost::reset();
    const zhost::LoadResult r = zhost::load_module(module);
    if (!r.ok) {
        std::cerr << "zelvo-sim: " << r.error << '\n';
        return false;
    }
    if (!zhost::find_class(cls)) {
        std::cerr << "zelvo-sim: " << module << " registered no class \"" << cls << "\" in the box name space\n";
        return false;
    }
    return true;
}

bool read_text(const std::string &path, std::string &text) {
    if (path == "-") {
        std::ostringstream s;
        s << std::cin.rdbuf();
        text = s.str();
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return !in.bad();
}

// CLI11 reports its own errors; every one of them is a bad command line.
int parse_failed(CLI::App &app, const CLI::ParseError &e) {
    const int rc = app.exit(e);
    return rc == 0 ? 0 : kBad;
}

int run_script(int argc, char **argv) {
    CLI::App app{"zelvo-sim: plays a patch script on dorvex2 boxes in the stand-in Zelvo host.\n"
                 "With no script it plays the built-in demo. Subcommands: describe, validate."};
    std::string module, out_dir, script;
    bool trace = false;
    app.add_option("--module", module, "the module to load (default: the dorvex2 built with this program)");
    app.add_flag("--trace", trace, "show the host calls the module makes under each event");
    app.add_option("--out", out_dir, "directory for the pictures that render writes");
    app.add_option("script", script,
                   "the patch script, a patch (FILE.zpatch) to open, or - for standard input; at a terminal, - and a "
                   "patch give an interactive prompt");
    app.footer("Script commands, one per line (# starts a comment):\n" + sim::Runner::commands_help());
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return parse_failed(app, e);
    }

    std::string text = sim::kDemoScript, source = "demo";
    const bool patch_file = sim::is_patch_file(script);
    // At a terminal, standard input and a patch opened alone give the prompt.
    const bool prompt = (script == "-" || patch_file) && sim::stdin_is_terminal();
    if (patch_file) {
        // A patch given alone is opened as a script of one line would open it.
        source = script;
        text = "open \"";
        for (const char c : script)
            text += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
        text += "\"";
    } else if (prompt) {
        source = "the prompt";
        text.clear();
    } else if (!script.empty()) {
        source = script;
        if (!read_text(script, text)) {
            std::cerr << "zelvo-sim: cannot read " << script << '\n';
            return kBad;
        }
    }
    if (module.empty())
        module = default_module(argv[0]);
    if (!load(module, "dorvex2"))
        return kBad;

    sim::Printer printer(std::cout, std::cerr);
    printer.trace = trace;
    sim::Tally tally;
    try {
        const std::vector<sim::Line> lines = sim::parse_script(text);
        std::cout << "zelvo-sim: " << source << " on " << module << '\n';
        sim::Options options;
        options.out_dir = out_dir;
        if (!script.empty() && script != "-" && !patch_file)
            options.in_dir = fs::path(script).parent_path().string();
#if defined(ZELVO_SIM_EXAMPLES_DIR)
        if (script.empty())
            options.in_dir = ZELVO_SIM_EXAMPLES_DIR; // the built-in demo opens the patches beside its script
#endif
        sim::Runner runner(printer, options);
        tally = runner.run(lines);
        if (prompt)
            tally = sim::run_prompt(runner, std::cout, std::cerr);
    } catch (const sim::ScriptError &e) {
        std::cout.flush();
        if (patch_file)
            std::cerr << "zelvo-sim: " << e.what() << '\n';
        else
            std::cerr << "zelvo-sim: " << source << ':' << e.line << ": " << e.what() << '\n';
        return kBad;
    }
    tally.violations = zhost::violations().size(); // including any made as the boxes went
    printer.summary(tally);
    zhost::reset();
    return tally.failed > 0 || tally.violations > 0 || tally.stops > 0 ? kFailed : 0;
}

int run_describe(int argc, char **argv) {
    CLI::App app{"zelvo-sim describe: the class's reference in Markdown, from the host's registry."};
    std::string module, cls = "dorvex2", check;
    app.add_option("class", cls, "the class (default dorvex2)");
    app.add_option("--module", module, "the module to load (default: the dorvex2 built with this program)");
    app.add_option("--check", check, "compare with this file instead of printing; exit 1 when they differ");
    try {
        app.parse(argc - 1, argv + 1);
    } catch (const CLI::ParseError &e) {
        return parse_failed(app, e);
    }
    if (module.empty())
        module = default_module(argv[0]);
    if (!load(module, cls))
        return kBad;
    const std::string text = sim::describe_class(*zhost::find_class(cls));
    zhost::reset();
    if (check.empty()) {
        std::cout << text;
        return 0;
    }
    std::string file;
    if (!read_text(check, file)) {
        std::cerr << "zelvo-sim: cannot read " << check << '\n';
        return kBad;
    }
    if (file == text)
        return 0;
    // Name the first line that differs, so the drift is easy to find.
    std::istringstream a(file), b(text);
    std::string la, lb;
    int n = 0;
    while (true) {
        ++n;
        const bool ga = static_cast<bool>(std::getline(a, la)), gb = static_cast<bool>(std::getline(b, lb));
        if (!ga || !gb || la != lb) {
            std::cerr << "zelvo-sim: " << check << " differs from the class at line " << n << "\n  file:  "
                      << (ga ? la : "(end)") << "\n  class: " << (gb ? lb : "(end)")
                      << "\nRegenerate it with: make reference\n";
            return kFailed;
        }
    }
}

int run_validate(int argc, char **argv) {
#if defined(ZELVO_SIM_HAVE_VALIDATE)
    return zelvo_validate_main(argc, argv); // it skips the word "validate"
#else
    (void)argc;
    (void)argv;
    std::cerr << "zelvo-sim: this build has no validator\n";
    return kBad;
#endif
}

} // namespace

int main(int argc, char **argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "validate")
        return run_validate(argc, argv);
    if (first == "describe")
        return run_describe(argc, argv);
    return run_script(argc, argv);
}
