#include "app/pinned/PinnedClippingController.h"

#include "app/shell/Dialogs.h"
#include "core/support/Logging.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QSaveFile>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace brovik {

PinnedClippingController::~PinnedClippingController() = default;

QRectF PinnedClippingController::centredFrame(const QSizeF& size, const QPointF& point,
                                              const QList<QRectF>& visibleFrames, const QRectF& fallback) {
    QRectF screen = fallback;
    for (const QRectF& frame : visibleFrames) {
        if (frame.contains(point)) {
            screen = frame;
            break;
        }
    }
    QRectF frame(QPointF(point.x() - size.width() / 2, point.y() - size.height() / 2), size);
    if (screen.isEmpty())
        return frame;
    // Inside the screen; a panel larger than the screen keeps its top-left corner on it.
    frame.moveLeft(std::max(screen.left(), std::min(frame.left(), screen.right() - frame.width())));
    frame.moveTop(std::max(screen.top(), std::min(frame.top(), screen.bottom() - frame.height())));
    return frame;
}

namespace {

// The clipping in a small frameless window above the others, closed by its
// button or Escape.
class StandInPanel : public QWidget {
public:
    StandInPanel(const PinnedClippingState& state, double textSize)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
        setObjectName(QStringLiteral("PinnedClippingPanel"));
        setWindowTitle(state.title);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(10, 8, 10, 10);
        auto* header = new QHBoxLayout;
        auto* title = new QLabel(state.title, this);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        header->addWidget(title, 1);
        auto* close = new QToolButton(this);
        close->setText(QStringLiteral("✕"));
        close->setAutoRaise(true);
        close->setToolTip(QStringLiteral("Close"));
        connect(close, &QToolButton::clicked, this, &QWidget::close);
        header->addWidget(close);
        column->addLayout(header);

        auto* body = new QLabel(this);
        body->setObjectName(QStringLiteral("PinnedClippingContent"));
        QImage image;
        if (state.imageData) {
            QBuffer buffer;
            buffer.setData(*state.imageData);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            reader.setAutoTransform(true);
            image = reader.read();
        }
        if (!image.isNull()) {
            body->setPixmap(
                QPixmap::fromImage(image.scaled(std::min(image.width(), 480), std::min(image.height(), 480),
                                                Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        } else {
            QFont font = body->font();
            font.setPointSizeF(textSize);
            body->setFont(font);
            body->setText(state.text.value_or(QString()).left(4000));
            body->setWordWrap(true);
            body->setTextInteractionFlags(Qt::TextSelectableByMouse);
            body->setMaximumWidth(480);
        }
        column->addWidget(body, 1);
        adjustSize();
    }

    std::function<void()> closed;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (closed)
            closed();
    }
};

class StandInPinnedClipping final : public PinnedClippingController {
public:
    explicit StandInPinnedClipping(const Setup& setup)
        : panel_(std::make_unique<StandInPanel>(setup.clipping ? PinnedClippingState::of(*setup.clipping)
                                                               : PinnedClippingState{},
                                                setup.textSize)) {
        qCInfo(lcBrovik, "Pinned windows show the clipping only; markup and copying come later");
        panel_->closed = [this] {
            if (onDismiss)
                onDismiss();
        };
        positionPanel(QCursor::pos());
    }

    QWidget* panel() const override { return panel_.get(); }

    void positionPanel(const QPointF& screenPoint) override {
        QList<QRectF> frames;
        for (const QScreen* screen : QGuiApplication::screens())
            frames.append(QRectF(screen->availableGeometry()));
        const QScreen* primary = QGuiApplication::primaryScreen();
        const QRectF frame = centredFrame(QSizeF(panel_->size()), screenPoint, frames,
                                          primary ? QRectF(primary->availableGeometry()) : QRectF());
        panel_->move(frame.topLeft().toPoint());
    }

private:
    std::unique_ptr<StandInPanel> panel_;
};

} // namespace

std::unique_ptr<PinnedClippingController> PinnedClippingController::make(const Setup& setup) {
    return std::make_unique<StandInPinnedClipping>(setup);
}

std::optional<Error> PinnedClippingController::saveToFile(const PinnedClippingState& state,
                                                          Dialogs& dialogs) {
    const bool image = state.imageData.has_value();
    const std::optional<QString> path = dialogs.chooseSaveFile(
        {.title = QStringLiteral("Save as…"),
         .suggestedName = state.suggestedFileName(),
         .filter = image ? QStringLiteral("PNG image (*.png)") : QStringLiteral("Plain text (*.txt)")});
    if (!path)
        return std::nullopt;

    QByteArray bytes;
    if (image) {
        QBuffer buffer;
        buffer.setData(*state.imageData);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        if (reader.format() == "png") {
            bytes = *state.imageData;
        } else {
            reader.setAutoTransform(true);
            const QImage decoded = reader.read();
            QBuffer out(&bytes);
            out.open(QIODevice::WriteOnly);
            if (decoded.isNull() || !decoded.save(&out, "PNG"))
                return Error(CocoaError::domain, CocoaError::fileWriteUnknown,
                             QStringLiteral("The image could not be converted to PNG."));
        }
    } else {
        if (!state.text)
            return Error(CocoaError::domain, CocoaError::fileWriteUnknown,
                         QStringLiteral("The clipping has no text to save."));
        bytes = state.text->toUtf8();
    }

    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        Error error(CocoaError::domain, CocoaError::fileWriteUnknown,
                    QStringLiteral("The file “%1” could not be saved: %2").arg(*path, file.errorString()));
        error.userInfo.insert(QStringLiteral("NSFilePath"), *path);
        return error;
    }
    return std::nullopt;
}

} // namespace brovik
