// zelvo-sim: the command-line front end of the stand-in host.
//
//   zelvo-sim [--module PATH] [--trace] [--out DIR] [SCRIPT | -]   (--out defaults to ./zelvo-sim-out)
//   zelvo-sim describe [CLASS] [--module PATH] [--check FILE]
//   zelvo-sim validate ...
//   zelvo-sim view ...      (the window: runs zelvo-sim-view from this program's folder)
//
// Exit status: 0 when every expect line held and no contract was broken,
// 1 when one did not, 2 when the script, the options or the module are bad.
#include "command_line.h"
#include "demo_script.h"
#include "describe.h"
#include "file_path.h"
#include "out_dir.h"
#include "patch.h"
#include "printer.h"
#include "prompt.h"
#include "runner.h"
#include "script.h"
#include "zelvo_host.h"

#if defined(ZELVO_SIM_HAVE_VALIDATE)
#include "validate.h"
#endif

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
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

#include <shellapi.h> // CommandLineToArgvW
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr int kFailed = 1;
using sim::kBad;

fs::path executable_path(const char *argv0) {
    std::error_code ec;
#if defined(_WIN32)
    std::vector<wchar_t> buf(32768);
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n > 0 && n < buf.size()) return fs::path(std::wstring(buf.data(), n));
#else
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return self;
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
        if (fs::is_regular_file(dir / name, ec)) return sim::path_text(dir / name);
#if defined(ZELVO_SIM_DEFAULT_MODULE)
    return ZELVO_SIM_DEFAULT_MODULE;
#else
    return (dir / names[0]).string();
#endif
}

// Loads the module and finds the class in it; false after saying why. An
// empty cls becomes the module's one class, or "dorvex2" where it
// registers several.
bool load(zhost::Host &host, const std::string &module, std::string &cls) {
    const zhost::Status r = host.load_module(module);
    if (r.code == zhost::Code::load_failed) {
        std::cerr << "zelvo-sim: " << sim::printable(r.reason) << '\n';
        return false;
    }
    if (cls.empty()) {
        const std::vector<std::string> classes = host.class_names();
        cls = classes.size() == 1 ? classes[0] : "dorvex2";
    }
    if (!host.find_class(cls)) {
        std::cerr << "zelvo-sim: " << sim::printable(module) << " registered no class \"" << sim::printable(cls)
                  << "\" in the box name space\n";
        return false;
    }
    return true;
}

// Reads at most limit bytes of the file, so that no file (/dev/zero) can
// take all memory.
bool read_text(const std::string &path, std::string &text, size_t limit) {
    std::error_code ec;
    if (fs::is_directory(sim::file_path(path), ec)) return false;
    std::ifstream in(sim::file_path(path), std::ios::binary);
    if (!in) return false;
    text.assign(limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<size_t>(in.gcount()));
    return !in.bad();
}

// The options every subcommand shares: only - and -- start options, also
// on Windows, where a path may start with /.
void common_options(CLI::App &app) { app.allow_windows_style_options(false); }

// Picks the module: the one given, else the default. False after saying why.
bool choose_module(CLI::App &app, const char *argv0, std::string &module) {
    if (app.count("--module") == 0) {
        module = default_module(argv0);
        return true;
    }
    if (module.empty()) {
        std::cerr << "zelvo-sim: --module needs the path of a module file\n";
        return false;
    }
    module = zhost::module_file_path(module);
    return true;
}

// Opens the script: a file, or standard input for "-". False after saying why.
bool open_script(const std::string &path, std::filebuf &file) {
    std::error_code ec;
    if (std::filesystem::is_directory(sim::file_path(path), ec)) {
        std::cerr << "zelvo-sim: " << sim::printable(path) << " is a folder, not a script\n";
        return false;
    }
    if (!file.open(sim::file_path(path), std::ios::in | std::ios::binary)) {
        std::cerr << "zelvo-sim: cannot read " << sim::printable(path) << ": "
                  << (std::filesystem::exists(sim::file_path(path), ec) ? "not readable" : "no such file") << '\n';
        return false;
    }
    return true;
}

