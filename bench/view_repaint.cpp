// view_repaint.cpp: what one frame of the window (zelvo-sim view) costs.
//
// A frame is what the window does when it draws: every box that asked for
// a redraw is painted by its paint routine at the zoom, then the whole
// patch (cords, ports, sinks and the box pictures) is drawn into the
// window's surface, here an image surface the size of a 1280 x 800 screen
// (the window draws only what it shows: GTK clips each frame to the
// canvas's visible part, and so does this surface). Measured for
// one box with 64 outlets and for a patch of 200 boxes: with every box
// painted anew (the worst frame, as after a zoom change), and after a click
// that steps one switch (the usual frame: the click played as the window
// plays it, that box repainted, the whole patch drawn).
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

std::string wide_box() { return "box sw outputs=64 patching_rect=20,20,320,32\nconnect sw all\n"; }

std::string many_boxes() {
    std::ostringstream s;
    for (int i = 0; i < 200; ++i)
        s << "box b" << i << " outputs=4 patching_rect=" << 20 + (i % 20) * 50 << "," << 20 + (i / 20) * 60
          << ",39,32\n";
    return s.str();
}

enum class Frame { AllRepainted, AfterClick };

void frame(benchmark::State &state, const std::string &script, Frame kind) {
    if (const std::string error = zview::host::start(VIEW_BENCH_MODULE); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    {
        std::ostream nowhere(nullptr); // the events are not the measurement
        sim::Options options;
        options.out_dir = ""; // the frames render no pictures
        zview::Session session(nowhere, nowhere, options);
        session.play(script);
        zview::Scene &scene = session.scene();
        scene.refresh(zoom);
        const int width = std::min(scene.width_px(zoom), screen_width);
        const int height = std::min(scene.height_px(zoom), screen_height);
        cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t *cr = cairo_create(surface);
        const std::string click = "bang " + scene.boxes().front().name;
        for (auto _ : state) {
            if (kind == Frame::AllRepainted) scene.invalidate();
            else session.run(click);
            scene.refresh(zoom);
            scene.draw(cr, zoom, 0);
            cairo_surface_flush(surface);
        }
        state.counters["boxes"] = static_cast<double>(scene.boxes().size());
        state.counters["pixels"] = width * height;
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    zview::host::stop();
}

} // namespace

BENCHMARK_CAPTURE(frame, box_64_outlets_all_repainted, wide_box(), Frame::AllRepainted)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame, box_64_outlets_after_click, wide_box(), Frame::AfterClick)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame, boxes_200_all_repainted, many_boxes(), Frame::AllRepainted)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frame, boxes_200_after_click, many_boxes(), Frame::AfterClick)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
