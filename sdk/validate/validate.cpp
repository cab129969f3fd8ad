// validate.cpp: zelvo-sim validate, the command line and the runner that
// gives each check a child process of its own.

#include "validate.h"

#include "check.h"
#include "process.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace zvalidate {

// ===========================================================================
// Shared by the checks

std::string str(int64_t v) { return std::to_string(v); }

void Ctx::add(const std::vector<std::string> &problems, const std::string &context) {
    for (auto &p : problems) failures.push_back(context.empty() ? p : context + ": " + p);
}

bool Ctx::start() {
    const zhost::Status r = zcheck::fresh_host(module);
    if (!expect(r.ok(), r.reason)) return false;
    base = zcheck::host().memory_total();
    return true;
}

bool Ctx::memory_back(const std::string &when) {
    const auto now = zcheck::host().memory_total();
    return expect(now.blocks == base.blocks && now.bytes == base.bytes, when + ": " + str(now.blocks - base.blocks) +
                                                                            " blocks (" + str(now.bytes - base.bytes) +
                                                                            " bytes) still taken");
}

namespace {
std::vector<Check> g_checks;     // every check of this program, set by zelvo_validate_main
std::vector<Profile> g_profiles; // the profiles it was handed
} // namespace

const std::vector<Check> &all_checks() { return g_checks; }

namespace {

const char *const kProgram = "zelvo-sim validate";
// On dorvex2 a check takes 10 to 180 ms natively, up to 0.64 s under ASan
// and 0.4 s under Wine (most of it starting the child): ten seconds leave
// room for a busy machine, and a module that spins is still stopped soon.
const double kDefaultTimeout = 10;

// ===========================================================================
// Options

struct Options {
    uint64_t seed = 1;
    double timeout = kDefaultTimeout;
    std::vector<std::string> only;
    std::string json;
    bool list = false, help = false;
    std::string module;
    // Inside a child: the check to run, or the probe, where the verdict
    // goes, and the routines that hung in earlier checks (not called again).
    std::string child, result;
    bool probe = false;
    std::vector<std::string> stop_before;
};

int refuse(const std::string &message) {
    std::fprintf(stderr, "zelvo-sim: validate: %s\n", zhost::printable(message).c_str());
    std::fprintf(stderr,
                 "usage: %s [--seed N] [--only NAME[,NAME...]] [--timeout SECONDS] [--json FILE] MODULE\n"
                 "       %s --list | --help\n",
                 kProgram, kProgram);
    return 2;
}

// A seed is a decimal whole number from 0 to 2^64 - 1; anything else (a
// sign, a fraction, more digits) is refused, never wrapped or saturated.
bool parse_seed(const std::string &text, uint64_t *out) {
    if (text.empty() || text.size() > 20) return false;
    uint64_t v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        const uint64_t digit = uint64_t(ch - '0');
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *out = v;
    return true;
}

bool parse_timeout(const std::string &text, double *out) {
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || errno || !(v > 0) || v > 86400) return false;
    *out = v;
    return true;
}

const Check *find_check(const std::string &name) {
    for (auto &c : all_checks())
        if (name == c.name) return &c;
    return nullptr;
}

std::vector<std::string> split_names(const std::string &text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string name;
    while (std::getline(in, name, ','))
        if (!name.empty()) out.push_back(name);
    return out;
}

