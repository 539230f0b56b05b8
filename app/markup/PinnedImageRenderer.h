#pragma once

#include "app/markup/PinnedImageScene.h"
#include "core/support/Error.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

namespace brovik {

// Renders snapshots of a pinned image on a worker thread, so large pictures and
// PNG encoding never hold up the interface. Only the latest request reports
// back: a result that a newer request has overtaken is dropped, and whoever
// shows the picture keeps the old one until `rendered` brings the new one.
class PinnedImageRenderer : public QObject {
    Q_OBJECT
public:
    explicit PinnedImageRenderer(QObject* parent = nullptr);
    ~PinnedImageRenderer() override;

    // Measures the PNG data on the worker, after encoding (byte counts of the
    // copies it would make, say). Runs off the interface thread.
    using Measure = std::function<QList<qint64>(const QByteArray& pngData)>;

    // Makes data of the PNG data on the worker (a reduced copy, say). Runs off
    // the interface thread; throws Error when it cannot.
    using Derive = std::function<QByteArray(const QByteArray& pngData)>;

    // Starts rendering the scene; with `encodePNG` the PNG data comes too, and
    // with `measure` (which implies encoding) its measures.
    void render(const PinnedImageScene& scene, bool encodePNG, Measure measure = {});
    // Renders and encodes the scene for a copy, and derives the data the
    // clipboard gets from it.
    void renderForCopy(const PinnedImageScene& scene, Derive derive);
    bool isRendering() const;

signals:
    // The rendered crop and, when asked for, its PNG data and measures.
    void rendered(const QImage& image, const QByteArray& pngData);
    void measured(const QList<qint64>& measures);
    // A copy's PNG data and the data derived from it.
    void renderedForCopy(const QByteArray& pngData, const QByteArray& derived);
    void failed(const brovik::Error& error);

private:
    struct Result {
        QImage image;
        QByteArray pngData;
        QList<qint64> measures;
        std::optional<QByteArray> derived;
        std::optional<Error> error;
    };
    void start(const PinnedImageScene& scene, bool encodePNG, Measure measure, Derive derive);
    QFutureWatcher<Result>* watcher_ = nullptr;
    quint64 generation_ = 0;
};

} // namespace brovik
