#pragma once

#include "app/markup/PinnedImageAnnotation.h"
#include "app/markup/PinnedImageScene.h"
#include "app/markup/PinnedImageTool.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

class QPainter;

namespace brovik {

// The markup editor's model of one pinned image: the image, the crop, the active
// tool and appearance, the marks and the selection, the zoom, the text being
// entered and the undo and redo lists. It holds no widgets; the toolbar, the
// canvas and the window observe its signals and call it, on the interface thread
// only. Coordinates are pixels of the full image, origin top-left, y downward.
//
// Changes of the selected mark are recorded as one undo step per gesture: a
// selection edit opens with beginSelectionEdit (or implicitly inside a one-step
// change) and records a `change` when finishSelectionEdit closes it.
class PinnedImageDocument : public QObject {
    Q_OBJECT
public:
    struct Edit {
        // A mark was appended at the end of the list.
        struct Added {
            PinnedImageAnnotation annotation;
            bool operator==(const Added&) const = default;
        };
        // The mark was removed from that index.
        struct Deleted {
            int index;
            PinnedImageAnnotation annotation;
            bool operator==(const Deleted&) const = default;
        };
        // The mark at that index changed.
        struct Changed {
            int index;
            PinnedImageAnnotation before;
            PinnedImageAnnotation after;
            bool operator==(const Changed&) const = default;
        };
        // The crop rectangle changed.
        struct Cropped {
            QRectF before;
            QRectF after;
            bool operator==(const Cropped&) const = default;
        };
        std::variant<Added, Deleted, Changed, Cropped> value;
        bool operator==(const Edit&) const = default;
    };

    // A document on the image; none for a null image. The image is kept in a
    // premultiplied format so drawing it is a plain copy.
    static std::unique_ptr<PinnedImageDocument> create(const QImage& image, QObject* parent = nullptr);

    // The red of new marks until the user picks another colour.
    static QColor defaultColor();

    const QImage& image() const { return scene_.image; }
    QRectF cropRect() const { return scene_.cropRect; }
    std::optional<PinnedImageTool> tool() const { return tool_; }
    QColor color() const { return color_; }
    // Stores the colour of new marks and restyles the selection (one undo step,
    // or part of an open selection edit).
    void setColor(const QColor& color);
    double lineWidth() const { return lineWidth_; }
    // Like setColor, for the stroke width.
    void setLineWidth(double width);
    // View points per image pixel chosen by the user; none fits the window.
    std::optional<double> zoom() const { return zoom_; }
    // Clamps to [min(fittedZoom, 0.1), 8]; a value that is not finite is ignored.
    void setZoom(double zoom);
    // Back to fitting the window.
    void fitZoom();
    // The zoom at which the crop fits the viewport, kept current by the canvas.
    double fittedZoom() const { return fittedZoom_; }
    void setFittedZoom(double zoom);
    // The zoom the canvas shows: the chosen one, or the fitted one.
    double effectiveZoom() const { return zoom_.value_or(fittedZoom_); }

    const QList<PinnedImageAnnotation>& annotations() const { return scene_.annotations; }
    std::optional<int> selectedIndex() const { return selectedIndex_; }
    // The mark at the selected index, when that index is valid.
    std::optional<PinnedImageAnnotation> selectedAnnotation() const;
    // Whether a selection edit is open.
    bool isEditingSelection() const { return editingBefore_.has_value(); }

    const QList<Edit>& undoEdits() const { return undoEdits_; }
    const QList<Edit>& redoEdits() const { return redoEdits_; }
    bool canUndo() const { return !undoEdits_.isEmpty(); }
    bool canRedo() const { return !redoEdits_.isEmpty(); }
    // Edited while anything can be undone.
    bool isEdited() const { return canUndo(); }

    // Where a text label goes while its text is being entered.
    std::optional<QPointF> pendingTextPoint() const { return pendingTextPoint_; }
    void setPendingTextPoint(std::optional<QPointF> point);
    QString textDraft() const { return textDraft_; }
    void setTextDraft(const QString& text);

    void beginSelectionEdit();
    void finishSelectionEdit();
    // Selects the topmost mark under the point (or nothing) and loads its colour
    // and width into the appearance without recording anything. An open
    // selection edit is finished first, so it is recorded against its own mark.
    void selectAnnotationAt(bool fillsShapes, QPointF point, double tolerance);
    void clearSelection();
    void moveSelection(double dx, double dy);
    void replaceSelection(const PinnedImageAnnotation& annotation);
    // Appends a finished mark (never a `select` one) and selects it.
    void addAnnotation(const PinnedImageAnnotation& annotation);
    // Removes the selected mark; false when nothing is selected.
    bool deleteSelection();
    void undo();
    void redo();
    // Makes the tool active, or turns it off when it is active already. An open
    // selection edit is finished first.
    void chooseTool(PinnedImageTool tool);
    // Turns the pending text into a label, unless it is blank; ends text entry.
    void commitText();
    // Crops to the whole pixels around the rectangle, within the current crop;
    // refuses an empty, unchanged or thinner than 2 pixels result.
    void crop(const QRectF& rect);
    // Whether dragging with no tool should pan: the crop does not fit the viewport.
    bool canPan(double viewportWidth, double viewportHeight, double scale) const;

    // A copy of what is drawn and rendered, safe to hand to another thread.
    const PinnedImageScene& scene() const { return scene_; }
    // Draws the crop (painter coordinates are crop pixels) with its marks and the
    // canvas's draft on top.
    void drawContent(QPainter& painter,
                     const std::optional<PinnedImageAnnotation>& draft = std::nullopt) const;
    // The crop with every mark as a PNG. Throws Error.
    QByteArray renderedPNGData() const;
    // The rendered PNG read back. Throws Error.
    QImage renderedImage() const;

signals:
    void cropRectChanged();
    void toolChanged();
    void appearanceChanged();
    void zoomChanged();
    void annotationsChanged();
    void selectionChanged();
    void historyChanged();
    void textEntryChanged();

private:
    explicit PinnedImageDocument(const QImage& image, QObject* parent);

    enum class SelectionChange { move, replace, color, lineWidth };
    void changeSelection(SelectionChange kind, const PinnedImageAnnotation* replacement, double dx,
                         double dy);
    void setSelectedIndex(std::optional<int> index);
    void loadSelectionAppearance();
    void setAnnotationAt(int index, const PinnedImageAnnotation& annotation);
    void setCropRect(const QRectF& rect);
    void setTool(std::optional<PinnedImageTool> tool);
    void setZoomValue(std::optional<double> zoom);
    void record(const Edit& edit);
    bool validSelection() const;

    PinnedImageScene scene_;
    std::optional<PinnedImageTool> tool_;
    QColor color_;
    double lineWidth_ = 4;
    std::optional<double> zoom_;
    double fittedZoom_ = 1;
    std::optional<int> selectedIndex_;
    bool loadingSelection_ = false;
    std::optional<PinnedImageAnnotation> editingBefore_;
    QList<Edit> undoEdits_;
    QList<Edit> redoEdits_;
    std::optional<QPointF> pendingTextPoint_;
    QString textDraft_;
};

} // namespace brovik
