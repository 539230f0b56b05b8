#pragma once

#include "app/cards/CardModel.h"
#include "app/cards/PressTravel.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace brovik {

class Clipping;
class ClippingTextView;

// One clipping as a card of the bar's strip: a square of 200 points times the
// zoom with a header (accent strip, kind title, drag handle, paste shortcut,
// source-app icon), the content (selectable text, colour swatch, image or file
// thumbnail) and a footer (age, copy button, size). The card only draws and
// reports: a single click selects once the double-click interval has passed, a
// double click pastes and does not select, a drag of 8 points or more from the
// header, a swatch or an image moves the card. The strip reuses cards: binding
// one to another clipping resets everything it loaded for the previous one.
class ClippingCard : public QWidget {
    Q_OBJECT
public:
    static constexpr double side = 200;
    static constexpr double headerHeight = 44;
    static constexpr double footerHeight = 28;
    static constexpr double dragThreshold = 8;

    explicit ClippingCard(QWidget* parent = nullptr);
    ~ClippingCard() override;

    // The clipping shown; read, never written. It must outlive its binding: the
    // strip binds the card to another clipping (or to none) before it goes.
    void setClipping(Clipping* clipping);
    Clipping* clipping() const { return clipping_; }
    void setShortcutNumber(std::optional<int> number);
    const std::optional<int>& shortcutNumber() const { return shortcutNumber_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    void setZoom(double zoom);
    void setTextSize(double points);
    void setCopied(bool copied);
    bool isCopied() const { return copied_; }

    std::function<void()> onSelect;
    std::function<void()> onPaste;
    // The selected text, or none to copy the whole clipping.
    std::function<void(const std::optional<QString>&)> onCopy;
    // Positions in the pin-drag space's coordinates (the bar's).
    std::function<void(const QPointF&)> onPinDragChanged;
    std::function<void(const QPointF&)> onPinDragEnded;
    // The widget whose coordinates drag positions are given in; the card's window
    // when none is set.
    void setPinDragSpace(QWidget* space) { pinDragSpace_ = space; }

    // Seams for tests and benchmarks.
    using FileFactsReader = std::function<CardModel::FileFacts(const QUrl&, bool)>;
    void setFileFactsReader(FileFactsReader reader) { readFileFacts_ = std::move(reader); }
    void setDoubleClickInterval(int milliseconds) { clickTimer_.setInterval(milliseconds); }
    void setClock(std::function<QDateTime()> now) { now_ = std::move(now); }

    const CardModel& model() const { return model_; }
    CardModel::Content content() const;
    // The parts assistive technologies name, and where each sits in the card.
    QList<CardModel::AccessiblePart> accessibleParts() const;
    QRect accessiblePartRect(CardModel::AccessiblePart::Kind kind) const;
    ClippingTextView* textView() const { return textView_; }
    // Whether the card image or thumbnail is still being decoded.
    bool imagePending() const { return imagePending_; }
    // Reads the full text of a text or link clipping: once, or again when forced.
    // A text that is not in memory yet is read off the interface thread.
    void loadFullText(bool force);

    QRectF headerRect() const;
    QRectF contentRect() const;
    QRectF footerRect() const;
    QRectF copyButtonRect() const;

    QSize sizeHint() const override;

signals:
    // The file facts of the current binding were applied.
    void fileFactsLoaded();
    // The full text of the current binding was applied.
    void fullTextLoaded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    enum class Press { none, tap, dragOrTap, copyButton };

    void rebind();
    void layoutContent();
    void requestImage();
    void startFileFacts();
    void stopFileFacts();
    void stopFullText();
    void applyFullText(std::uint64_t token, std::optional<QString> text);
    // Counts the characters of a text or link whose preview is not the whole of it.
    void countCharacters();
    void applyFileFacts(std::uint64_t token, const CardModel::FileFacts& facts);
    QPointF pinDragPoint(const QPointF& globalPosition) const;
    Press pressKind(const QPointF& position) const;
    QString toolTipAt(const QPointF& position) const;
    // Where the header's title, drag handle and shortcut go.
    struct HeaderLayout {
        QString title; // as drawn, cut only when it must be
        bool titleCut = false;
        QRectF titleRect;
        double handleLeft = 0;
        QString shortcut; // empty without a shortcut
        bool compactShortcut = false;
        QRectF shortcutRect;
    };
    HeaderLayout headerLayout(const QRectF& header) const;

    // Marks the look changed and schedules a paint of the area (all of the card
    // when null).
    void restyle(const QRect& area = {});
    void paintLook(QPainter& painter);
    void paintHeader(QPainter& painter, const QRectF& header);
    void paintSourceIcon(QPainter& painter, const QRectF& frame);
    void paintSwatch(QPainter& painter, const QRectF& area, const ClipColor& color);
    void paintFooter(QPainter& painter, const QRectF& footer);

    CardModel model_;
    Clipping* clipping_ = nullptr;
    std::optional<int> shortcutNumber_;
    bool selected_ = false;
    double zoom_ = 1;
    double textSize_ = 13;
    bool copied_ = false;
    QPointer<QWidget> pinDragSpace_;
    FileFactsReader readFileFacts_;
    std::function<QDateTime()> now_;

    // The card image of an image clipping or the thumbnail of a file clipping.
    std::optional<QImage> image_;
    bool imagePending_ = false;
    std::optional<QImage> applicationIcon_;
    QColor accent_;

    // What the card draws itself (all but the text view), kept until one of the
    // things it depends on changes: the look's revision (raised by restyle), the
    // size, the pixel ratio and the age text.
    struct LookKey {
        std::uint64_t revision = 0;
        QSize size;
        qreal pixelRatio = 1;
        QString age;
        bool operator==(const LookKey&) const = default;
    };
    QPixmap look_;
    std::optional<LookKey> lookKey_;
    std::uint64_t lookRevision_ = 0;

    ClippingTextView* textView_ = nullptr;
    QPointer<QFutureWatcher<CardModel::FileFacts>> fileFacts_;
    QPointer<QFutureWatcher<std::optional<QString>>> fullTextLoad_;
    QPointer<QFutureWatcher<qint64>> characterCountLoad_;

    Press press_ = Press::none;
    PressTravel travel_{dragThreshold}; // moved: the press became a drag
    bool doubleTap_ = false;
    QTimer clickTimer_;
    QTimer ageTimer_;
};

} // namespace brovik
