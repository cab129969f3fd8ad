// view_repaint.cpp: what the window costs for patches of 200, 2,000 and
// 20,000 boxes (docs/performance.md).
//
// A patch here is switches of 4 outlets in rows, each corded from its
// outlet 0 to the data inlet of the next. Four figures each:
// - open: the patch played from its script, laid out, every box painted,
//   and the first frame drawn (what the window does before it shows);
// - click: a click that steps one switch, played as the window plays it,
//   the patch synced and laid out, that box repainted, the frame drawn;
// - zoomed: every box painted anew at another zoom, the frame drawn;
// - edit: one box moved, as a drag in edit mode plays it (a set line), the
//   patch read back from the host and synced, the frame drawn.
// A frame is a 1280 x 800 screen's worth of the canvas, as GTK clips each
// frame to the canvas's visible part (and so does this surface).
#include "host_adapter.h"
#include "session.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <ostream>
#include <sstream>

namespace {

constexpr double zoom = 2;
constexpr int screen_width = 1280, screen_height = 800;
constexpr int columns = 100;

std::string patch_of(int boxes) {
    std::ostringstream s;
    for (int i = 0; i < boxes; ++i)
        s << "box b" << i << " outputs=4 patching_rect=" << 20 + (i % columns) * 50 << "," << 20 + (i / columns) * 60
          << ",39,32\n";
    for (int i = 0; i + 1 < boxes; ++i) s << "connect b" << i << " 0 b" << i + 1 << " 1\n";
    return s.str();
}

sim::Options frame_options() {
    sim::Options options;
    options.out_dir = ""; // the frames render no pictures
    return options;
}

struct Frame {
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, screen_width, screen_height);
    cairo_t *cr = cairo_create(surface);
    ~Frame() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    void draw(zview::Scene &scene, double z) {
        scene.refresh(z, zview::Rect{0, 0, screen_width / z, screen_height / z});
        scene.draw(cr, z);
        cairo_surface_flush(surface);
    }
};

void open(benchmark::State &state) {
    const std::string script = patch_of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        if (const std::string error = zview::host::start(VIEW_BENCH_MODULE); !error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        {
            std::ostream nowhere(nullptr); // the events are not the measurement
            zview::Session session(nowhere, nowhere, frame_options());
            Frame frame;
            session.play(script);
            frame.draw(session.scene(), zoom);
            state.PauseTiming(); // the teardown is not the opening
        }
        zview::host::stop();
        state.ResumeTiming();
    }
    state.counters["boxes"] = static_cast<double>(state.range(0));
}

enum class Kind { Click, Zoomed, Edit };

void after_open(benchmark::State &state, Kind kind) {
    if (const std::string error = zview::host::start(VIEW_BENCH_MODULE); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    {
        std::ostream nowhere(nullptr);
        zview::Session session(nowhere, nowhere, frame_options());
        session.play(patch_of(static_cast<int>(state.range(0))));
        Frame frame;
        frame.draw(session.scene(), zoom);
        double z = zoom;
        bool moved = false;
        for (auto _ : state) {
            if (kind == Kind::Click) session.run("mousedown b0 20 16");
            else if (kind == Kind::Edit)
                session.run(moved ? "set b0 patching_rect 20 20 39 32" : "set b0 patching_rect 24 20 39 32");
            else z = z == zoom ? zoom * 1.5 : zoom;
            moved = !moved;
            frame.draw(session.scene(), z);
        }
        state.counters["boxes"] = static_cast<double>(session.scene().boxes().size());
    }
    zview::host::stop();
}

void click(benchmark::State &state) { after_open(state, Kind::Click); }
void zoomed(benchmark::State &state) { after_open(state, Kind::Zoomed); }
void edit(benchmark::State &state) { after_open(state, Kind::Edit); }

} // namespace

BENCHMARK(open)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(click)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(zoomed)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(edit)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
