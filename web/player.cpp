// player.cpp: the module and the stand-in host in the browser, as the help
// page plays them.
//
// What a person does on the page becomes a line of the zelvo-sim script
// language, played by the same Runner that plays scripts natively (as the
// window does), so the page's transcript is what zelvo-sim prints for the
// same lines. The page repaints the box from the host's drawing record.
//
// The page calls these C functions (player.js): strings in and out are
// UTF-8, owned here, valid until the next call.
#include "printer.h"
#include "runner.h"
#include "script.h"
#include "zelvo_host.h"

#include <emscripten/emscripten.h>

#include <memory>
#include <string>
#include <vector>

extern "C" void ext_main(void *host); // the module's, linked into the program

namespace {

// The class the page plays, and the name the module is linked under.
constexpr const char *kModule = "dorvex2";

struct Player {
    zhost::Host host;
    std::string out, err; // what the Runner printed, kept without a stream (printer.h)
    sim::Printer printer{[this](std::string_view t) { out += t; }, [this](std::string_view t) { err += t; }};
    std::unique_ptr<sim::Runner> runner;
    t_patcherview *view = nullptr; // the page's view of the box it paints
    int lines = 0;
    std::string reply;
    zhost::Drawing drawing;
};
Player *player = nullptr;

const char *reply(std::string text) {
    player->reply = std::move(text);
    return player->reply.c_str();
}

// What the Runner printed since the last call, then what stopped the line.
std::string printed() {
    std::string text = player->out + player->err;
    player->out.clear();
    player->err.clear();
    return text;
}

zhost::Box box_named(const char *name) {
    return player && player->runner ? player->runner->box_of(name) : zhost::Box{};
}

} // namespace

extern "C" {

// Loads the module; "" when it loaded and registered its class, else why not.
EMSCRIPTEN_KEEPALIVE const char *player_start() {
    if (!player) player = new Player;
    if (player->runner) return reply("");
    zhost::link_module(kModule, ext_main);
    if (zhost::Status s = player->host.load_module(kModule); !s) return reply(s.reason);
    if (!player->host.find_class(kModule)) return reply(std::string("the module registered no class ") + kModule);
    player->runner = std::make_unique<sim::Runner>(player->host, player->printer, sim::Options{"", "", {}});
    player->view = player->host.view_new();
    return reply("");
}

// Plays one script line; returns what zelvo-sim prints for it. A line that
// cannot run gives "error: " and the reason on the last line.
EMSCRIPTEN_KEEPALIVE const char *player_run(const char *text) {
    if (!player || !player->runner) return reply("error: the player has not started\n");
    const sim::Line line = sim::split_line(++player->lines, text);
    if (line.words.empty()) return reply("");
    try {
        player->runner->run_one(line);
    } catch (const sim::ScriptError &e) {
        return reply(printed() + "error: " + sim::printable(e.what()) + "\n");
    }
    return reply(printed());
}

// Paints the box of that name, width x height units, into the drawing record;
// returns the record's operands (player_drawing_size of them), null when the
// box did not paint.
EMSCRIPTEN_KEEPALIVE const double *player_paint(const char *name, double width, double height) {
    player->drawing = {};
    const zhost::Box box = box_named(name);
    if (!box || !player->host.view_place(player->view, box, t_rect{0, 0, width, height})) return nullptr;
    zhost::Result<zhost::Picture> painted = player->host.paint(box, player->view, 1.0);
    if (!painted) return nullptr;
    player->drawing = std::move(painted->drawing);
    return player->drawing.ops.data();
}
EMSCRIPTEN_KEEPALIVE int player_drawing_size() { return player ? static_cast<int>(player->drawing.ops.size()) : 0; }

// The number of outlets of the box of that name, 0 when there is none.
EMSCRIPTEN_KEEPALIVE int player_outlets(const char *name) {
    const zhost::Box box = box_named(name);
    return box ? static_cast<int>(player->host.outlet_count(box)) : 0;
}

// The last message that reached the print box of that name, "" before any.
EMSCRIPTEN_KEEPALIVE const char *player_printed(const char *name) {
    const zhost::Box box = box_named(name);
    const zhost::Sink sink = box ? player->host.box_sink(box) : zhost::Sink{};
    const std::vector<zhost::Received> &got = player->host.sink_received(sink);
    return reply(got.empty() ? "" : sim::received_text(got.back()));
}

} // extern "C"
