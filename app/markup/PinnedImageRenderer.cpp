#include "app/markup/PinnedImageRenderer.h"

#include <QtConcurrent/QtConcurrentRun>

namespace brovik {

PinnedImageRenderer::PinnedImageRenderer(QObject* parent)
    : QObject(parent) {}

PinnedImageRenderer::~PinnedImageRenderer() = default;

bool PinnedImageRenderer::isRendering() const {
    return watcher_ && watcher_->isRunning();
}

void PinnedImageRenderer::render(const PinnedImageScene& scene, bool encodePNG) {
    const quint64 generation = ++generation_;
    // A watcher per request: one that is overtaken reports to nobody.
    auto* watcher = new QFutureWatcher<Result>(this);
    watcher_ = watcher;
    connect(watcher, &QFutureWatcher<Result>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (watcher_ == watcher)
            watcher_ = nullptr;
        if (generation != generation_)
            return;
        const Result result = watcher->result();
        if (result.error)
            emit failed(*result.error);
        else
            emit rendered(result.image, result.pngData);
    });
    watcher->setFuture(QtConcurrent::run([scene, encodePNG] {
        Result result;
        try {
            result.image = scene.render();
            if (encodePNG)
                result.pngData = PinnedImageScene::encodePNG(result.image);
        } catch (const Error& error) {
            result.error = error;
        }
        return result;
    }));
}

} // namespace brovik