// 0 when parsed; else the exit status.
int parse(int argc, char **argv, Options &o) {
    int i = 1;
    if (i < argc && std::strcmp(argv[i], "validate") == 0) ++i;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string *out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--list") {
            o.list = true;
        } else if (a == "--seed") {
            if (!value(&v)) return refuse("--seed needs a number");
            if (!parse_seed(v, &o.seed))
                return refuse("--seed must be a whole number from 0 to 18446744073709551615, not \"" + v + "\"");
        } else if (a == "--timeout") {
            if (!value(&v) || !parse_timeout(v, &o.timeout))
                return refuse("--timeout must be a number of seconds above 0, at most 86400");
        } else if (a == "--only") {
            if (!value(&v)) return refuse("--only needs the name of a check (see --list)");
            for (auto &name : split_names(v)) {
                if (!find_check(name)) return refuse("no check named \"" + name + "\" (see --list)");
                o.only.push_back(name);
            }
        } else if (a == "--json") {
            if (!value(&v) || v.empty()) return refuse("--json needs a file name");
            o.json = v;
        } else if (a == "--child") {
            if (!value(&o.child) || !find_check(o.child)) return refuse("--child needs the name of a check");
        } else if (a == "--probe") {
            o.probe = true;
        } else if (a == "--result") {
            if (!value(&o.result)) return refuse("--result needs a file name");
        } else if (a == "--stop-before") {
            if (!value(&v) || v.empty()) return refuse("--stop-before needs the name of a routine");
            o.stop_before.push_back(v);
        } else if (a == "--") {
            if (i + 1 < argc && o.module.empty()) o.module = zhost::module_file_path(argv[++i]);
            if (i + 1 < argc) return refuse("one module only");
        } else if (!a.empty() && a[0] == '-') {
            return refuse("unknown option \"" + a + "\"");
        } else if (o.module.empty()) {
            o.module = zhost::module_file_path(a);
        } else {
            return refuse("one module only, not also \"" + a + "\"");
        }
    }
    return 0;
}

// One check as a line of --help and --list: its name, then its summary
// wrapped under itself.
void print_check(const Check &c, const char *prefix) {
    const size_t indent = 31, width = 100;
    std::string line = "  " + std::string(c.name);
    line.resize(std::max(line.size() + 1, indent), ' ');
    std::stringstream words(std::string(prefix) + c.summary);
    std::string word;
    size_t used = 0; // words on this line
    while (words >> word) {
        if (used && line.size() + 1 + word.size() > width) {
            std::printf("%s\n", line.c_str());
            line.assign(indent, ' ');
            used = 0;
        }
        line += (used ? " " : "") + word;
        ++used;
    }
    std::printf("%s\n", line.c_str());
}

void print_help() {
    std::printf("usage: %s [OPTIONS] MODULE\n"
                "\n"
                "Runs named checks on a module (a .so natively, a .qlb64 or .dll under Windows). Each check\n"
                "runs alone in a child process (this program, started by its own path) with a fresh host, so\n"
                "that a crash or a hang in one is reported and the others still run. Every verdict is\n"
                "passed, failed (with the values that broke it), skipped (the check does not apply) or\n"
                "crashed (the child died, or was stopped after the timeout: hung). A hung check names the\n"
                "routine of the module it hung in, and the later checks that would call that routine again\n"
                "are skipped. Verdicts travel through a result file, never the child's output, which the\n"
                "module can write to.\n"
                "\n"
                "Options:\n"
                "  --seed N          the seed of every random choice, 0 to 18446744073709551615 (default 1);\n"
                "                    each check draws from its own stream of it, so a failure replays alone\n"
                "  --only A,B        run only these checks (the option may be repeated)\n"
                "  --timeout S       seconds a check, or loading the module, may take before it counts as\n"
                "                    hung (default %g; the checks take well under a second each)\n"
                "  --json FILE       also write the verdicts as JSON to FILE\n"
                "  --list            list the checks and exit\n"
                "  --help            show this and exit\n"
                "  --child NAME, --probe, --result FILE, --stop-before ROUTINE\n"
                "                    used by the validator itself to run one check, or to load the module,\n"
                "                    in a child process\n"
                "\n"
                "Checks for any module, driven by what its classes register:\n",
                kProgram, kDefaultTimeout);
    for (auto &c : all_checks())
        if (!*c.profile) print_check(c, "");
    for (const Profile &p : g_profiles) {
        const std::string cls = zhost::printable(p.cls);
        std::printf("\nThe %s profile, run when the module defines the class \"%s\" (else skipped):\n", cls.c_str(),
                    cls.c_str());
        for (auto &c : p.checks) print_check(c, "");
    }
    std::printf("\n"
                "Every failure is printed with its seed and the command that replays it alone. Exit status:\n"
                "0 when every check passed or was skipped, 1 when one failed or crashed, 2 when the command\n"
                "line is wrong or MODULE is not a module that loads (loading it crashed or hung included).\n");
}

// ===========================================================================
// Inside a child

