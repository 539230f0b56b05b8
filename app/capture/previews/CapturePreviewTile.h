#pragma once

#include "app/capture/previews/CapturePreviewItem.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace brovik {

// One capture preview: a 216 x 184 card with a header in the source application's
// colour (title and dismiss), the screenshot, and a footer with the countdown (the pin
// button while the pointer is over the card or it is pinned) and the copy button. The
// pointer resting on the card pauses its countdown; a secondary click opens the
// clipping's menu when the preview has one. Reads its item and writes only its hover,
// menu and pin flags; everything else goes through the callbacks. Never takes the focus.
class CapturePreviewTile : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> open;
        std::function<void()> dismiss;
        std::function<void()> copy;
    };

    // What is laid over the screenshot, the first that holds.
    enum class Overlay { none, readingText, copied, markup };
    static Overlay overlay(const CapturePreviewItem& item);

    static constexpr int tileWidth = 216;
    static constexpr int tileHeight = 184;
    static constexpr int headerHeight = 34;
    static constexpr int footerHeight = 30;
    static constexpr double cornerRadius = 10;

    CapturePreviewTile(std::shared_ptr<CapturePreviewItem> item, Callbacks callbacks,
                       QWidget* parent = nullptr);
    ~CapturePreviewTile() override;

    const std::shared_ptr<CapturePreviewItem>& item() const { return item_; }

    QAbstractButton* titleButton() const { return title_; }
    QAbstractButton* dismissButton() const { return dismiss_; }
    QAbstractButton* imageButton() const { return image_; }
    QAbstractButton* pinButton() const { return pin_; }
    QAbstractButton* copyButton() const { return copy_; }
    QLabel* countdownLabel() const { return countdown_; }
    QLabel* sourceIconLabel() const { return sourceIcon_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void refresh();

    std::shared_ptr<CapturePreviewItem> item_;
    Callbacks callbacks_;
    QAbstractButton* title_ = nullptr;
    QAbstractButton* dismiss_ = nullptr;
    QAbstractButton* image_ = nullptr;
    QAbstractButton* pin_ = nullptr;
    QAbstractButton* copy_ = nullptr;
    QLabel* countdown_ = nullptr;
    QLabel* sourceIcon_ = nullptr;
};

} // namespace brovik