int run_script(int argc, char **argv) {
    CLI::App app{"zelvo-sim: plays a patch script on dorvex2 boxes in the stand-in Zelvo host.\n"
                 "With no script it plays the built-in demo. Subcommands: describe, validate."};
    common_options(app);
    std::string module, out_dir = sim::kDefaultOutDir, script;
    bool trace = false;
    app.add_option("--module", module, "the module file to load (default: the dorvex2 built with this program)");
    app.add_flag("--trace", trace, "show the host calls the module makes under each event");
    app.add_option("--out", out_dir,
                   std::string("the folder render writes its pictures into, made when needed (default: ") +
                       sim::kDefaultOutDir + ", in the current folder)");
    app.add_option("script", script,
                   "the patch script, a patch (FILE.zpatch) to open, or - for standard input; at a terminal, - and a "
                   "patch give an interactive prompt");
    app.footer("Script commands, one per line (# starts a comment):\n" + sim::Runner::commands_help() +
               "\nA line holds at most " + std::to_string(sim::kMaxLineBytes) + " bytes. The first " +
               std::to_string(sim::kCheckedWholeBytes >> 20) +
               " MiB of a script are checked before its first line runs.\n"
               "Exit status: 0 when every expect line held, 1 when one did not or a contract was broken,\n"
               "2 when the command line, the module or a line of the script is bad.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return sim::parse_failed(app, e, "zelvo-sim");
    }
    if (out_dir.empty()) {
        std::cerr << "zelvo-sim: --out needs a folder\n";
        return kBad;
    }

    std::filebuf file;
    std::istringstream demo(sim::kDemoScript);
    std::streambuf *in = demo.rdbuf();
    std::string source = "demo";
    const bool patch_file = sim::is_patch_file(script);
    // At a terminal, standard input and a patch opened alone give the prompt.
    const bool prompt = (script == "-" || patch_file) && sim::stdin_is_terminal();
    // A patch given alone is opened as a script of one line would open it.
    std::string opening;
    std::istringstream open_patch;
    if (patch_file) {
        opening = "open \"";
        for (const char c : script) opening += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
        opening += "\"\n";
        open_patch.str(opening);
        in = open_patch.rdbuf();
        source = script;
    } else if (prompt) {
        open_patch.str("");
        in = open_patch.rdbuf();
        source = "the prompt";
    } else if (!script.empty()) {
        source = script;
        if (script == "-") in = std::cin.rdbuf();
        else if (!open_script(script, file)) return kBad;
        else in = &file;
    }
    zhost::Host host;
    std::string cls; // box and legacy make boxes of it
    if (!choose_module(app, argv[0], module) || !load(host, module, cls)) return kBad;

    sim::Printer printer(std::cout, std::cerr);
    printer.trace = trace;
    std::cout << "zelvo-sim: " << sim::printable(source) << " on " << sim::printable(module) << '\n';
    int rc = 0;
    sim::Tally tally;
    {
        sim::Options options;
        options.out_dir = out_dir;
        options.class_name = cls;
        if (!script.empty() && script != "-" && !patch_file)
            options.in_dir = sim::path_text(sim::file_path(script).parent_path());
#if defined(ZELVO_SIM_EXAMPLES_DIR)
        if (script.empty())
            options.in_dir = ZELVO_SIM_EXAMPLES_DIR; // the built-in demo opens the patches beside its script
#endif
        sim::Runner runner(host, printer, options);
        try {
            runner.run(in);
            if (prompt) sim::run_prompt(runner, std::cout, std::cerr);
        } catch (const sim::ScriptError &e) {
            std::cout.flush();
            if (patch_file) std::cerr << "zelvo-sim: " << sim::printable(e.what()) << '\n';
            else
                std::cerr << "zelvo-sim: " << sim::printable(source) << ':' << e.line << ": "
                          << sim::printable(e.what()) << '\n';
            rc = kBad;
        }
        tally = runner.tally();
    }
    // Every violation, those the free routines raised as the boxes went included.
    tally.violations = host.clear_patch()->violations.size();
    printer.summary(tally);
    if (rc == 0 && (tally.failed > 0 || tally.violations > 0 || tally.stops > 0)) rc = kFailed;
    return rc;
}