// Writes the lines, then "end", so that a result cut short by a crash is
// never taken for a verdict.
void write_result(const std::string &path, const std::vector<std::string> &lines) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (auto &l : lines) {
        std::string one = l;
        for (char &ch : one)
            if (ch == '\n' || ch == '\r') ch = ' ';
        out << one << '\n';
    }
    out << "end\n";
}

#if defined(_WIN32)
// A crash ends the child at once with the exception's code, without the
// system's error dialog or debugger.
LONG WINAPI end_on_exception(EXCEPTION_POINTERS *info) {
    TerminateProcess(GetCurrentProcess(), info->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}
#endif

// Where this child's verdict goes, for the watchdog and the stop.
std::string g_result;

// The check overran its time: the verdict names the routine it is in.
void end_as_hung() {
    write_result(g_result, {"hung", "routine " + zhost::routine_running()});
    std::_Exit(0);
}

// The check was about to call a routine that hung before.
void end_as_stopped(const std::string &routine) {
    write_result(g_result, {"stopped", "routine " + routine});
    std::_Exit(0);
}

int run_in_child(const Options &o) {
#if defined(_WIN32)
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(end_on_exception);
#endif
    g_result = o.result;
    call_after(o.timeout, end_as_hung);
    zhost::stop_before(o.stop_before, end_as_stopped);
    std::vector<std::string> lines;
    if (o.probe) {
        const zhost::Status r = zcheck::fresh_host(o.module);
        if (r.ok()) {
            lines.push_back("loaded");
            for (auto &name : zcheck::host().class_names("box")) lines.push_back("class " + name);
        } else {
            lines.push_back("refused " + r.reason);
        }
        zcheck::end_host();
        write_result(o.result, lines);
        return 0;
    }
    const Check &check = *find_check(o.child);
    Ctx c;
    c.module = o.module;
    c.rng = zcheck::SeededSource(o.seed ^ zcheck::hash_text(check.name));
    check.run(c);
    // What the check left, the host frees: the free routines' faults and
    // the memory they keep come back here.
    const zhost::Status ended = zcheck::end_host();
    c.expect(ended.ok(), "freeing what the check left: " + ended.reason);
    if (!c.failures.empty()) {
        lines.push_back("failed");
        for (auto &f : c.failures) lines.push_back("problem " + f);
    } else if (!c.skipped.empty()) {
        lines.push_back("skipped");
        lines.push_back("problem " + c.skipped);
    } else {
        lines.push_back("passed");
    }
    write_result(o.result, lines);
    return 0;
}

// ===========================================================================
// The parent

struct Verdict {
    std::string check;
    std::string verdict; // passed, failed, skipped, crashed
    bool hung = false;
    std::vector<std::string> lines; // problems, the skip's reason, or how it crashed
    double seconds = 0;
};

// The lines of a complete result file (the last one "end" dropped); false
// when it is missing or cut short.
bool read_result(const std::string &path, std::vector<std::string> *lines) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    lines->clear();
    while (std::getline(in, line)) lines->push_back(line);
    if (lines->empty() || lines->back() != "end") return false;
    lines->pop_back();
    return true;
}

// What the child printed before it died: a sanitizer's report from its
// error line on (with its summary), else the last lines.
std::vector<std::string> tail_of(const std::string &path, size_t count) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> all;
    std::string line;
    while (std::getline(in, line)) all.push_back(line);
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].find("ERROR: ") == std::string::npos && all[i].find("runtime error: ") == std::string::npos)
            continue;
        std::vector<std::string> out(all.begin() + int64_t(i), all.begin() + int64_t(std::min(all.size(), i + count)));
        for (size_t j = i + count; j < all.size(); ++j)
            if (all[j].rfind("SUMMARY: ", 0) == 0) out.push_back(all[j]);
        return out;
    }
    if (all.size() > count) all.erase(all.begin(), all.end() - int64_t(count));
    return all;
}

// When the parent stops a child from outside. The child's own watchdog
// ends it at the timeout and names the routine it hung in; this is for a
// child that cannot (one stuck in the system, or slow to start, as under
// Wine).
double hard_limit(double timeout) { return timeout * 1.5 + 5; }

// The routine named in a "hung" or "stopped" result ("" for none).
std::string routine_of(const std::vector<std::string> &lines) {
    for (auto &l : lines)
        if (l.rfind("routine ", 0) == 0) return l.substr(8);
    return "";
}

