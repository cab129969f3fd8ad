// zelvo-sim: the command-line front end of the stand-in host.
//
//   zelvo-sim [--module PATH] [--trace] [--out DIR] [SCRIPT | FILE.zpatch | -]   (--out defaults to ./zelvo-sim-out)
//   (after FILE.zpatch, standard input runs as a script: the prompt at a terminal)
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

#include <algorithm>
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
const char *const kModuleHelp =
    "the module file to load (default: the one module beside this program, or where the install puts modules)";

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

// Where a module is looked for when none is given: beside the program (a
// copied pair, or the build tree), then where the install puts modules
// (ZELVO_SIM_MODULES_DIR, relative to the program's folder).
std::vector<fs::path> module_folders(const char *argv0) {
    const fs::path dir = executable_path(argv0).parent_path();
    std::vector<fs::path> folders{dir};
#if defined(ZELVO_SIM_MODULES_DIR)
    folders.push_back((dir / ZELVO_SIM_MODULES_DIR).lexically_normal());
#endif
    return folders;
}

// The module a run without --module takes: the one module file in the first
// of the folders that holds any. Empty after saying why when there is none,
// or several to choose from.
std::string default_module(const char *argv0) {
#if defined(_WIN32)
    const char *const extension = ".qlb64";
#else
    const char *const extension = ".so";
#endif
    const std::vector<fs::path> folders = module_folders(argv0);
    for (const fs::path &dir : folders) {
        std::error_code ec;
        std::vector<std::string> found;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == extension && it->is_regular_file(ec))
                found.push_back(sim::path_text(it->path()));
        std::sort(found.begin(), found.end());
        if (found.size() == 1) return found.front();
        if (found.size() > 1) {
            std::cerr << "zelvo-sim: which module? " << sim::printable(sim::path_text(dir)) << " holds";
            for (const std::string &f : found) std::cerr << ' ' << sim::printable(fs::path(f).filename().string());
            std::cerr << "; give one with --module PATH\n";
            return "";
        }
    }
    std::cerr << "zelvo-sim: no module given and none found (in";
    for (const fs::path &dir : folders) std::cerr << ' ' << sim::printable(sim::path_text(dir));
    std::cerr << "); give one with --module PATH\n";
    return "";
}

