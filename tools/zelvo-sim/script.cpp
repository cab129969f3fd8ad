// script.cpp: reading patch scripts into lines of words, and their atoms.
#include "script.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

namespace sim {

// Cuts from the original line, not from the parsed words, so quotes, backslashes and inner spacing
// survive while a trailing # comment is dropped. For the line `echo "a  b" c # x`, rest(1) gives
// `"a  b" c`.
std::string Line::rest(size_t i) const {
    if (i >= words.size())
        return {};
    return text.substr(words[i].column, words.back().end - words[i].column);
}

// Reads one line into words; false when a quote is left open.
static bool split_words(const std::string &text, std::vector<Word> &words) {
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // Words are consumed whole further down, so this sees # only where a new word would begin:
        // `a #b` ends after a, while `a#b` is one word.
        if (c == '#')
            return true;
        Word w;
        w.column = i;
        if (c == '"') {
            w.quoted = true;
            ++i;
            bool closed = false;
            while (i < text.size()) {
                const char q = text[i++];
                // A backslash makes the next character literal, so \" does not close the word and
                // \n yields a plain n. As the last character of the line it is kept as text, and
                // the quote then counts as unclosed.
                if (q == '\\' && i < text.size()) {
                    w.text += text[i++];
                } else if (q == '"') {
                    closed = true;
                    break;
                } else {
                    w.text += q;
                }
            }
            if (!closed)
                return false;
        } else {
            while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r')
                w.text += text[i++];
        }
        // One past the word's last character in the line, closing quote included. It can differ
        // from column plus the length of the unescaped text, so rest() relies on it.
        w.end = i;
        words.push_back(std::move(w));
    }
    return true;
}

bool read_text(const std::string &path, std::string &text) {
    std::ostringstream s;
    if (path == "-") {
        s << std::cin.rdbuf();
        text = s.str();
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    s << in.rdbuf();
    text = s.str();
    return !in.bad();
}

std::vector<Line> parse_script(std::string_view text) {
    std::vector<Line> lines;
    int number = 0;
    size_t start = 0;
    // start may equal the size: empty text, or text ending in a newline, gets one last blank pass,
    // which adds no line and leaves through the break.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        Line line;
        line.number = ++number;
        line.text = std::string(text.substr(start, end - start));
        if (!line.text.empty() && line.text.back() == '\r')
            line.text.pop_back();
        if (!split_words(line.text, line.words))
            throw ScriptError(line.number, "unclosed quote");
        // Blank and comment-only lines are dropped but were already counted, so the numbers in
        // errors still match the file.
        if (!line.words.empty())
            lines.push_back(std::move(line));
        if (end == text.size())
            break;
        start = end + 1;
    }
    return lines;
}

// The characters of a word that may be a number: none for a quoted or empty
// word; a leading '+' is dropped.
static std::optional<std::string_view> numeral(const Word &w) {
    if (w.quoted || w.text.empty())
        return std::nullopt;
    std::string_view text = w.text;
    // std::from_chars accepts a leading minus but not a plus.
    if (text.front() == '+')
        text.remove_prefix(1);
    return text;
}

std::optional<int64_t> as_long(const Word &w) {
    const std::optional<std::string_view> text = numeral(w);
    if (!text)
        return std::nullopt;
    const char *first = text->data();
    const char *last = first + text->size();
    int64_t v = 0;
    const auto [p, ec] = std::from_chars(first, last, v);
    // The whole word must be consumed, so 12a and 3.5 are refused here. A whole number beyond 64
    // bits is refused too, and as_value then tries it as a float.
    if (ec != std::errc() || p != last)
        return std::nullopt;
    return v;
}