struct Runner {
    std::string self, folder;
    Options o;
    int serial = 0;
    // The routines that hung, each with the check it hung in: no later
    // check calls them again.
    std::vector<std::pair<std::string, std::string>> hung;

    Outcome run(std::vector<std::string> args, std::vector<std::string> *lines, std::string *log, bool *complete) {
        const std::string base = folder + "/" + std::to_string(++serial);
        const std::string result = base + ".result";
        *log = base + ".log";
        args.insert(args.begin(), {self, "validate", "--result", result, "--seed", std::to_string(o.seed), "--timeout",
                                   zcheck::show(o.timeout)});
        for (auto &h : hung) {
            args.push_back("--stop-before");
            args.push_back(h.first);
        }
        args.push_back("--");
        args.push_back(o.module);
        const Outcome out = run_child(self, args, *log, hard_limit(o.timeout));
        *complete = out.kind == Outcome::Kind::Exited && out.exit_code == 0 && read_result(result, lines);
        return out;
    }

    Verdict check(const Check &c) {
        Verdict v;
        v.check = c.name;
        std::vector<std::string> lines;
        std::string log;
        bool complete = false;
        const Outcome out = run({"--child", c.name}, &lines, &log, &complete);
        v.seconds = out.seconds;
        if (complete && !lines.empty() && lines[0] == "stopped") {
            const std::string routine = routine_of(lines);
            std::string where;
            for (auto &h : hung)
                if (h.first == routine) where = h.second;
            v.verdict = "skipped";
            v.lines.push_back("it would call " + routine + " again, which hung in check \"" + where + "\"");
            return v;
        }
        if (complete && !lines.empty() && lines[0] == "hung") {
            const std::string routine = routine_of(lines);
            v.verdict = "crashed";
            v.hung = true;
            if (routine.empty()) {
                v.lines.push_back("hung: no verdict after " + zcheck::show(o.timeout) +
                                  " s, stopped while the host itself ran (no routine of the module was under way)");
            } else {
                v.lines.push_back("hung in " + routine + ": no verdict after " + zcheck::show(o.timeout) +
                                  " s, stopped; the checks that would call it again are skipped");
                hung.emplace_back(routine, c.name);
            }
            return v;
        }
        if (complete && !lines.empty()) {
            v.verdict = lines[0];
            for (size_t i = 1; i < lines.size(); ++i)
                if (lines[i].rfind("problem ", 0) == 0) v.lines.push_back(lines[i].substr(8));
            return v;
        }
        v.verdict = "crashed";
        switch (out.kind) {
        case Outcome::Kind::TimedOut:
            v.hung = true;
            v.lines.push_back("hung: no verdict after " + zcheck::show(hard_limit(o.timeout)) +
                              " s, and the check could not say where: stopped");
            break;
        case Outcome::Kind::Died: v.lines.push_back("died of " + out.how); break;
        case Outcome::Kind::Exited:
            v.lines.push_back("exited with status " + std::to_string(out.exit_code) + " and no verdict");
            break;
        case Outcome::Kind::NotStarted: v.lines.push_back(out.how); break;
        }
        for (auto &l : tail_of(log, 12)) v.lines.push_back("| " + l);
        return v;
    }

    // Why the module cannot be validated: it does not load, or loading it
    // crashed or hung; "" when it loaded (its classes in *classes).
    std::string probe(std::vector<std::string> *classes) {
        std::vector<std::string> lines;
        std::string log;
        bool complete = false;
        const Outcome out = run({"--probe"}, &lines, &log, &complete);
        if (complete && !lines.empty() && lines[0].rfind("refused ", 0) == 0) return lines[0].substr(8);
        if (complete && !lines.empty() && lines[0] == "hung") {
            const std::string routine = routine_of(lines);
            return (routine.empty() ? std::string("loading it") : "its " + routine) + " did not return within " +
                   zcheck::show(o.timeout) + " s (--timeout)";
        }
        if (complete && !lines.empty() && lines[0] == "loaded") {
            for (auto &l : lines)
                if (l.rfind("class ", 0) == 0) classes->push_back(l.substr(6));
            return "";
        }
        std::string why;
        switch (out.kind) {
        case Outcome::Kind::TimedOut:
            why = "loading it did not end within " + zcheck::show(hard_limit(o.timeout)) + " s";
            break;
        case Outcome::Kind::Died: why = "loading it crashed: died of " + out.how; break;
        case Outcome::Kind::Exited:
            why = "loading it crashed: the process ended with status " + std::to_string(out.exit_code);
            break;
        case Outcome::Kind::NotStarted: why = out.how; break;
        }
        const auto tail = tail_of(log, 4);
        for (auto &l : tail) why += "\n  | " + l;
        return why;
    }
};

