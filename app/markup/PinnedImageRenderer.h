#pragma once

#include "app/markup/PinnedImageScene.h"
#include "core/support/Error.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QImage>
#include <QObject>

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

    // Starts rendering the scene; with `encodePNG` the PNG data comes too.
    void render(const PinnedImageScene& scene, bool encodePNG);
    bool isRendering() const;

signals:
    // The rendered crop and, when asked for, its PNG data.
    void rendered(const QImage& image, const QByteArray& pngData);
    void failed(const brovik::Error& error);

private:
    struct Result {
        QImage image;
        QByteArray pngData;
        std::optional<Error> error;
    };
    QFutureWatcher<Result>* watcher_ = nullptr;
    quint64 generation_ = 0;
};

} // namespace brovik
