// The image markup editor: rendering a marked-up 3000 × 2000 picture at full
// size (PNG encoding excluded), hit-testing one point against 500 marks as a
// click with the select tool does, and the canvas's frames while drawing.
#include "app/markup/PinnedImageCanvas.h"
#include "app/markup/PinnedImageCanvasView.h"
#include "app/markup/PinnedImageDocument.h"

#include <QApplication>
#include <QMouseEvent>

#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace {

using brovik::PinnedImageAnnotation;
using brovik::PinnedImageDocument;
using brovik::PinnedImageTool;

// A new QImage holds uninitialised pixels, so the gradient is filled over the whole rectangle and
// leaves none of them undefined. RGB32 keeps the picture opaque.
QImage picture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(30, 90, 160));
    gradient.setColorAt(1, QColor(220, 180, 90));
    painter.fillRect(image.rect(), gradient);
    return image;
}

// Marks of every drawing tool spread over the picture; pen and highlighter
// strokes of 60 points, as a quick scribble gives.
std::unique_ptr<PinnedImageDocument> markedDocument(int count, std::mt19937& random) {
    auto doc = PinnedImageDocument::create(picture(3000, 2000));
    // The tools are dealt out in turn by i % 8. With 50 marks, pen and highlighter come up seven
    // times and the other six tools six times.
    const PinnedImageTool tools[] = {PinnedImageTool::pen,       PinnedImageTool::highlighter,
                                     PinnedImageTool::line,      PinnedImageTool::arrow,
                                     PinnedImageTool::rectangle, PinnedImageTool::ellipse,
                                     PinnedImageTool::text,      PinnedImageTool::redact};
    // Starting points stop 200 short of the right and bottom edges, so a two-point mark of the
    // largest size still ends inside the picture: 2800 + 200 = 3000.
    std::uniform_real_distribution<double> x(0, 2800), y(0, 1800), step(-12, 12), size(20, 200);
    for (int i = 0; i < count; ++i) {
        PinnedImageAnnotation mark;
        mark.tool = tools[i % std::size(tools)];
        mark.color = QColor::fromRgb(random() & 0xffffff);
        mark.width = 2 + i % 6;
        QPointF point(x(random), y(random));
        // The number of points depends on the tool: a stroke carries 60, a text mark one anchor,
        // and the remaining tools two opposite corners.
        if (mark.tool == PinnedImageTool::pen || mark.tool == PinnedImageTool::highlighter) {
            for (int j = 0; j < 60; ++j) {
                mark.points.append(point);
                // The added 3 shifts the horizontal step to between -9 and 15, so a stroke wanders
                // to the right, by about 180 over its 60 points, instead of curling up around its
                // start.
                point += QPointF(step(random) + 3, step(random));
            }
        } else if (mark.tool == PinnedImageTool::text) {
            mark.points = {point};
            mark.text = QStringLiteral("Label %1").arg(i);
        } else {
            mark.points = {point, point + QPointF(size(random), size(random))};
        }
        // Five and eight share no factor, so within 40 marks every tool gets a rotated example.
        mark.rotation = i % 5 == 0 ? 20 : 0;
        doc->addAnnotation(mark);
    }
    return doc;
}

// Takes its own copy because it sorts. An even count gives the upper of the two middle values:
// four samples return the third smallest. No samples give 0.
double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The fixed seed repeats the same marks on each run, and the document is built before the loop. A
// stopwatch of its own collects one sample per pass, so the counter is a median that a few slow
// passes hardly move.
void markupRender(benchmark::State& state) {
    std::mt19937 random(3);
    const auto doc = markedDocument(50, random);
    std::vector<double> milliseconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QImage image = doc->scene().render();
        // The sample ends here, before the image is released at the end of the pass.
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(image);
    }
    state.counters["markup_render_ms"] = median(milliseconds);
}

void markupHitTest(benchmark::State& state) {
    std::mt19937 random(5);
    const auto doc = markedDocument(500, random);
    std::uniform_real_distribution<double> x(0, 3000), y(0, 2000);
    std::vector<double> microseconds;
    for (auto _ : state) {
        // The point is drawn before the clock starts. It can fall anywhere in the picture, so hits
        // and misses are both measured, with a tolerance of 8 / (1/3) = 24 picture pixels.
        const QPointF point(x(random), y(random));
        const auto start = std::chrono::steady_clock::now();
        // Tolerance of 8 view points at the fit zoom of a 3000-pixel picture in a 1000-point window.
        doc->selectAnnotationAt(true, point, 8 / (1000.0 / 3000));
        microseconds.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(doc->selectedIndex());
    }
    state.counters["markup_hit_test_us"] = median(microseconds);
}

// One pointer move while drawing a pen stroke of 500 points over a 3000 × 2000
// picture at fit zoom, the repaint included: the canvas the pinned window shows.
void markupDragFrame(benchmark::State& state) {
    auto doc = PinnedImageDocument::create(picture(3000, 2000));
    brovik::PinnedImageCanvas canvas;
    canvas.resize(1000, 700);
    // The canvas gets a plain pointer. The document is declared before the canvas and therefore
    // outlives it.
    canvas.setDocument(doc.get());
    canvas.show();
    // Handles the events that showing the window has queued, so that they don't fall into the
    // first timed move.
    QCoreApplication::processEvents();
    auto* view = canvas.canvasView();
    doc->chooseTool(PinnedImageTool::pen);
    // Sends straight to the inner view, with positions in its coordinates. Delivery is
    // synchronous, so the event can live on the stack.
    auto send = [view](QEvent::Type type, QPointF position, Qt::MouseButtons buttons) {
        QMouseEvent event(type, position, view->mapToGlobal(position), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    std::vector<double> milliseconds;
    for (auto _ : state) {
        send(QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton);
        QCoreApplication::processEvents();
        for (int i = 1; i < 500; ++i) {
            // The 499 moves follow a sine wave from x = 101.5 to 848.5, with y between 100 and
            // 400, which stays inside the 1000 × 700 canvas.
            const QPointF position(100 + i * 1.5, 100 + 150 * std::sin(i / 25.0) + 150);
            const auto start = std::chrono::steady_clock::now();
            // Sending the move and running the event loop are timed together, because a repaint
            // requested by the move waits in the event queue.
            send(QEvent::MouseMove, position, Qt::LeftButton);
            QCoreApplication::processEvents();
            milliseconds.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        send(QEvent::MouseButtonRelease, QPointF(850, 250), Qt::NoButton);
        QCoreApplication::processEvents();
        // Takes the stroke back outside the framework's timing, so the next pass doesn't draw over
        // a growing number of strokes.
        state.PauseTiming();
        doc->undo();
        state.ResumeTiming();
    }
    // Reports the 95th percentile, since rare slow frames are what a user notices. Three passes
    // give 3 × 499 = 1497 samples, and 1497 × 95 / 100 picks index 1422 of the sorted list.
    std::sort(milliseconds.begin(), milliseconds.end());
    state.counters["markup_drag_frame_ms"] =
        milliseconds.empty()
            ? 0
            : milliseconds[std::min(milliseconds.size() - 1, milliseconds.size() * 95 / 100)];
}

} // namespace

BENCHMARK(markupRender)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(markupHitTest)->Unit(benchmark::kMicrosecond);
// Three passes are enough here, as each one already contributes 499 samples.
BENCHMARK(markupDragFrame)->Unit(benchmark::kMillisecond)->Iterations(3);
