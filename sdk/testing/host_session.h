// host_session.h: one fresh Host with modules loaded by path, and the check
// that ends every run on it, for the test suites and the benchmarks alike.
//
// A session makes the host that host() names while it lives, loads modules
// as Zelvo would, and ends by asking what the modules broke: the contract
// violations left unread, and what clearing the patch reported (clearing
// runs every free routine and checks every guard byte). It asserts nothing
// itself: the GoogleTest fixture (host_fixture.h) turns a bad ending into
// a failed test, a benchmark into a run that reports no figure.
#ifndef ZHOST_TESTING_HOST_SESSION_H
#define ZHOST_TESTING_HOST_SESSION_H

#include "zelvo_host.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace ztest {

// The host of the session that runs, for the code a session drives.
inline zhost::Host *&current_host() {
    static zhost::Host *h = nullptr;
    return h;
}
inline zhost::Host &host() { return *current_host(); }

// One line per entry, indented, for failure messages.
inline std::string lines(const std::vector<std::string> &v) {
    std::string s;
    for (const std::string &l : v) s += "  " + l + "\n";
    return s;
}

// True when some line of v contains every one of parts.
inline bool has_line(const std::vector<std::string> &v, std::initializer_list<std::string> parts) {
    for (const std::string &l : v) {
        bool all = true;
        for (const std::string &p : parts) all = all && l.find(p) != std::string::npos;
        if (all) return true;
    }
    return false;
}

// The violations so far, which are then forgotten.
inline std::vector<std::string> take_violations() {
    std::vector<std::string> v = host().violations();
    host().violations_clear();
    return v;
}

// How a session ended: clean when nothing is left in either.
struct SessionEnd {
    std::vector<std::string> violations;    // left unread when it ended
    zhost::Result<zhost::Teardown> cleared; // what clearing the patch returned
    bool clean() const { return violations.empty() && cleared; }
    // What went wrong, for a message; "" when clean.
    std::string fault() const {
        std::string s;
        if (!violations.empty()) s += "contract violations:\n" + lines(violations);
        if (!cleared) s += "teardown: " + cleared.status.reason;
        return s;
    }
};

class HostSession {
public:
    // One host at a time: it becomes the current host until the session goes.
    HostSession() : host_(std::make_unique<zhost::Host>()) { current_host() = host_.get(); }
    ~HostSession() { current_host() = nullptr; }
    HostSession(const HostSession &) = delete;
    HostSession &operator=(const HostSession &) = delete;

    zhost::Host &host() { return *host_; }

    // The end of a run: what is left unread, then the patch cleared.
    SessionEnd end() {
        SessionEnd e;
        e.violations = host_->violations();
        host_->violations_clear();
        e.cleared = host_->clear_patch();
        return e;
    }

private:
    std::unique_ptr<zhost::Host> host_;
};

} // namespace ztest

#endif // ZHOST_TESTING_HOST_SESSION_H
