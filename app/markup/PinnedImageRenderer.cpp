/*
 * Runs scene rendering, PNG encoding and an optional callback on a worker thread, then reports by
 * signal from the thread that owns the renderer. Both public requests go through start, which
 * numbers each one. A finished job compares its number with the latest and stays silent when they
 * differ, so a preview request also overtakes a pending copy.
 */
#include "app/markup/PinnedImageRenderer.h"

#include <QtConcurrent/QtConcurrentRun>

namespace brovik {

PinnedImageRenderer::PinnedImageRenderer(QObject* parent)
    : QObject(parent) {}

PinnedImageRenderer::~PinnedImageRenderer() = default;

bool PinnedImageRenderer::isRendering() const {
    return watcher_ && watcher_->isRunning();
}

void PinnedImageRenderer::render(const PinnedImageScene& scene, bool encodePNG, Measure measure) {
    start(scene, encodePNG, std::move(measure), {});
}

void PinnedImageRenderer::renderForCopy(const PinnedImageScene& scene, Derive derive) {
    start(scene, true, {}, std::move(derive));
}

void PinnedImageRenderer::start(const PinnedImageScene& scene, bool encodePNG, Measure measure,
                                Derive derive) {
    const quint64 generation = ++generation_;
    // A watcher per request: one that is overtaken reports to nobody.
    auto* watcher = new QFutureWatcher<Result>(this);
    watcher_ = watcher;
    // Connected before setFuture, so even a job that ends at once is reported.
    connect(watcher, &QFutureWatcher<Result>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // Cleared before any signal goes out, so a slot that asks isRendering gets false. An
        // overtaken job leaves the newer watcher in place.
        if (watcher_ == watcher)
            watcher_ = nullptr;
        if (generation != generation_)
            return;
        const Result result = watcher->result();
        if (result.error) {
            emit failed(*result.error);
            return;
        }
        if (result.derived) {
            emit renderedForCopy(result.pngData, *result.derived);
            return;
        }
        emit rendered(result.image, result.pngData);
        // A slot of `rendered` may have started another request; these measures would then belong
        // to an old picture.
        if (generation == generation_ && !result.measures.isEmpty())
            emit measured(result.measures);
    });
    // The job works on captured copies and never touches the renderer. Only Error is turned into a
    // result here, so the callbacks should throw nothing else.
    watcher->setFuture(
        QtConcurrent::run([scene, encodePNG, measure = std::move(measure), derive = std::move(derive)] {
            Result result;
            try {
                result.image = scene.render();
                if (encodePNG || measure || derive)
                    result.pngData = PinnedImageScene::encodePNG(result.image);
                if (measure)
                    result.measures = measure(result.pngData);
                if (derive) {
                    result.derived = derive(result.pngData);
                    result.image = QImage(); // a copy needs only the data
                }
            } catch (const Error& error) {
                result.error = error;
            }
            return result;
        }));
}

} // namespace brovik
