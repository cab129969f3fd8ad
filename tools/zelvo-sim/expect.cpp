// expect.cpp: the expect lines of a patch script, checked against the host.
#include "runner.h"

namespace sim {

// Each expect line is settled here: cmd_expect picks a handler by the first word after expect, and
// the handler compares the stated words with the runner's record of the last event or with a fresh
// query to the host. Handlers hand their verdict to check, which counts a pass or failure and lets
// the script go on, while a line that cannot be understood throws ScriptError. Arrivals at a sink
// are consumed through its checked cursor, so the order of expect lines matters.
void Runner::check(int line, const std::string &what, bool ok, const std::string &got) {
    if (ok) {
        ++tally_.passed;
        printer_.pass(what);
    } else {
        ++tally_.failed;
        printer_.fail(line, what, got);
    }
}

void Runner::cmd_expect(const Line &l) {
    const std::string &what = l.words[1].text;
    if (what == "sink")
        return expect_sink(l);
    if (what == "quiet")
        return expect_quiet(l);
    if (what == "stopped")
        return expect_stopped(l);
    if (what == "modified" || what == "redraw" || what == "violations") {
        // modified and redraw hold the counts that the latest event() left, while violations is
        // the host's running total.
        const int64_t want = long_at(l, 2, "the count");
        if (l.words.size() != 3)
            throw ScriptError(l.number, "usage: expect " + what + " N");
        const size_t got = what == "modified" ? last_modified_
                           : what == "redraw" ? last_redraws_
                                              : zhost::violations().size();
        // A negative count fails before the cast, which would turn -1 into a huge unsigned number.
        return check(l.number, l.rest(1), want >= 0 && static_cast<size_t>(want) == got,
                     "got " + std::to_string(got));
    }
    if (!boxes_.count(what))
        throw ScriptError(l.number, "expect " + quoted(what) +
                                        ": no box of that name (nor sink, quiet, modified, redraw, violations)");
    expect_box(l);
}

void Runner::expect_sink(const Line &l) {
    SinkState &s = sink_at(l, 2);
    if (l.words.size() < 4)
        throw ScriptError(l.number, "expect sink " + s.name + " needs the message that arrives");
    const Message want = as_message(words_from(l, 3));
    const auto &got = zhost::sink_received(s.sink);
    if (s.checked >= got.size())
        return check(l.number, l.rest(1), false, "nothing more arrived at " + s.name);
    // The arrival is consumed even when it does not match. With 1 and 2 waiting, expecting 2 fails
    // against 1, and expecting 2 again then passes.
    const zhost::Received &r = got[s.checked++];
    check(l.number, l.rest(1), r.message == want.selector && same_values(r.args, want.args),
          s.name + " received " + received_text(r));
}

void Runner::expect_quiet(const Line &l) {
    std::vector<SinkState *> which;
    // With no sink named, the sinks in sinks_ are all checked, those of print boxes included.
    if (l.words.size() == 2)
        for (SinkState &s : sinks_)
            which.push_back(&s);
    for (size_t i = 2; i < l.words.size(); ++i)
        which.push_back(&sink_at(l, i));
    std::string got;
    for (SinkState *s : which) {
        const auto &received = zhost::sink_received(s->sink);
        // Moving the cursor to the end reports the unexpected arrivals once, so a later quiet line
        // does not fail on them again.
        for (; s->checked < received.size(); ++s->checked)
            got += (got.empty() ? "" : ", ") + s->name + " received " + received_text(received[s->checked]);
    }
    check(l.number, l.rest(1), got.empty(), got);
}

void Runner::expect_box(const Line &l) {
    Box &b = box_at(l, 1);
    const std::string &name = l.words[1].text;
    if (l.words.size() < 3)
        throw ScriptError(l.number, "expect " + name + " needs what to check");
    const std::string &what = l.words[2].text;
    const std::string stated = l.rest(1);
    // The words outlets, inlets, value and assist are taken before attribute names, so an
    // attribute so named cannot be checked here.
    if (what == "outlets" || what == "inlets") {
        const int64_t want = long_at(l, 3, "the count");
        const int64_t got = what == "outlets" ? zhost::outlet_count(b.box) : zhost::inlet_count(b.box);
        return check(l.number, stated, want == got, name + " has " + std::to_string(got) + " " + what);
    }
    if (what == "value") {
        const auto got = zhost::value_get(b.box);
        return check(l.number, stated, got && same_values(*got, values_from(l, 3)),
                     got ? "getvalueof gave " + zhost::to_text(*got) : std::string("no getvalueof"));
    }
    if (what == "assist") {
        if (l.words.size() < 6)
            throw ScriptError(l.number, "usage: expect NAME assist inlet|outlet INDEX TEXT|none");
        const int32_t kind = assist_kind(l, 3);
        const int32_t index = static_cast<int32_t>(long_at(l, 4, "the index"));
        // A single unquoted none expects no text at all; a quoted "none" expects that very word.
        const bool none = l.words.size() == 6 && l.words[5].text == "none" && !l.words[5].quoted;
        std::string want;
        for (size_t i = 5; i < l.words.size(); ++i)
            want += (i > 5 ? " " : "") + l.words[i].text;
        const auto got = zhost::assist(b.box, kind, index);
        return check(l.number, stated, none ? !got : got && *got == want,
                     got ? "the text is " + quoted(*got) : std::string("no text was written"));
    }
    const auto got = zhost::attr_get(b.box, what);
    if (!got)
        throw ScriptError(l.number, no_attribute(b.cls, what));
    check(l.number, stated, same_values(*got, values_from(l, 3)), name + " " + what + " is " + zhost::to_text(*got));
}

} // namespace sim
