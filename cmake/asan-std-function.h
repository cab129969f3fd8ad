// Force-included in the ASan build (preset asan) before every C++ source.
//
// With -fsanitize=address, GCC 12's use-after-scope markers make its
// -Wmaybe-uninitialized pass misread libstdc++'s std::function move
// (bits/std_function.h, reached through <regex> and GoogleTest), and it
// reports the system header although it should not: about a hundred warnings
// per test source. The pragma below covers <functional> alone, so the same
// warning still fires in our own code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <functional>
#pragma GCC diagnostic pop
