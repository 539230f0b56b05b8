#pragma once

#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace brovik {

class ClippingTextView;
class ImageCanvasStatus;
class ImageZoomControl;
class MarkupControlsModel;
class MarkupToolbar;
class PinnedClippingState;
class PinnedImageCanvas;
class WindowOpacityControl;

// The sheet of Extract Text: progress with Cancel, the recognised text to review
// and copy, or why there is none (with Retry, and Relaunch when recognition
// stopped responding). Shown while the state says so; going away, by any
// means, drops the recognition and leaves the flow idle.
class ExtractedTextSheet : public QDialog {
    Q_OBJECT
public:
    ExtractedTextSheet(PinnedClippingState& state, QWidget* parent);

    // Called with the text to copy; true when it was copied.
    std::function<bool(const QString&)> onCopyText;
    std::function<void()> onRelaunch;

    void refresh();
    QStackedWidget* body() const { return body_; }
    QPlainTextEdit* editor() const { return editor_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* unavailableTitle() const { return unavailableTitle_; }
    QPushButton* retryButton() const { return retry_; }
    QPushButton* relaunchButton() const { return relaunch_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    PinnedClippingState& state_;
    QStackedWidget* body_;
    QPlainTextEdit* editor_;
    QPushButton* copy_;
    QPushButton* cancel_;
    QLabel* unavailableTitle_;
    QLabel* unavailableText_;
    QPushButton* retry_;
    QPushButton* relaunch_;
};

// The content of a pinned window: the selectable text of a text, link or file
// clipping, or the picture in the markup editor with its toolbar; below either,
// the bar with zoom, opacity, status and Extract Text (hidden in display mode).
// It shows the state's error in an alert and clears its feedback after 2 s.
class PinnedClippingView : public QWidget {
    Q_OBJECT
public:
    PinnedClippingView(PinnedClippingState& state, double textSize, QWidget* parent = nullptr);
    ~PinnedClippingView() override;

    // An excerpt of the text was copied; true when it reached the clipboard.
    std::function<bool(const QString& text, bool extracted)> onCopySelection;
    std::function<void(double)> onOpacityChanged;
    std::function<void()> onRelaunch;

    ClippingTextView* textView() const { return textView_; }
    PinnedImageCanvas* canvas() const { return canvas_; }
    MarkupToolbar* markupToolbar() const { return toolbar_; }
    WindowOpacityControl* opacityControl() const { return opacity_; }
    QPushButton* extractTextButton() const { return extract_; }
    QWidget* bottomBar() const { return bottomBar_; }
    QWidget* markupStrip() const { return strip_; }
    ExtractedTextSheet* extractedTextSheet() const { return sheet_; }
    QMessageBox* errorAlert() const { return alert_; }

    // The height of the markup strip and the bottom bar, as laid out now.
    double controlsHeight() const;

    // How long feedback stays, in milliseconds.
    static constexpr int feedbackMilliseconds = 2000;

private:
    void applyDisplayMode();
    void showError();
    void showSheet();

    PinnedClippingState& state_;
    MarkupControlsModel* controls_ = nullptr;
    ClippingTextView* textView_ = nullptr;
    PinnedImageCanvas* canvas_ = nullptr;
    MarkupToolbar* toolbar_ = nullptr;
    QWidget* strip_ = nullptr;
    QWidget* bottomBar_ = nullptr;
    WindowOpacityControl* opacity_ = nullptr;
    QPushButton* extract_ = nullptr;
    ExtractedTextSheet* sheet_ = nullptr;
    QMessageBox* alert_ = nullptr;
    QTimer feedbackTimer_;
};

} // namespace brovik