std::optional<double> as_double(const Word &w) {
    const std::optional<std::string_view> text = numeral(w);
    if (!text)
        return std::nullopt;
    const char *first = text->data();
    const char *last = first + text->size();
    // Only plain decimal numbers: no "inf", "nan" or hexadecimal.
    if (first == last || !(std::isdigit(static_cast<unsigned char>(*first)) || *first == '-' || *first == '.'))
        return std::nullopt;
    double v = 0;
    const auto [p, ec] = std::from_chars(first, last, v, std::chars_format::general);
    // The first-character test lets -inf through because of its minus; isfinite stops it here.
    // 1e999 fails through ec as out of range.
    if (ec != std::errc() || p != last || !std::isfinite(v))
        return std::nullopt;
    return v;
}

zhost::Value as_value(const Word &w) {
    // Integers must be tried first, since as_double would also accept 5 and turn it into a float.
    // A quoted "5" fails both and becomes a symbol.
    if (const auto l = as_long(w))
        return zhost::atom_long(*l);
    if (const auto d = as_double(w))
        return zhost::atom_float(*d);
    return zhost::atom_sym(w.text);
}

// `set 5` gives selector set with argument 5, `1 2` gives list with both values, and a lone 7
// gives int with 7 kept as its argument. No words leave the message as constructed.
Message as_message(const std::vector<Word> &words) {
    Message m;
    if (words.empty())
        return m;
    for (const Word &w : words)
        m.args.push_back(as_value(w));
    if (m.args.front().kind == zhost::Value::Kind::Symbol) {
        // Copied out before the erase, which destroys the front element.
        m.selector = m.args.front().s;
        m.args.erase(m.args.begin());
    } else if (m.args.size() > 1) {
        m.selector = "list";
    } else {
        m.selector = m.args.front().kind == zhost::Value::Kind::Long ? "int" : "float";
    }
    return m;
}

static std::optional<double> numeric(const zhost::Value &v) {
    switch (v.kind) {
    case zhost::Value::Kind::Long: return static_cast<double>(v.l);
    case zhost::Value::Kind::Float: return v.f;
    default: return std::nullopt;
    }
}

bool same_values(const std::vector<zhost::Value> &a, const std::vector<zhost::Value> &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Two integers are compared as integers, because a double cannot tell apart all values
        // above 2^53. Mixed pairs go through numeric(), so 1 equals 1.0.
        if (a[i].kind == zhost::Value::Kind::Long && b[i].kind == zhost::Value::Kind::Long) {
            if (a[i].l != b[i].l)
                return false;
            continue;
        }
        const auto x = numeric(a[i]), y = numeric(b[i]);
        if (x && y) {
            if (*x != *y)
                return false;
        } else if (x || y || a[i].s != b[i].s) {
            return false;
        }
    }
    return true;
}

std::string quoted(const std::string &s) { return "\"" + s + "\""; }

int64_t long_at(const Line &l, size_t i, const std::string &what) {
    if (i >= l.words.size())
        throw ScriptError(l.number, "missing " + what);
    const auto v = as_long(l.words[i]);
    if (!v)
        throw ScriptError(l.number, what + " must be an integer, not " + quoted(l.words[i].text));
    return *v;
}

double double_at(const Line &l, size_t i, const std::string &what) {
    if (i >= l.words.size())
        throw ScriptError(l.number, "missing " + what);
    const auto v = as_double(l.words[i]);
    if (!v)
        throw ScriptError(l.number, what + " must be a number, not " + quoted(l.words[i].text));
    return *v;
}

std::vector<Word> words_from(const Line &l, size_t i) {
    return i < l.words.size() ? std::vector<Word>(l.words.begin() + static_cast<std::ptrdiff_t>(i), l.words.end())
                              : std::vector<Word>{};
}

std::vector<zhost::Value> values_from(const Line &l, size_t i) {
    std::vector<zhost::Value> v;
    for (const Word &w : words_from(l, i))
        v.push_back(as_value(w));
    return v;
}

// Without a precision, std::to_chars writes the shortest text that reads back as the same double:
// 0.1 stays 0.1, and 2.0 becomes 2.
std::string number_text(double v) {
    char buf[32];
    const auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, p) : std::string("?");
}

} // namespace sim
