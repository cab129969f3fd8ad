// script.h: the patch script language, read line by line into words.
//
// A script is line-based. Words are separated by blanks; a word in double
// quotes may hold blanks (\" and \\ inside it stand for " and \). A # at
// the start of a word begins a comment that runs to the end of the line.
// Blank and comment-only lines are skipped.
//
// Scripts come from outside: a line may hold at most kMaxLineBytes bytes
// and no NUL byte, and the reader never holds more than one line. They are
// read as editors write text on every system: a UTF-8 byte order mark at the
// start is skipped, and a line ends at LF, CR LF or a CR alone. A file that
// is not UTF-8 text (UTF-16, say, or binary data) is refused with what it is.
#ifndef ZELVO_SIM_SCRIPT_H
#define ZELVO_SIM_SCRIPT_H

#include "zelvo_host.h"

#include <cstdint>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// The longest line a script may hold, without its line end.
constexpr size_t kMaxLineBytes = 64 * 1024;

struct Word {
    std::string text;
    bool quoted = false; // a quoted word is always a symbol
    size_t column = 0;   // where the word starts and ends in Line::text
    size_t end = 0;
};

struct Line {
    int number = 0;   // counted from 1
    std::string text; // the line as written, comment included
    std::vector<Word> words;
    // The source text from word i to the end of the line, comment removed.
    std::string rest(size_t i) const;
};

// A line that cannot be run. Carries the line number; 0 while the word
// readers, which see no line, raise it (the runner fills the number in).
// A NUL in the message (a JSON key may hold one) is kept as the text \x00:
// what() is a C string, and would end the message there.
struct ScriptError : std::runtime_error {
    int line;
    ScriptError(int line_number, const std::string &message)
        : std::runtime_error(nul_shown(message)), line(line_number) {}

private:
    static std::string nul_shown(std::string text) {
        for (size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', at + 4))
            text.replace(at, 1, "\\x00");
        return text;
    }
};

// Reads a script from a stream, one line at a time.
class LineReader {
public:
    // Lines are numbered from first_number.
    // A reader of the first line (first_number 1) skips a byte order mark.
    explicit LineReader(std::streambuf *in, int first_number = 1)
        : in_(in), number_(first_number - 1), at_start_(first_number == 1) {}
    // The next line as written, without its line end; false at the end of
    // the input. Throws ScriptError for a line longer than kMaxLineBytes or
    // one holding a NUL byte, without reading the rest of it.
    bool next_text(std::string &text);
    // The next line that holds words (blank and comment lines are skipped);
    // false at the end. Throws ScriptError as next_text does, and for a
    // quote left open.
    bool next(Line &line);
    int number() const { return number_; } // of the line last read

private:
    std::streambuf *in_;
    int number_;
    bool at_start_;
};

// The encoding of a file that is text but not UTF-8, judged by its first
// bytes (up to its first NUL byte and one more): "UTF-16 text (it begins
// with a UTF-16 byte order mark)", ...; "" for UTF-8 or bytes of no text.
std::string other_encoding(std::string_view head);

// Splits one line of text into words; throws ScriptError on an unclosed quote.
Line split_line(int number, std::string text);

// Numbers as the script writes them. A word of digits with an optional
// sign (3, -5, +7) is an integer, and it must lie in the 64-bit range
// (-2^63 to 2^63-1): a larger one is refused, never wrapped, saturated or
// read as a float. A decimal word with a point or an exponent (1.99, 2.,
// 1e3) is a float, and it must be finite. Anything else, and every quoted
// word, is a symbol. The readers below throw ScriptError (line 0) for a
// number out of range.
std::optional<int64_t> as_long(const Word &w);
std::optional<double> as_double(const Word &w); // integers too, as floats
// An atom: an integer, else a float, else a symbol.
zhost::Value as_value(const Word &w);
using zhost::integer_range_error;

// A message as it would be sent: a leading number makes "int" or "float"
// (one atom) or "list" (several); otherwise the first word is the selector.
struct Message {
    std::string selector;
    std::vector<zhost::Value> args;
};
Message as_message(const std::vector<Word> &words);

// Numbers compare by value whatever their kind (2 matches 2.); symbols by text.
bool same_values(const std::vector<zhost::Value> &a, const std::vector<zhost::Value> &b);

// Typed words of a line, from index i; each throws ScriptError naming the
// line, what was wanted (what) and the word found.
int64_t long_at(const Line &l, size_t i, const std::string &what);
// An integer that the command passes on in 32 bits.
int32_t int32_at(const Line &l, size_t i, const std::string &what);
double double_at(const Line &l, size_t i, const std::string &what);
std::vector<Word> words_from(const Line &l, size_t i);
std::vector<zhost::Value> values_from(const Line &l, size_t i);

using zhost::cut_quoted;

// Shortest round-trip text of a double: 29.25, 16, 27.009999999999998.
using zhost::number_text;

} // namespace sim

#endif
