#pragma once

#include <QWidget>

namespace brovik {

class PinnedImageCanvasView;
class PinnedImageDocument;
class PinnedImageScrollView;

// The markup canvas as the pinned window places it: the scroll view over the
// canvas view, showing a document, with scroll bars except in display mode.
class PinnedImageCanvas : public QWidget {
    Q_OBJECT
public:
    explicit PinnedImageCanvas(QWidget* parent = nullptr);

    void setDocument(PinnedImageDocument* document);
    void setDisplayMode(bool displayMode);

    PinnedImageScrollView* scrollView() const { return scrollView_; }
    PinnedImageCanvasView* canvasView() const;

signals:
    // Escape with no draft and no tool: the window decides (it closes).
    void escapePassedOn();

private:
    PinnedImageScrollView* scrollView_;
};

} // namespace brovik
