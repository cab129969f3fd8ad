// expect.cpp: the expect lines of a patch script, checked against the host.
#include "runner.h"

#include "saved_state.h"

namespace sim {

// Turns the expect lines of a script into actions in two steps. Words, counts and wanted values
// are parsed as the line is read, and a malformed line throws ScriptError there. The returned
// action holds copies of what it needs and reads the host only when it runs, so it sees the state
// at that point of the script. A mismatch is then tallied and printed by the shared check
// function, not thrown. Sink expectations also share a cursor in each sink, which makes their
// order matter.
void Runner::check(int line, const std::string &what, bool ok, const std::string &got) {
    if (ok) {
        ++tally_.passed;
        printer_.pass(what);
    } else {
        ++tally_.failed;
        printer_.fail(line, what, got);
    }
}

// n counts the whole line, the word expect included, so "expect modified 2" has 3 words.
static void exact_words(const Line &l, size_t n, const std::string &usage) {
    if (l.words.size() != n)
        throw ScriptError(l.number,
                          std::string(l.words.size() < n ? "too few" : "too many") + " words; usage: " + usage);
}

Runner::Action Runner::cmd_expect(const Line &l) {
    const std::string what = l.words[1].text;
    // These words are matched before box names, so a box called sink or quiet cannot be reached by
    // an expect line.
    if (what == "sink") return expect_sink(l);
    if (what == "quiet") return expect_quiet(l);
    if (what == "stopped") return expect_stopped(l);
    if (what == "modified" || what == "redraw" || what == "violations") {
        exact_words(l, 3, "expect " + what + " N");
        const int64_t want = long_at(l, 2, "the count");
        // The comparison below casts the count to size_t, where -1 would turn into a huge number,
        // so negatives must stop here.
        if (want < 0) throw ScriptError(l.number, "the count must be 0 or more, not " + std::to_string(want));
        return [this, what, want, number = l.number, stated = l.rest(1)] {
            const size_t got = what == "modified" ? last_modified_
                               : what == "redraw" ? last_redraws_
                                                  : host_.violations().size();
            check(number, stated, static_cast<size_t>(want) == got, "got " + std::to_string(got));
        };
    }
    return expect_box(l);
}

Runner::Action Runner::expect_sink(const Line &l) {
    if (l.words.size() < 4) throw ScriptError(l.number, "usage: expect sink SINK WORD...: the message that arrives");
    Message want = as_message(words_from(l, 3));
    return [this, sink = l.words[2].text, want = std::move(want), number = l.number, stated = l.rest(1)] {
        SinkState &s = sink_named(sink);
        const auto &got = host_.sink_received(s.sink);
        // The cursor stays put here, so a message that arrives later can still be matched.
        if (s.checked >= got.size()) return check(number, stated, false, "nothing more arrived at " + s.name);
        // The cursor moves on even when the message does not match. With A and B received,
        // expecting A passes, expecting C fails on B, and a third expectation finds nothing more.
        const zhost::Received &r = got[s.checked++];
        check(number, stated, r.message == want.selector && same_values(r.args, want.args),
              s.name + " received " + received_text(r));
    };
}

Runner::Action Runner::expect_quiet(const Line &l) {
    std::vector<std::string> names;
    for (size_t i = 2; i < l.words.size(); ++i) names.push_back(l.words[i].text);
    return [this, names = std::move(names), number = l.number, stated = l.rest(1)] {
        std::vector<SinkState *> which;
        if (names.empty())
            for (SinkState &s : sinks_) which.push_back(&s);
        for (const std::string &n : names) which.push_back(&sink_named(n));
        std::string got;
        for (SinkState *s : which) {
            const auto &received = host_.sink_received(s->sink);
            // Reporting a message also consumes it. With two received and one already checked, the
            // second is reported and the cursor ends at 2, so the next quiet line fails only on
            // newer arrivals, and a sink named twice is not reported twice.
            for (; s->checked < received.size(); ++s->checked)
                got += (got.empty() ? "" : ", ") + s->name + " received " + received_text(received[s->checked]);
        }
        check(number, stated, got.empty(), got);
    };
}

Runner::Action Runner::expect_box(const Line &l) {
    const std::string name = l.words[1].text;
    if (l.words.size() < 3) throw ScriptError(l.number, "expect " + name + " needs what to check");
    const std::string what = l.words[2].text;
    const int number = l.number;
    const std::string stated = l.rest(1);
    // The box is looked up when the line runs.
    auto box = [this, name]() -> Box & {
        const auto it = boxes_.find(name);
        if (it == boxes_.end())
            throw ScriptError(0, "expect " + cut_quoted(name) +
                                     ": no box of that name (nor sink, quiet, modified, redraw, violations)");
        return it->second;
    };
    if (what == "outlets" || what == "inlets") {
        exact_words(l, 4, "expect NAME " + what + " N");
        const int64_t want = long_at(l, 3, "the count");
        // The copy capture takes the box lambda too, which carries its own copy of the name.
        return [=, this] {
            Box &b = box();
            const int64_t got = what == "outlets" ? host_.outlet_count(b.box) : host_.inlet_count(b.box);
            check(number, stated, want == got, name + " has " + counted(got, what == "outlets" ? "outlet" : "inlet"));
        };
    }
    if (what == "value") {
        const std::vector<zhost::Value> want = values_from(l, 3);
        return [=, this] {
            const auto got = host_.value_get(box().box);
            check(number, stated, got && same_values(*got, want),
                  got ? "getvalueof gave " + zhost::to_text(*got) : std::string("no getvalueof"));
        };
    }
    if (what == "assist") {
        if (l.words.size() < 6) throw ScriptError(l.number, "usage: expect NAME assist inlet|outlet INDEX TEXT|none");
        const int32_t kind = assist_kind(l, 3);
        const int32_t index = int32_at(l, 4, "the index");
        // Only a bare none means that no text may be written; a quoted "none" expects that very
        // word.
        const bool none = l.words.size() == 6 && l.words[5].text == "none" && !l.words[5].quoted;
        std::string want;
        // Words are joined by one space each, so a text with wider gaps has to be quoted.
        for (size_t i = 5; i < l.words.size(); ++i) want += (i > 5 ? " " : "") + l.words[i].text;
        return [=, this] {
            const auto got = host_.assist(box().box, kind, index).value;
            check(number, stated, none ? !got : got && *got == want,
                  got ? "the text is " + cut_quoted(*got) : std::string("no text was written"));
        };
    }
    const zhost::AttrInfo &a = attr_named(name, what);
    const std::vector<zhost::Value> want = values_from(l, 3);
    // A wrong number of values for a fixed-size attribute is a script error, not a failed
    // expectation: three values for a size of 4 throw. A size of 0 or less skips this test.
    if (a.size > 0 && static_cast<int64_t>(want.size()) != a.size)
        throw ScriptError(l.number, what + " has " + std::to_string(a.size) + (a.size == 1 ? " value" : " values") +
                                        "; the expectation gives " + std::to_string(want.size()));
    return [=, this] {
        const Box &b = box();
        // The attribute is looked up again in the class of the box found now, since the earlier
        // lookup was made when the line was read.
        if (!find_attr(class_of(b), what)) throw ScriptError(0, no_attribute(class_of(b), what));
        const auto got = host_.attr_get(b.box, what);
        check(number, stated, got && same_values(*got, want), name + " " + what + " is " + values_text(got));
    };
}

} // namespace sim