int run_describe(int argc, char **argv) {
    CLI::App app{"zelvo-sim describe: the class's reference in Markdown, from the host's registry."};
    common_options(app);
    std::string module, cls = "dorvex2", check;
    app.add_option("class", cls, "the class (default dorvex2)");
    app.add_option("--module", module, "the module to load (default: the dorvex2 built with this program)");
    app.add_option("--check", check, "compare with this file instead of printing; exit 1 when they differ");
    try {
        app.parse(argc - 1, argv + 1);
    } catch (const CLI::ParseError &e) {
        return sim::parse_failed(app, e, "zelvo-sim");
    }
    zhost::Host host;
    if (!choose_module(app, argv[0], module) || !load(host, module, cls)) return kBad;
    const std::string text = sim::describe_class(*host.find_class(cls));
    if (check.empty()) {
        std::cout << text;
        return 0;
    }
    // A byte more than the reference shows that the file is longer.
    std::string file;
    if (!read_text(check, file, text.size() + 1)) {
        std::cerr << "zelvo-sim: cannot read " << sim::printable(check) << '\n';
        return kBad;
    }
    if (file == text) return 0;
    // Name the first line that differs, so the drift is easy to find.
    std::istringstream a(file), b(text);
    std::string la, lb;
    int n = 0;
    while (true) {
        ++n;
        const bool ga = static_cast<bool>(std::getline(a, la)), gb = static_cast<bool>(std::getline(b, lb));
        if (!ga || !gb || la != lb) {
            // A line as a message shows it: escaped, and cut when long.
            auto shown = [](bool got, const std::string &line) {
                if (!got) return std::string("(end)");
                return sim::printable(line.substr(0, 300)) + (line.size() > 300 ? "..." : "");
            };
            std::cerr << "zelvo-sim: " << sim::printable(check) << " differs from the class at line " << n
                      << "\n  file:  " << shown(ga, la) << "\n  class: " << shown(gb, lb)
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

// The window is a program of its own, found beside this one by path (never
// through PATH), so that zelvo-sim needs no GTK. It gets the default module
// unless one is given.
int run_view(int argc, char **argv) {
#if defined(_WIN32)
    (void)argc;
    (void)argv;
    std::cerr << "zelvo-sim: the window is not built for Windows\n";
    return kBad;
#else
    const fs::path program = executable_path(argv[0]).parent_path() / "zelvo-sim-view";
    std::error_code ec;
    if (!fs::is_regular_file(program, ec)) {
        std::cerr << "zelvo-sim: the window is not built here (no " << sim::printable(program.string())
                  << "); make view builds it\n";
        return kBad;
    }
    std::vector<std::string> args{program.string()};
    bool module_given = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        module_given = module_given || a == "--module" || a.rfind("--module=", 0) == 0;
        args.push_back(a);
    }
    if (!module_given) args.insert(args.begin() + 1, {"--module", default_module(argv[0])});
    std::vector<char *> raw;
    for (std::string &a : args) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(program.c_str(), raw.data());
    std::cerr << "zelvo-sim: cannot run " << sim::printable(program.string()) << ": " << std::strerror(errno) << '\n';
    return kBad;
#endif
}

#if defined(_WIN32)
// The command line as UTF-8, like every path zelvo-sim holds: the narrow
// argv that Windows gives is in the ANSI code page, which lacks most names.
std::vector<std::string> utf8_arguments() {
    int n = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &n);
    std::vector<std::string> args;
    for (int i = 0; wide && i < n; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string a(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
        if (size > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, a.data(), size, nullptr, nullptr);
        args.push_back(std::move(a));
    }
    LocalFree(wide);
    return args;
}
#endif

} // namespace

int main(int argc, char **argv) try {
#if defined(_WIN32)
    std::vector<std::string> args = utf8_arguments();
    std::vector<char *> pointers;
    for (std::string &a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    if (!args.empty()) {
        argc = static_cast<int>(args.size());
        argv = pointers.data();
    }
#endif
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "view") return run_view(argc, argv);
    if (first == "validate") return run_validate(argc, argv);
    if (first == "describe") return run_describe(argc, argv);
    return run_script(argc, argv);
} catch (const std::bad_alloc &) {
    std::cerr << "zelvo-sim: out of memory\n";
    return kBad;
}
