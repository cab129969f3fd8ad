// session.h: a patch being shown, and the one way of acting on it.
//
// Everything a person does in the window becomes a line of the zelvo-sim
// script language, played by the same Runner that plays scripts: so the
// console shows each event exactly as zelvo-sim prints it, and a session
// can be read back (or replayed) as a script.
#ifndef ZELVO_VIEW_SESSION_H
#define ZELVO_VIEW_SESSION_H

#include "printer.h"
#include "runner.h"
#include "scene.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace sim {
class Runner;
}

namespace zview {

class Session {
public:
    // Plays on the classes the module registered (host::start), with the
    // Runner's options: where pictures go, where open finds patches.
    Session(std::ostream &out, std::ostream &err, sim::Options options);
    ~Session();

    // Plays a whole script; throws sim::ScriptError at a line that cannot run.
    void play(std::streambuf *script);
    void play(const std::string &text);
    // Plays one line built by the window. A line that cannot run is reported
    // on the error stream and changes nothing else; false then.
    bool run(const std::string &line);

    // The session as a script: every line that ran, from the script the
    // window opened with on, is printed to the console as it runs, and
    // written to the session file when there is one; a saved session
    // replays to the same patch and sinks. The listener hears each line
    // that ran, and each refusal (refused true, the line and why).
    bool log_to(const std::string &path);
    void log_script(const std::string &text); // the lines the window opened with
    const std::string &opened_script() const { return opened_; }
    std::function<void(const std::string &line, bool refused, const std::string &why)> listener;
    // Why the last line that was refused was refused.
    const std::string &last_refusal() const { return last_refusal_; }

    // The patch written to a patch file at path, as `save` writes it: every
    // box where the window shows it. Played as `save NAME.zpatch`, so that a
    // replayed session writes the same file into its --out folder. "" when
    // saved, else why not.
    std::string save_file(const std::string &path);
    // Every box goes, then the file opens as `open` opens it.
    bool open_file(const std::string &path);
    // The box classes the module registered, for new boxes.
    std::vector<std::string> classes() const;

    Scene &scene() { return scene_; }

    // A word of a script line: quoted unless it is a plain symbol.
    static std::string word(const std::string &text);
    static std::string number(double v);
    // The line that sends a typed message to an inlet of a box ("" for no
    // message at all). A message that is no good, such as a number out of
    // range, is passed on for the Runner to refuse.
    static std::string message_line(const std::string &box, int64_t inlet, const std::string &message);

private:
    void sync();
    static bool delivers_only(const std::string &line); // an event to a box, and nothing else

    std::ostream &out_, &err_;
    std::ofstream log_;
    std::string last_refusal_;
    std::string opened_;
    sim::Printer printer_;
    std::unique_ptr<sim::Runner> runner_;
    Scene scene_;
};

} // namespace zview

#endif
