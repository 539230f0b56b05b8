#include "app/pinned/PinnedClippingController.h"

#include "app/markup/PinnedImageDocument.h"
#include "app/markup/PinnedImageRenderer.h"
#include "app/markup/PinnedImageTool.h"
#include "app/pinned/PinnedClippingPanel.h"
#include "app/pinned/PinnedClippingState.h"
#include "app/pinned/PinnedClippingView.h"
#include "app/pinned/PinnedClippingWindowModel.h"
#include "app/windowing/DesktopDialogs.h"
#include "core/model/AppSettings.h"
#include "core/model/Clipping.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace brovik {

PinnedClippingController::~PinnedClippingController() = default;

namespace {

// The window: its state, the decisions over it and the panel showing them.
class PinnedClippingWindow final : public PinnedClippingController {
public:
    explicit PinnedClippingWindow(const Setup& setup)
        : state_(setup.clipping ? PinnedClippingState::of(*setup.clipping)
                                : std::make_unique<PinnedClippingState>(PinnedClippingSource{})) {
        // Without dialogs of its own choosing, the window asks through the
        // desktop's, raised in front of it and transient for it.
        if (setup.dialogs) {
            dialogs_ = setup.dialogs;
        } else {
            ownDialogs_ = std::make_unique<DesktopDialogs>([this]() -> QWidget* { return panel_.get(); });
            dialogs_ = ownDialogs_.get();
        }
        if (PinnedImageDocument* document = state_->imageDocument(); document && setup.settings) {
            document->setLineWidth(setup.settings->markupStrokeWidth());
            if (const std::optional<QString> raw = setup.settings->markupDefaultTool()) {
                if (const std::optional<PinnedImageTool> tool = PinnedImageTools::fromRawValue(*raw))
                    document->chooseTool(*tool);
            }
        }
        model_ = std::make_unique<PinnedClippingWindowModel>(
            *state_, PinnedClippingWindowModel::Services{
                         .pasteService = setup.pasteService,
                         .pasteboard = setup.pasteboard,
                         .settings = setup.settings,
                         .dialogs = dialogs_,
                         .onCopyToHistory = setup.onCopyToHistory,
                         .onCopyToHistoryInBackground = setup.onCopyToHistoryInBackground,
                         .onCopyExcerptToHistory = setup.onCopyExcerptToHistory,
                         .close = [this] { panel_->close(); },
                         .setWindowOpacity = [this](double opacity) { panel_->setWindowOpacity(opacity); },
                         .copyRenderer = &copyRenderer_});
        const QString title = PinnedClippingWindowModel::windowTitle(
            setup.clipping ? setup.clipping->title() : std::nullopt, *state_);
        panel_ = std::make_unique<PinnedClippingPanel>(title, *state_, *model_, setup.textSize);
        panel_->view()->onRelaunch = setup.requestRelaunch;
        panel_->onClosed = [this] {
            state_->cancelRecognition();
            state_->setRecognitionPhase(TextRecognitionPhase::idle);
            if (onDismiss)
                onDismiss();
        };

        const QPoint mouse = QCursor::pos();
        const QScreen* screen = QGuiApplication::screenAt(mouse);
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        std::optional<QSizeF> picture;
        if (const PinnedImageDocument* document = state_->imageDocument())
            picture = document->cropRect().size();
        const QSizeF size = PinnedClippingWindowModel::contentSize(
            picture, screen ? std::optional(QRectF(screen->availableGeometry())) : std::nullopt,
            panel_->controlsHeight());
        panel_->setMinimumSize(PinnedClippingWindowModel::minimumSize(picture.has_value()).toSize());
        panel_->resize(size.toSize());
        // Once the window manager has framed the window, its real frame decides:
        // placed again when the frame differs from the one assumed.
        panel_->onFrameKnown = [this] {
            const QMargins margins = frameMargins();
            if (margins == placedMargins_)
                return;
            lastFrameMargins() = margins;
            if (placedAt_)
                positionPanel(*placedAt_);
        };
        positionPanel(mouse);
    }

    ~PinnedClippingWindow() override {
        // Going with its owner is not a close the owner should hear about.
        panel_->onClosed = nullptr;
    }

    QWidget* panel() const override { return panel_.get(); }

    void positionPanel(const QPointF& screenPoint) override {
        QList<QRectF> frames;
        for (const QScreen* screen : QGuiApplication::screens())
            frames.append(QRectF(screen->availableGeometry()));
        const QScreen* primary = QGuiApplication::primaryScreen();
        // The frame's size: the window manager's title bar and borders around
        // the window, as framed now or, before it is, as the last window was.
        placedAt_ = screenPoint;
        placedMargins_ = frameMargins();
        const QSize size = panel_->size().grownBy(placedMargins_);
        const QRectF frame = PinnedClippingWindowModel::placedFrame(
            QSizeF(size), screenPoint, frames,
            primary ? std::optional(QRectF(primary->availableGeometry())) : std::nullopt);
        // A window's position is its frame's top-left corner.
        panel_->move(frame.topLeft().toPoint());
    }

private:
    // The frames the window manager draws round pinned windows, learnt from the
    // last one framed.
    static QMargins& lastFrameMargins() {
        static QMargins margins;
        return margins;
    }

    QMargins frameMargins() const {
        // Asked of the window manager (its _NET_FRAME_EXTENTS) once it has
        // framed the window; none yet before that.
        const QWindow* window = panel_->windowHandle();
        const QMargins framed = window && panel_->isVisible() ? window->frameMargins() : QMargins();
        return framed.isNull() ? lastFrameMargins() : framed;
    }

    Dialogs* dialogs_ = nullptr;
    std::unique_ptr<Dialogs> ownDialogs_;
    PinnedImageRenderer copyRenderer_;
    std::optional<QPointF> placedAt_;
    QMargins placedMargins_;
    std::unique_ptr<PinnedClippingState> state_;
    std::unique_ptr<PinnedClippingWindowModel> model_;
    std::unique_ptr<PinnedClippingPanel> panel_;
};

} // namespace

std::unique_ptr<PinnedClippingController> PinnedClippingController::make(const Setup& setup) {
    return std::make_unique<PinnedClippingWindow>(setup);
}

PinnedClippingController::SaveResult PinnedClippingController::saveToFile(const PinnedClippingState& state,
                                                                          AppSettings* settings,
                                                                          Dialogs& dialogs) {
    return PinnedClippingWindowModel::saveToFile(state, settings, dialogs);
}

} // namespace brovik