// Loads the module; false after saying why. A module that registers no box
// class has nothing to play.
bool load(zhost::Host &host, const std::string &module) {
    const zhost::Status r = host.load_module(module);
    if (r.code == zhost::Code::load_failed) {
        std::cerr << "zelvo-sim: " << sim::printable(r.reason) << '\n';
        return false;
    }
    // What ext_main broke (a class the host refused) counts in the summary;
    // the first one is said here, where it happened.
    if (r.code == zhost::Code::violation)
        std::cerr << "zelvo-sim: loading " << sim::printable(module)
                  << ": contract violation: " << sim::printable(r.reason) << '\n';
    if (host.class_names("box").empty()) {
        std::cerr << "zelvo-sim: " << sim::printable(module) << " registered no class in the box name space\n";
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

// What --version prints: this program's version, and the version of the
// host's binary interface (zelvo.h) that the modules it loads are built for.
std::string version_text() {
    return std::string("zelvo-sim ") + ZELVO_SIM_VERSION + "\nhost ABI version " + std::to_string(ZELVO_ABI_VERSION) +
           " (zelvo.h)";
}

// The options every subcommand shares: only - and -- start options, also
// on Windows, where a path may start with /.
void common_options(CLI::App &app) { app.allow_windows_style_options(false); }

// Picks the module: the one given, else the default. False after saying why.
bool choose_module(CLI::App &app, const char *argv0, std::string &module) {
    if (app.count("--module") == 0) {
        module = default_module(argv0);
        return !module.empty();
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

// The end of zelvo-sim --help: the script's commands, its limits and the
// exit status.
std::string script_help_footer() {
    return "Script commands, one per line (# starts a comment):\n" + sim::Runner::commands_help() +
           "\nA line holds at most " + std::to_string(sim::kMaxLineBytes) + " bytes. The first " +
           std::to_string(sim::kCheckedWholeBytes >> 20) +
           " MiB of a script are checked before its first line runs.\n"
           "Exit status: 0 when every expect line held, 1 when one did not or a contract was broken,\n"
           "2 when the command line, the module or a line of the script is bad.";
}

// Runs the script from `in`, then the prompt or, after a patch, standard
// input. A bad line is reported against `source` and gives kBad; 0 else.
int play(sim::Runner &runner, std::streambuf *in, bool prompt, bool patch_file, std::string &source) {
    bool opening_patch = patch_file; // its errors name the file, not a line
    try {
        runner.run(in);
        opening_patch = false;
        if (prompt) {
            sim::run_prompt(runner, std::cout, std::cerr);
        } else if (patch_file) {
            // Standard input that is no terminal runs as a script on the
            // patch: printf 'save again.zpatch\n' | zelvo-sim my.zpatch.
            // The null device or a closed input is an empty script.
            source = "-";
            runner.run(std::cin.rdbuf());
        }
    } catch (const sim::ScriptError &e) {
        std::cout.flush();
        if (opening_patch) std::cerr << "zelvo-sim: " << sim::printable(e.what()) << '\n';
        else
            std::cerr << "zelvo-sim: " << sim::printable(source) << ':' << e.line << ": " << sim::printable(e.what())
                      << '\n';
        return kBad;
    }
    return 0;
}

int run_script(int argc, char **argv) {
    CLI::App app{"zelvo-sim: plays a patch script on the boxes of a module in the stand-in Zelvo host.\n"
                 "With no script it plays the built-in demo.\n"
                 "Subcommands, each with its own --help:\n"
                 "  zelvo-sim view [SCRIPT | PATCH.zpatch]   the patch in a window, to click and inspect\n"
                 "  zelvo-sim describe [CLASS]               the class as the module registers it, in Markdown\n"
                 "  zelvo-sim validate MODULE                the validator's named checks on a module",
                 "zelvo-sim"};
    common_options(app);
    std::string module, out_dir = sim::kDefaultOutDir, script;
    bool trace = false;
    app.set_version_flag("--version", version_text(), "print zelvo-sim's version and the host ABI version it speaks");
    app.add_option("--module", module, kModuleHelp);
    app.add_flag("--trace", trace, "show the host calls the module makes under each event");
    app.add_option("--out", out_dir,
                   std::string("the folder render writes its pictures into, made when needed (default: ") +
                       sim::kDefaultOutDir + ", in the current folder)");
    app.add_option("script", script,
                   "the patch script, a patch (FILE.zpatch) to open, or - for standard input; at a terminal, - and a "
                   "patch give an interactive prompt; after a patch, standard input that is no terminal runs as a "
                   "script");
    app.footer(script_help_footer());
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
    if (!choose_module(app, argv[0], module) || !load(host, module)) return kBad;

    sim::Printer printer(std::cout, std::cerr);
    printer.trace = trace;
    printer.flush_each_line = sim::stdout_is_watched();
    std::cout << "zelvo-sim: " << sim::printable(source) << " on " << sim::printable(module) << '\n';
    int rc = 0;
    sim::Tally tally;
    {
        sim::Options options;
        options.out_dir = out_dir;
        if (!script.empty() && script != "-" && !patch_file)
            options.in_dir = sim::path_text(sim::file_path(script).parent_path());
        if (script.empty()) options.files = sim::demo_files(); // the built-in demo's patches are inside too
        sim::Runner runner(host, printer, options);
        rc = play(runner, in, prompt, patch_file, source);
        tally = runner.tally();
    }
    // Every violation, those the free routines raised as the boxes went included.
    tally.violations = host.clear_patch()->violations.size();
    printer.summary(tally);
    if (rc == 0 && (tally.failed > 0 || tally.violations > 0 || tally.stops > 0)) rc = kFailed;
    return rc;
}

int run_describe(int argc, char **argv) {
    CLI::App app{"zelvo-sim describe: the class's reference in Markdown, from the host's registry.",
                 "zelvo-sim describe"};
    common_options(app);
    std::string module, cls, check;
    app.add_option("class", cls, "the class (default: the module's one box class)");
    app.add_option("--module", module, kModuleHelp);
    app.add_option("--check", check, "compare with this file instead of printing; exit 1 when they differ");
    try {
        app.parse(argc - 1, argv + 1);
    } catch (const CLI::ParseError &e) {
        return sim::parse_failed(app, e, "zelvo-sim");
    }
    zhost::Host host;
    if (!choose_module(app, argv[0], module) || !load(host, module)) return kBad;
    const std::vector<std::string> classes = host.class_names("box");
    if (cls.empty() && classes.size() == 1) cls = classes.front();
    if (cls.empty() || !host.find_class(cls)) {
        std::cerr << "zelvo-sim: " << (cls.empty() ? "which class? " : "no class \"" + sim::printable(cls) + "\": ")
                  << sim::printable(module) << " registers";
        for (const std::string &c : classes) std::cerr << " \"" << sim::printable(c) << '"';
        std::cerr << " (zelvo-sim describe CLASS)\n";
        return kBad;
    }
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
                      << "\n  file:  " << shown(ga, la) << "\n  class: " << shown(gb, lb) << '\n';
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
// through PATH), so that zelvo-sim needs no GTK; it is installed beside it.
// It gets the default module unless one is given.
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
        std::cerr << "zelvo-sim: this zelvo-sim has no window beside it (no " << sim::printable(program.string())
                  << "): it is built where GTK 3 is installed\n";
        return kBad;
    }
    std::vector<std::string> args{program.string()};
    bool module_given = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        module_given = module_given || a == "--module" || a.rfind("--module=", 0) == 0;
        args.push_back(a);
    }
    if (!module_given) {
        const std::string module = default_module(argv[0]);
        if (module.empty()) return kBad;
        args.insert(args.begin() + 1, {"--module", module});
    }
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
