// script.cpp: reading patch scripts into lines of words, and their atoms.
#include "script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <string_view>
#include <utility>

namespace sim {

// Turns a script's bytes into lines, lines into words, and words into numbers, symbols and
// messages. LineReader::next draws text through next_text, which refuses oversized lines and NUL
// bytes, and split_line cuts it into words that remember their columns, so that the source can be
// quoted back as written. Words stay untyped until a caller asks: as_long, as_double and as_value
// judge the spelling at that moment. The readers that take a Line and an index sit on top and name
// the line when a word is missing or of the wrong type.
std::string Line::rest(size_t i) const {
    if (i >= words.size()) return {};
    // Cuts from the source, so quotes and inner blanks survive and a comment does not: for set a
    // "b c" # x, rest(2) takes 5 characters from column 6, giving "b c" with its quotes.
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
        // Tested only where a word would begin, so a#b is one word. Words found before the comment
        // are kept.
        if (c == '#') return true;
        Word w;
        w.column = i;
        // A quote opens a quoted word only at the word's start; inside a bare word it is an
        // ordinary character, so a"b c" splits into a"b and c".
        if (c == '"') {
            w.quoted = true;
            ++i;
            bool closed = false;
            while (i < text.size()) {
                const char q = text[i++];
                // The backslash is dropped and the next character taken as it is, which keeps an
                // escaped quote from closing the word. A backslash that ends the text has nothing
                // to escape, and the quote is then unclosed.
                if (q == '\\' && i < text.size()) {
                    w.text += text[i++];
                } else if (q == '"') {
                    closed = true;
                    break;
                } else {
                    w.text += q;
                }
            }
            if (!closed) return false;
        } else {
            while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') w.text += text[i++];
        }
        // For a quoted word this is one past the closing quote. The next word may start right
        // there, without a blank between.
        w.end = i;
        words.push_back(std::move(w));
    }
    return true;
}

std::string other_encoding(std::string_view head) {
    auto starts = [&](std::string_view mark) { return head.substr(0, mark.size()) == mark; };
    // UTF-32 must be tried before UTF-16, because its little-endian mark FF FE 00 00 begins with
    // the UTF-16 mark FF FE. The lengths are given because the marks hold NULs, at which a plain C
    // string would end.
    if (starts(std::string_view("\xff\xfe\0\0", 4)) || starts(std::string_view("\0\0\xfe\xff", 4)))
        return "UTF-32 text (it begins with a UTF-32 byte order mark)";
    if (starts("\xff\xfe") || starts("\xfe\xff")) return "UTF-16 text (it begins with a UTF-16 byte order mark)";
    const size_t nul = head.find('\0');
    if (nul == std::string_view::npos) return {};
    // UTF-16 of plain text, without a mark: every other byte is NUL.
    auto ascii = [&](size_t i) { return i < head.size() && head[i] >= ' ' && head[i] < 0x7f; };
    if ((nul == 1 && ascii(0)) || (nul == 0 && ascii(1)))
        return "UTF-16 text, by the look of it (every other byte is NUL)";
    return {};
}

bool LineReader::next_text(std::string &text) {
    text.clear();
    // Peeks before counting, so a line end at the very end of the input starts no further line:
    // "a\n" is one line, not two.
    if (in_->sgetc() == std::char_traits<char>::eof()) return false;
    ++number_;
    const bool first = std::exchange(at_start_, false);
    for (;;) {
        const int c = in_->sbumpc();
        if (c == std::char_traits<char>::eof() || c == '\n') break;
        if (c == '\r') {
            // CR LF, or a CR alone as old editors end lines.
            if (in_->sgetc() == '\n') in_->sbumpc();
            break;
        }
        if (c == '\0') {
            // other_encoding needs the NUL and the byte after it: FF FE 00 00 is told from UTF-16
            // only by its fourth byte. That byte is peeked, not consumed.
            std::string head = text + '\0';
            if (const int next = in_->sgetc(); next != std::char_traits<char>::eof())
                head.push_back(static_cast<char>(next));
            if (const std::string what = first ? other_encoding(head) : std::string(); !what.empty())
                throw ScriptError(number_, "this file is " + what + ", not a script: scripts are UTF-8 text");
            throw ScriptError(number_, "a NUL byte at column " + std::to_string(text.size() + 1) +
                                           ": a script is text, and this file holds binary data");
        }
        // Checked before the byte is added, so a line of exactly kMaxLineBytes passes and one more
        // byte is refused. Line ends never get here and do not count.
        if (text.size() == kMaxLineBytes)
            throw ScriptError(number_, "the line is longer than " + std::to_string(kMaxLineBytes) + " bytes");
        text.push_back(static_cast<char>(c));
        // A UTF-8 byte order mark, as some editors begin a file with, is no part of the script.
        if (first && text == "\xef\xbb\xbf") text.clear();
    }
    // Catches a first line that ended before any NUL was met, such as FF FE followed directly by a
    // line feed byte.
    if (const std::string what = first ? other_encoding(text) : std::string(); !what.empty())
        throw ScriptError(number_, "this file is " + what + ", not a script: scripts are UTF-8 text");
    return true;
}

bool LineReader::next(Line &line) {
    std::string text;
    while (next_text(text)) {
        line = split_line(number_, std::move(text));
        // A line holding only "" counts as having words, since an empty quoted word is still a
        // word.
        if (!line.words.empty()) return true;
    }
    return false;
}

