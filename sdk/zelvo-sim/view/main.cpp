// zelvo-sim-view: the live window of zelvo-sim, run as `zelvo-sim view`.
//
//   zelvo-sim view [--module PATH] [--zoom Z] [--out DIR] [--session FILE] [--run] [--report-layout]
//                  [--new | SCRIPT | PATCH.zpatch]
//
// Plays the script (the built-in demo when none is given, nothing with
// --new) as zelvo-sim would, printing every event, then shows the patch in
// a window in which every click, key and edit is played and printed the
// same way, each as the script line that does it. --session writes those
// lines, from the script's own on, to a file that replays the session. A
// program of its own, so that zelvo-sim itself never needs GTK.
//
// Exit status: 0 when the window was closed, 2 when there is no display or
// the script, the options or the module are bad, 128 + N when signal N
// (Ctrl-C, a kill) stopped it.
#include "command_line.h"
#include "demo_script.h"
#include "host_adapter.h"
#include "patch.h"
#include "printer.h"
#include "script.h"
#include "session.h"
#include "window.h"

#include <CLI/CLI.hpp>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

using sim::kBad;

// Where the script's render lines write when no --out is given: a fresh
// folder of this run's own, removed at the end.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "zelvo-sim-view.XXXXXX").string();
        if (mkdtemp(templ.data())) path = templ;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

} // namespace

int main(int argc, char **argv) {
    // It speaks as zelvo-sim view, which runs it and hands it the module.
    CLI::App app{"zelvo-sim view: plays a patch script, then shows the patch in a window to click and inspect.",
                 "zelvo-sim view"};
    std::string module, out_dir, script;
    double zoom = 2;
    bool report_layout = false, fresh = false, run_mode = false;
    std::string session_file;
    app.add_option("--module", module,
                   "the module file to load (default: the one module beside zelvo-sim, or where the install puts "
                   "modules)");
    app.add_option("--zoom", zoom, "pixels per patch unit at the start (1 to 8)")->check(CLI::Range(1.0, 8.0));
    app.add_option("--out", out_dir, "directory for the pictures that render lines write");
    app.add_flag("--report-layout", report_layout,
                 "print where the canvas, the boxes and the inspector's editors lie on the screen");
    app.add_option("--session", session_file, "write the session, as a script that replays it, to this file");
    app.add_flag("--run", run_mode, "start in run mode, where the mouse plays the boxes (else edit mode)");
    app.add_flag("--new", fresh, "start with an empty patch instead of the demo");
    app.add_option("script", script, "the patch script or .zpatch file (default: the built-in demo)")
        ->excludes(app.get_option("--new"));
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return sim::parse_failed(app, e, "zelvo-sim view");
    }
    if (module.empty()) {
        std::cerr << "zelvo-sim view: no module to load: run the window as zelvo-sim view, or give --module\n";
        return kBad;
    }
    // Every event line goes out at once, for whoever reads the console.
    std::cout.setf(std::ios::unitbuf);

    if (!gtk_init_check(nullptr, nullptr)) {
        const char *display = std::getenv("DISPLAY");
        std::cerr << "zelvo-sim view: no display to open a window on ("
                  << (display && *display ? "cannot open DISPLAY=" + std::string(display) : "DISPLAY is not set")
                  << ")\n";
        return kBad;
    }

    // A patch file is opened as a script of one line would open it.
    std::istringstream demo(fresh ? "" : sim::kDemoScript), open_patch;
    std::filebuf file;
    std::streambuf *in = demo.rdbuf();
    std::string source = fresh ? "a new patch" : "demo", opened_text = fresh ? "" : sim::kDemoScript;
    sim::Options options;
    options.out_dir = out_dir;
    if (script.empty() && !fresh) options.files = sim::demo_files(); // the built-in demo's patches are inside too
    if (sim::is_patch_file(script)) {
        source = script;
        open_patch.str("open " + zview::Session::word(script) + "\n");
        // The session file may be replayed from another folder.
        opened_text = "open " + zview::Session::word(std::filesystem::absolute(script).string()) + "\n";
        in = open_patch.rdbuf();
    } else if (!script.empty()) {
        source = script;
        options.in_dir = std::filesystem::path(script).parent_path().string();
        std::error_code ec;
        if (std::filesystem::is_directory(script, ec) || !file.open(script, std::ios::in | std::ios::binary)) {
            std::cerr << "zelvo-sim view: cannot read " << sim::printable(script) << '\n';
            return kBad;
        }
        in = &file;
        std::ifstream again(script, std::ios::in | std::ios::binary);
        std::ostringstream text;
        text << again.rdbuf();
        opened_text = text.str();
    }
    if (const std::string error = zview::host::start(module); !error.empty()) {
        std::cerr << "zelvo-sim view: " << error << '\n';
        return kBad;
    }
    ScratchDir scratch;
    int rc = 0;
    {
        if (out_dir.empty()) options.out_dir = scratch.path;
        zview::Session session(std::cout, std::cerr, options);
        if (!session_file.empty() && !session.log_to(session_file)) {
            std::cerr << "zelvo-sim view: cannot write the session to " << sim::printable(session_file) << '\n';
            rc = kBad;
        }
        session.log_script(opened_text);
        if (rc == 0)
            std::cout << "zelvo-sim view: " << sim::printable(source) << " on " << sim::printable(module) << '\n';
        try {
            if (rc == 0) session.play(in);
        } catch (const sim::ScriptError &e) {
            std::cerr << "zelvo-sim view: " << sim::printable(source) << ':' << e.line << ": "
                      << sim::printable(e.what()) << '\n';
            rc = kBad;
        }
        std::error_code ec;
        if (rc == 0 && out_dir.empty() && !scratch.path.empty() && !std::filesystem::is_empty(scratch.path, ec))
            std::cout << "view: the pictures in " << sim::printable(scratch.path)
                      << " go when the window closes; --out DIR keeps them\n";
        if (rc == 0) {
            std::cout << "view: the window is open; Shift is the select flag" << std::endl;
            const std::string file = sim::is_patch_file(script) ? std::filesystem::absolute(script).string() : "";
            rc = zview::run_window(session, {"zelvo-sim view: " + source, zoom, report_layout, file, run_mode});
        }
    }
    zview::host::stop();
    return rc;
}
