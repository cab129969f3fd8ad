// drawing_record.cpp: a recorded drawing as text and back, and its replay
// through the Cairo canvas (how the Windows and browser builds' drawing is
// rendered natively).
#include "canvas.h"
#include "host_state.h"
#include "trace.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zhost {

using namespace detail;

namespace {

// Writes a recorded drawing as lines of text, reads such text back and renders a drawing on a new
// canvas. The text has a size line and then one line per call, a name followed by its numbers. In
// memory the calls lie in one flat vector of doubles, each an operation code followed by its
// operands. Both directions consult the same table for names and operand counts, so a new
// operation needs a row there before it can be written or read.
struct OpName {
    DrawOp op;
    const char *name;
    int operands; // -1: dash, whose count follows its offset
};
constexpr OpName op_names[] = {
    {DrawOp::source, "source", 4},       {DrawOp::line_width, "line_width", 1}, {DrawOp::dash, "dash", -1},
    {DrawOp::rectangle, "rectangle", 4}, {DrawOp::ellipse, "ellipse", 4},       {DrawOp::move_to, "move_to", 2},
    {DrawOp::line_to, "line_to", 2},     {DrawOp::curve_to, "curve_to", 6},     {DrawOp::stroke, "stroke", 0},
    {DrawOp::fill, "fill", 0},
};

const OpName *op_named(std::string_view name) {
    for (const OpName &o : op_names)
        if (name == o.name) return &o;
    return nullptr;
}

// A linear search over a short table. Null tells the caller that the number is not an operation
// code, so it cannot know where the next call starts.
const OpName *op_coded(double code) {
    for (const OpName &o : op_names)
        if (code == static_cast<double>(o.op)) return &o;
    return nullptr;
}

} // namespace

std::string drawing_to_text(const Drawing &d) {
    std::string out = "size " + number_text(d.width) + " " + number_text(d.height) + "\n";
    const std::vector<double> &v = d.ops;
    for (size_t i = 0; i < v.size();) {
        const OpName *o = op_coded(v[i++]);
        if (!o) break; // a record the canvas made is never malformed
        size_t n = o->operands >= 0 ? static_cast<size_t>(o->operands) : 0;
        // The count is the second operand, after the offset, hence i + 1. A dash with three
        // lengths has 2 + 3 = 5 operands.
        if (o->operands < 0 && i + 1 < v.size()) n = 2 + static_cast<size_t>(v[i + 1]);
        out += o->name;
        for (size_t k = 0; k < n && i < v.size(); ++k) {
            out += ' '; // appended, not " " + ...: GCC 12 at -O3 warns falsely (-Wrestrict) on that form
            out += number_text(v[i++]);
        }
        out += "\n";
    }
    return out;
}

Result<Drawing> drawing_from_text(const std::string &text) {
    Result<Drawing> r;
    size_t line = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view l(text.data() + at, end - at);
        // Steps over the newline; a newline at the very end of the text therefore does not make a
        // further empty line.
        at = end + 1;
        ++line;
        std::vector<double> numbers;
        std::string_view name;
        for (size_t i = 0; i < l.size();) {
            while (i < l.size() && l[i] == ' ') ++i;
            size_t j = i;
            while (j < l.size() && l[j] != ' ') ++j;
            if (j == i) break;
            const std::string_view word = l.substr(i, j - i);
            i = j;
            if (name.empty()) {
                name = word;
                continue;
            }
            double v = 0;
            const auto res = std::from_chars(word.data(), word.data() + word.size(), v);
            // Both tests are needed: ec catches a word that is no number or out of range, ptr one
            // with characters left over, such as "7px".
            if (res.ec != std::errc() || res.ptr != word.data() + word.size()) {
                r.status = fail(Code::bad_argument,
                                "line " + std::to_string(line) + ": \"" + std::string(word) + "\" is not a number");
                return r;
            }
            numbers.push_back(v);
        }
        if (name.empty()) continue;
        if (name == "size" && numbers.size() == 2) {
            r.value.width = numbers[0];
            r.value.height = numbers[1];
            continue;
        }
        const OpName *o = op_named(name);
        // Without a row, want is 0 but !o already refuses the line. For a dash the second number
        // decides: "dash 0 1 5" wants 2 + 1 = 3 and has 3.
        const size_t want = !o                                       ? 0
                            : o->operands >= 0                       ? static_cast<size_t>(o->operands)
                            : numbers.size() >= 2 && numbers[1] >= 0 ? 2 + static_cast<size_t>(numbers[1])
                                                                     : SIZE_MAX;
        // Reading stops at the first bad line, and r.value then still holds the calls read before
        // it, so the status has to be looked at first.
        if (!o || numbers.size() != want) {
            r.status = fail(Code::bad_argument,
                            "line " + std::to_string(line) + ": \"" + std::string(l) + "\" is no drawing call");
            return r;
        }
        r.value.ops.push_back(static_cast<double>(o->op));
        r.value.ops.insert(r.value.ops.end(), numbers.begin(), numbers.end());
    }
    return r;
}

Result<Picture> replay(const Drawing &d, double scale) {
    Result<Picture> r;
    Picture &pic = r.value;
    pic.scale = scale;
    pic.drawing = d;
    Canvas canvas(d.width, d.height, scale);
    // Asked before the replay, so that a host without rendering gives its own reason and not an
    // error about the drawing.
    if (!canvas.rendering()) {
        pic.why_not = canvas.why_not();
        r.status = fail(Code::bad_argument, "cannot replay: " + pic.why_not);
        return r;
    }
    std::string error;
    if (!canvas.replay(d, &error)) {
        r.status = fail(Code::bad_argument, "cannot replay: " + error);
        return r;
    }
    // Set only after the whole drawing went through; on each earlier return the picture carries no
    // pixels.
    pic.rendered = true;
    pic.width = canvas.pixel_width();
    pic.height = canvas.pixel_height();
    pic.argb = canvas.pixels();
    return r;
}

} // namespace zhost