Line split_line(int number, std::string text) {
    Line line;
    line.number = number;
    line.text = std::move(text);
    // Splits the stored copy, so that each word's column and end index line.text.
    if (!split_words(line.text, line.words)) throw ScriptError(line.number, "unclosed quote");
    return line;
}

// The characters of a word that may be a number: none for a quoted or empty
// word; a leading '+' is dropped.
static std::optional<std::string_view> numeral(const Word &w) {
    if (w.quoted || w.text.empty()) return std::nullopt;
    std::string_view text = w.text;
    // std::from_chars accepts no leading plus, hence the removal. In "+-5" the plus stays, which
    // keeps that word from passing as a number.
    if (text.front() == '+' && (text.size() == 1 || text[1] != '-')) text.remove_prefix(1);
    return text;
}

// A sign (already dropped) and digits, nothing else.
static bool integer_shaped(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<int64_t> as_long(const Word &w) {
    const std::optional<std::string_view> text = numeral(w);
    if (!text || !integer_shaped(*text)) return std::nullopt;
    int64_t v = 0;
    const auto [p, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    // The shape check leaves range as the one way to fail. It throws instead of returning nothing,
    // since as_double would otherwise go on to read 9223372036854775808 as a float.
    if (ec == std::errc::result_out_of_range) throw ScriptError(0, integer_range_error(w.text));
    return v;
}

std::optional<double> as_double(const Word &w) {
    if (const auto l = as_long(w)) return static_cast<double>(*l);
    const std::optional<std::string_view> text = numeral(w);
    if (!text) return std::nullopt;
    const char *first = text->data();
    const char *last = first + text->size();
    // Only plain decimal numbers: no "inf", "nan" or hexadecimal.
    if (first == last || !(std::isdigit(static_cast<unsigned char>(*first)) || *first == '-' || *first == '.'))
        return std::nullopt;
    double v = 0;
    const auto [p, ec] = std::from_chars(first, last, v, std::chars_format::general);
    // Comes before the range check, so a word with trailing characters, such as 1e999x, is a
    // symbol and not an out-of-range number.
    if (p != last) return std::nullopt;
    if (ec == std::errc::result_out_of_range || (ec == std::errc() && !std::isfinite(v)))
        throw ScriptError(0, cut_quoted(w.text) + " lies outside the range of a 64-bit float");
    if (ec != std::errc()) return std::nullopt;
    return v;
}

zhost::Value as_value(const Word &w) {
    // The order decides the kind: 5 becomes an integer, 5. a float, and a quoted "5" falls through
    // both to a symbol.
    if (const auto l = as_long(w)) return zhost::atom_long(*l);
    if (const auto d = as_double(w)) return zhost::atom_float(*d);
    return zhost::atom_sym(w.text);
}

Message as_message(const std::vector<Word> &words) {
    Message m;
    if (words.empty()) return m;
    std::vector<zhost::Value> atoms;
    for (const Word &w : words) atoms.push_back(as_value(w));
    zhost::Message named = zhost::message_of(std::move(atoms)); // the host's one rule
    m.selector = std::move(named.selector);
    m.args = std::move(named.args);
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
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Two integers are compared as integers, because a double cannot tell 9007199254740993
        // from 9007199254740992.
        if (a[i].kind == zhost::Value::Kind::Long && b[i].kind == zhost::Value::Kind::Long) {
            if (a[i].l != b[i].l) return false;
            continue;
        }
        const auto x = numeric(a[i]), y = numeric(b[i]);
        // With a number on both sides the values decide. A number against a symbol never matches,
        // and two symbols compare by text.
        if (x && y) {
            if (*x != *y) return false;
        } else if (x || y || a[i].s != b[i].s) {
            return false;
        }
    }
    return true;
}

int64_t long_at(const Line &l, size_t i, const std::string &what) {
    if (i >= l.words.size()) throw ScriptError(l.number, "missing " + what);
    const auto v = as_long(l.words[i]);
    if (!v) throw ScriptError(l.number, what + " must be an integer, not " + cut_quoted(l.words[i].text));
    return *v;
}

int32_t int32_at(const Line &l, size_t i, const std::string &what) {
    const int64_t v = long_at(l, i, what);
    // Tested on the 64-bit value before narrowing, so 2147483648 is refused rather than turned
    // into a negative number.
    if (v < INT32_MIN || v > INT32_MAX)
        throw ScriptError(l.number,
                          what + " must fit in 32 bits (-2147483648 to 2147483647), not " + std::to_string(v));
    return static_cast<int32_t>(v);
}

double double_at(const Line &l, size_t i, const std::string &what) {
    if (i >= l.words.size()) throw ScriptError(l.number, "missing " + what);
    const auto v = as_double(l.words[i]);
    if (!v) throw ScriptError(l.number, what + " must be a number, not " + cut_quoted(l.words[i].text));
    return *v;
}

std::vector<Word> words_from(const Line &l, size_t i) {
    // An index past the last word gives an empty list, not an error, so callers can pass on
    // optional trailing words.
    return i < l.words.size() ? std::vector<Word>(l.words.begin() + static_cast<std::ptrdiff_t>(i), l.words.end())
                              : std::vector<Word>{};
}

std::vector<zhost::Value> values_from(const Line &l, size_t i) {
    std::vector<zhost::Value> v;
    for (const Word &w : words_from(l, i)) v.push_back(as_value(w));
    return v;
}

} // namespace sim
