// script.h: the patch script language, read into lines of words.
//
// A script is line-based. Words are separated by blanks; a word in double
// quotes may hold blanks (\" and \\ inside it stand for " and \). A # at
// the start of a word begins a comment that runs to the end of the line.
// Blank and comment-only lines are dropped.
#ifndef ZELVO_SIM_SCRIPT_H
#define ZELVO_SIM_SCRIPT_H

#include "zelvo_host.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct Word {
    std::string text;
    bool quoted = false;   // a quoted word is always a symbol
    size_t column = 0;     // where the word starts and ends in Line::text
    size_t end = 0;
};

struct Line {
    int number = 0;        // counted from 1
    std::string text;      // the line as written, comment included
    std::vector<Word> words;
    // The source text from word i to the end of the line, comment removed.
    std::string rest(size_t i) const;
};

// A line that cannot be run. Carries the line number (0 for none).
struct ScriptError : std::runtime_error {
    int line;
    ScriptError(int line_number, const std::string &message)
        : std::runtime_error(message), line(line_number) {}
};

// Reads a whole file, or standard input for "-"; false when it cannot.
bool read_text(const std::string &path, std::string &text);

// Splits the text into its lines of words; throws ScriptError on an
// unclosed quote.
std::vector<Line> parse_script(std::string_view text);

// Numbers as the script writes them: 3, -5, 1.99, 2., 1e3. Quoted words
// are never numbers.
std::optional<int64_t> as_long(const Word &w);
std::optional<double> as_double(const Word &w);
// An atom: an integer, else a float, else a symbol.
zhost::Value as_value(const Word &w);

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
double double_at(const Line &l, size_t i, const std::string &what);
std::vector<Word> words_from(const Line &l, size_t i);
std::vector<zhost::Value> values_from(const Line &l, size_t i);

// The text in double quotes, as messages show words.
std::string quoted(const std::string &s);

// Shortest round-trip text of a double: 29.25, 16, 27.009999999999998.
std::string number_text(double v);

} // namespace sim

#endif