// Single quotes for a POSIX shell, where the text needs any.
std::string shell_word(const std::string &s) {
    const bool plain = !s.empty() && s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                         "0123456789_./:-+=,") == std::string::npos;
    if (plain) return s;
    std::string out = "'";
    for (char ch : s) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

std::string json_text(const std::string &s) {
    std::string out = "\"";
    for (unsigned char ch : s) {
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += char(ch);
        } else if (ch < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", ch);
            out += buf;
        } else {
            out += char(ch);
        }
    }
    return out + "\"";
}

struct Totals {
    int passed = 0, failed = 0, skipped = 0, crashed = 0, hung = 0;
    void count(const Verdict &v) {
        if (v.verdict == "passed") ++passed;
        else if (v.verdict == "failed") ++failed;
        else if (v.verdict == "skipped") ++skipped;
        else ++crashed;
        if (v.hung) ++hung;
    }
};

bool write_json(const std::string &path, const Options &o, const std::vector<Verdict> &verdicts, const Totals &t,
                const std::string &replay) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << "{\n  \"module\": " << json_text(o.module) << ",\n  \"seed\": " << o.seed
        << ",\n  \"timeout_seconds\": " << zcheck::show(o.timeout) << ",\n  \"checks\": [";
    for (size_t i = 0; i < verdicts.size(); ++i) {
        const Verdict &v = verdicts[i];
        out << (i ? ",\n" : "\n") << "    {\"name\": " << json_text(v.check)
            << ", \"verdict\": " << json_text(v.verdict) << ", \"hung\": " << (v.hung ? "true" : "false")
            << ", \"seconds\": " << zcheck::show(double(int64_t(v.seconds * 1000)) / 1000) << ", \"details\": [";
        for (size_t j = 0; j < v.lines.size(); ++j) out << (j ? ", " : "") << json_text(v.lines[j]);
        out << "]";
        if (v.verdict == "failed" || v.verdict == "crashed")
            out << ", \"replay\": "
                << json_text(replay + " --only " + v.check + " --seed " + std::to_string(o.seed) + " " +
                             shell_word(o.module));
        out << "}";
    }
    out << "\n  ],\n  \"summary\": {\"passed\": " << t.passed << ", \"failed\": " << t.failed
        << ", \"skipped\": " << t.skipped << ", \"crashed\": " << t.crashed << ", \"hung\": " << t.hung << "}\n}\n";
    return bool(out);
}

int list_checks(const Options &o) {
    std::vector<const Check *> shown;
    for (auto &c : all_checks())
        if (o.only.empty() || std::find(o.only.begin(), o.only.end(), c.name) != o.only.end()) shown.push_back(&c);
    std::printf("%s: %zu checks%s\n", kProgram, shown.size(), o.only.empty() ? "" : " (of --only)");
    size_t any = 0;
    for (auto *c : shown) {
        print_check(*c, *c->profile ? ("[" + zhost::printable(c->profile) + " profile] ").c_str() : "");
        if (!*c->profile) ++any;
    }
    std::printf("summary: %zu checks, %zu for any module", shown.size(), any);
    for (const Profile &p : g_profiles) {
        const size_t in =
            size_t(std::count_if(shown.begin(), shown.end(), [&](const Check *c) { return p.cls == c->profile; }));
        std::printf(", %zu in the %s profile", in, zhost::printable(p.cls).c_str());
    }
    std::printf("\n");
    return 0;
}

