#pragma once

#include "app/bar/preview/PreviewOverlayContent.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace brovik {

// One clipping shown large over the bar: its title with "Markup" and "Close"
// (the bar's Escape closes it too), then its image or its text in a selectable, scrolling monospaced
// box; on one header line, or in two rows when `compact` (the side layouts). At
// most 700 by 300. An image is decoded scaled on a worker thread; one that does
// not decode shows the text instead.
class PreviewOverlay : public QWidget {
    Q_OBJECT
public:
    PreviewOverlay(PreviewOverlayContent::Model model, bool compact, QWidget* parent = nullptr);
    ~PreviewOverlay() override;

    std::function<void()> onPinToScreen;
    std::function<void()> onClose;

    QLabel* titleLabel() const { return title_; }
    QPushButton* markupButton() const { return markup_; }
    QPushButton* closeButton() const { return close_; }
    // The shown image, while the content is one; null otherwise.
    QLabel* imageView() const;
    // The text box, while the content is text; null otherwise.
    QPlainTextEdit* textView() const;
    // Whether the header takes two rows.
    bool compact() const { return compact_; }

    // The overlay's frame centred in `area`, at most 700 by 300.
    static QRect frameIn(const QRect& area);
    // The overlay's frame over a bottom bar too low for it (all in global
    // pixels): as wide as the bar allows, as high as allowed, its bottom 18
    // pixels above the bar's, reaching up above the bar but not past the top of
    // `available`.
    static QRect frameAbove(const QRect& bar, const QRect& available);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showImage(const QImage& image);
    void showText();
    void fitImage();

    PreviewOverlayContent::Model model_;
    bool compact_;
    QVBoxLayout* layout_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* markup_ = nullptr;
    QPushButton* close_ = nullptr;
    QLabel* image_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QImage decoded_;
};

} // namespace brovik
