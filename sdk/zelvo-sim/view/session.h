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
#include <memory>
#include <ostream>
#include <string>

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

    std::ostream &err_;
    sim::Printer printer_;
    std::unique_ptr<sim::Runner> runner_;
    Scene scene_;
};

} // namespace zview

#endif