int run_parent(const Options &o) {
    Runner r;
    r.o = o;
    r.self = own_executable();
    if (r.self.empty()) return refuse("cannot find the path of this program to start the checks with");
    std::string error;
    r.folder = make_private_folder(&error);
    if (r.folder.empty()) return refuse(error);

    // The module loads in a child first: a file that is no module, or one
    // whose loading crashes or never ends, gets one message, not a verdict
    // per check.
    std::vector<std::string> classes;
    if (const std::string why = r.probe(&classes); !why.empty()) {
        remove_folder(r.folder);
        // The first line is the reason; the rest, what the child printed.
        std::stringstream lines(why);
        std::string line;
        std::getline(lines, line);
        std::fprintf(stderr, "zelvo-sim: validate: %s is not a module that loads: %s\n",
                     zhost::printable(o.module).c_str(), zhost::printable(line).c_str());
        while (std::getline(lines, line)) std::fprintf(stderr, "%s\n", zhost::printable(line).c_str());
        return 2;
    }

    std::vector<const Check *> selected;
    for (auto &c : all_checks())
        if (o.only.empty() || std::find(o.only.begin(), o.only.end(), c.name) != o.only.end()) selected.push_back(&c);
    std::string class_list;
    for (auto &k : classes) class_list += (class_list.empty() ? "" : ", ") + zhost::printable(zhost::escaped_quoted(k));
    std::printf("%s: %s, seed %llu, %zu checks, %s s each at most; classes: %s\n", kProgram,
                zhost::printable(o.module).c_str(), static_cast<unsigned long long>(o.seed), selected.size(),
                zcheck::show(o.timeout).c_str(), class_list.empty() ? "none" : class_list.c_str());
    std::fflush(stdout);

    const std::string replay = shell_word(r.self) + " validate";
    std::vector<Verdict> verdicts;
    Totals totals;
    for (const Check *c : selected) {
        Verdict v = r.check(*c);
        totals.count(v);
        const bool bad = v.verdict == "failed" || v.verdict == "crashed";
        std::printf("%-8s %-30s %6.2f s%s%s\n",
                    bad ? (v.verdict == "failed" ? "FAILED" : "CRASHED") : v.verdict.c_str(), c->name, v.seconds,
                    v.hung ? "  (hung)" : "",
                    v.verdict == "skipped" && !v.lines.empty() ? ("  " + zhost::printable(v.lines[0])).c_str() : "");
        if (bad) {
            size_t shown = 0;
            for (auto &l : v.lines) {
                if (++shown > 25) {
                    std::printf("         ... and %zu more\n", v.lines.size() - 25);
                    break;
                }
                std::printf("         %s\n", zhost::printable(l).c_str());
            }
            std::printf("         seed %llu; replay: %s --only %s --seed %llu %s\n",
                        static_cast<unsigned long long>(o.seed), replay.c_str(), c->name,
                        static_cast<unsigned long long>(o.seed), zhost::printable(shell_word(o.module)).c_str());
        }
        std::fflush(stdout);
        verdicts.push_back(std::move(v));
    }
    remove_folder(r.folder);
    std::printf("summary: %d passed, %d failed, %d skipped, %d crashed (%d hung) of %zu checks\n", totals.passed,
                totals.failed, totals.skipped, totals.crashed, totals.hung, selected.size());
    if (!o.json.empty() && !write_json(o.json, o, verdicts, totals, replay)) {
        std::fprintf(stderr, "zelvo-sim: validate: cannot write %s\n", zhost::printable(o.json).c_str());
        return 2;
    }
    return totals.failed || totals.crashed ? 1 : 0;
}

} // namespace

} // namespace zvalidate

int zelvo_validate_main(int argc, char **argv, const std::vector<zvalidate::Profile> &profiles) {
    using namespace zvalidate;
    g_profiles = profiles;
    g_checks = checks_for_any_module();
    for (const Profile &p : profiles) g_checks.insert(g_checks.end(), p.checks.begin(), p.checks.end());
    Options o;
    if (const int status = parse(argc, argv, o)) return status;
    if (o.help) {
        print_help();
        return 0;
    }
    if (o.list) return list_checks(o);
    if (o.module.empty()) return refuse("which module? Give its path");
    if (!o.child.empty() || o.probe) {
        if (o.result.empty()) return refuse("--child and --probe need --result");
        return run_in_child(o);
    }
    return run_parent(o);
}
