/*
 * Holds a picture, its crop and its marks together with the selection, tool, colour, zoom and text
 * entry, and announces changes by signals. Adding, deleting, cropping and editing a mark append an
 * Edit to the undo list; undo and redo apply an Edit one way or the other and move it between two
 * lists. Changes to the selected mark run between beginSelectionEdit, which takes a snapshot, and
 * finishSelectionEdit, which records one Edit for the lot. The finish compares the snapshot with
 * the mark at the current index, so it has to come before the selection moves.
 */
#include "app/markup/PinnedImageDocument.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace brovik {

std::unique_ptr<PinnedImageDocument> PinnedImageDocument::create(const QImage& image, QObject* parent) {
    if (image.isNull())
        return nullptr;
    return std::unique_ptr<PinnedImageDocument>(new PinnedImageDocument(image, parent));
}

QColor PinnedImageDocument::defaultColor() {
    return QColor(255, 59, 48);
}

PinnedImageDocument::PinnedImageDocument(const QImage& image, QObject* parent)
    : QObject(parent)
    , color_(defaultColor()) {
    scene_.image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                 : QImage::Format_RGB32);
    scene_.cropRect = QRectF(0, 0, image.width(), image.height());
}

bool PinnedImageDocument::validSelection() const {
    return selectedIndex_ && *selectedIndex_ >= 0 && *selectedIndex_ < scene_.annotations.size();
}

std::optional<PinnedImageAnnotation> PinnedImageDocument::selectedAnnotation() const {
    if (!validSelection())
        return std::nullopt;
    return scene_.annotations[*selectedIndex_];
}

void PinnedImageDocument::setColor(const QColor& color) {
    if (color_ != color) {
        color_ = color;
        emit appearanceChanged();
    }
    changeSelection(SelectionChange::color, nullptr, 0, 0);
}

void PinnedImageDocument::setLineWidth(double width) {
    if (lineWidth_ != width) {
        lineWidth_ = width;
        emit appearanceChanged();
    }
    changeSelection(SelectionChange::lineWidth, nullptr, 0, 0);
}

// Limits the zoom to 8 at the top and to 0.1 or the fitted zoom, whichever is smaller, at the
// bottom. With a fitted zoom of 0.05, asking for 0.01 gives 0.05; with 0.6 it gives 0.1. NaN and
// infinity are ignored.
void PinnedImageDocument::setZoom(double zoom) {
    if (!std::isfinite(zoom))
        return;
    setZoomValue(std::min(std::max(zoom, std::min(fittedZoom_, 0.1)), 8.0));
}

void PinnedImageDocument::fitZoom() {
    setZoomValue(std::nullopt);
}

void PinnedImageDocument::setFittedZoom(double zoom) {
    if (!std::isfinite(zoom) || zoom <= 0 || zoom == fittedZoom_)
        return;
    fittedZoom_ = zoom;
    emit zoomChanged();
}

void PinnedImageDocument::setZoomValue(std::optional<double> zoom) {
    if (zoom_ == zoom)
        return;
    zoom_ = zoom;
    emit zoomChanged();
}

void PinnedImageDocument::setPendingTextPoint(std::optional<QPointF> point) {
    if (pendingTextPoint_ == point)
        return;
    pendingTextPoint_ = point;
    emit textEntryChanged();
}

void PinnedImageDocument::setTextDraft(const QString& text) {
    if (textDraft_ == text)
        return;
    textDraft_ = text;
    emit textEntryChanged();
}

// Does not close an open selection edit; the callers here run finishSelectionEdit first.
void PinnedImageDocument::setSelectedIndex(std::optional<int> index) {
    if (selectedIndex_ == index)
        return;
    selectedIndex_ = index;
    emit selectionChanged();
}

void PinnedImageDocument::setTool(std::optional<PinnedImageTool> tool) {
    if (tool_ == tool)
        return;
    tool_ = tool;
    emit toolChanged();
}

void PinnedImageDocument::setCropRect(const QRectF& rect) {
    if (scene_.cropRect == rect)
        return;
    scene_.cropRect = rect;
    emit cropRectChanged();
}

void PinnedImageDocument::setAnnotationAt(int index, const PinnedImageAnnotation& annotation) {
    // An index outside the list is ignored. Nothing is recorded here; that is the caller's part.
    if (index < 0 || index >= scene_.annotations.size())
        return;
    scene_.annotations[index] = annotation;
    emit annotationsChanged();
}

// A fresh edit makes the undone ones unusable, since their indexes assume the list as it was. Undo
// and redo append to the lists directly, because calling this would empty the redo list.
void PinnedImageDocument::record(const Edit& edit) {
    undoEdits_.append(edit);
    redoEdits_.clear();
    emit historyChanged();
}

void PinnedImageDocument::loadSelectionAppearance() {
    const std::optional<PinnedImageAnnotation> selected = selectedAnnotation();
    if (!selected)
        return;
    // While the flag is set, changeSelection ignores colour and width, so showing a mark's
    // appearance neither edits it nor adds to the history.
    loadingSelection_ = true;
    setColor(selected->color);
    setLineWidth(selected->width);
    loadingSelection_ = false;
}

void PinnedImageDocument::beginSelectionEdit() {
    // A second begin keeps the first snapshot, so undo returns to the state before the whole drag.
    if (editingBefore_ || !validSelection())
        return;
    editingBefore_ = scene_.annotations[*selectedIndex_];
}

void PinnedImageDocument::finishSelectionEdit() {
    if (!editingBefore_)
        return;
    const PinnedImageAnnotation before = *editingBefore_;
    editingBefore_.reset();
    if (!validSelection())
        return;
    const PinnedImageAnnotation& current = scene_.annotations[*selectedIndex_];
    // The tool and the text never change inside a selection edit.
    const bool changed = current.points != before.points || current.width != before.width ||
                         current.rotation != before.rotation || current.color != before.color;
    // Thirty moves taking a mark from x = 10 to x = 40 record one Edit with those two states; a
    // drag that ends where it began records none.
    if (changed)
        record(Edit{Edit::Changed{*selectedIndex_, before, current}});
}

// Applies one change to the selected mark. Called alone, it opens and closes its own edit and
// makes one undo step; inside an edit already open it only updates the mark and leaves the
// recording to whoever opened it. replacement is read only for SelectionChange::replace and must
// not be null there.
void PinnedImageDocument::changeSelection(SelectionChange kind, const PinnedImageAnnotation* replacement,
                                          double dx, double dy) {
    if ((kind == SelectionChange::color || kind == SelectionChange::lineWidth) && loadingSelection_)
        return;
    if (!validSelection())
        return;
    const bool wasOpen = editingBefore_.has_value();
    if (!wasOpen)
        beginSelectionEdit();
    PinnedImageAnnotation annotation = scene_.annotations[*selectedIndex_];
    switch (kind) {
    case SelectionChange::move:
        for (QPointF& point : annotation.points)
            point += QPointF(dx, dy);
        break;
    case SelectionChange::replace:
        annotation = *replacement;
        break;
    case SelectionChange::color:
        annotation.color = color_;
        break;
    case SelectionChange::lineWidth:
        annotation.width = lineWidth_;
        break;
    }
    if (annotation != scene_.annotations[*selectedIndex_])
        setAnnotationAt(*selectedIndex_, annotation);
    if (!wasOpen)
        finishSelectionEdit();
}

void PinnedImageDocument::moveSelection(double dx, double dy) {
    changeSelection(SelectionChange::move, nullptr, dx, dy);
}

void PinnedImageDocument::replaceSelection(const PinnedImageAnnotation& annotation) {
    changeSelection(SelectionChange::replace, &annotation, 0, 0);
}

void PinnedImageDocument::selectAnnotationAt(bool fillsShapes, QPointF point, double tolerance) {
    // An edit still open (a release that never arrived) belongs to the mark it
    // began on; closing it later would record it against the new selection.
    finishSelectionEdit();
    std::optional<int> hit;
    // Walks from the end of the list back, so where marks overlap the last one wins.
    for (int i = int(scene_.annotations.size()) - 1; i >= 0; --i) {
        if (scene_.annotations[i].contains(point, tolerance, fillsShapes)) {
            hit = i;
            break;
        }
    }
    setSelectedIndex(hit);
    loadSelectionAppearance();
}

void PinnedImageDocument::clearSelection() {
    finishSelectionEdit();
    setSelectedIndex(std::nullopt);
}

void PinnedImageDocument::addAnnotation(const PinnedImageAnnotation& annotation) {
    if (annotation.tool == PinnedImageTool::select)
        return;
    finishSelectionEdit();
    scene_.annotations.append(annotation);
    emit annotationsChanged();
    // Added needs no index: edits are undone in reverse order, so at its turn the mark is the last
    // in the list again.
    record(Edit{Edit::Added{annotation}});
    setSelectedIndex(int(scene_.annotations.size()) - 1);
    loadSelectionAppearance();
}

bool PinnedImageDocument::deleteSelection() {
    if (!validSelection())
        return false;
    // Closes the edit while its mark is still in the list; its Changed entry then comes before the
    // Deleted one, and undo meets them in the right order.
    finishSelectionEdit();
    const int index = *selectedIndex_;
    const PinnedImageAnnotation removed = scene_.annotations.takeAt(index);
    emit annotationsChanged();
    setSelectedIndex(std::nullopt);
    record(Edit{Edit::Deleted{index, removed}});
    return true;
}

void PinnedImageDocument::undo() {
    // An edit left open is recorded first if it changed the mark, and so becomes the step this
    // call takes back. The selection goes even when there is nothing to undo.
    finishSelectionEdit();
    setSelectedIndex(std::nullopt);
    if (undoEdits_.isEmpty())
        return;
    const Edit edit = undoEdits_.takeLast();
    if (std::holds_alternative<Edit::Added>(edit.value)) {
        if (!scene_.annotations.isEmpty()) {
            scene_.annotations.removeLast();
            emit annotationsChanged();
        }
    } else if (const auto* deleted = std::get_if<Edit::Deleted>(&edit.value)) {
        scene_.annotations.insert(std::clamp(deleted->index, 0, int(scene_.annotations.size())),
                                  deleted->annotation);
        emit annotationsChanged();
    } else if (const auto* changed = std::get_if<Edit::Changed>(&edit.value)) {
        setAnnotationAt(changed->index, changed->before);
    } else if (const auto* cropped = std::get_if<Edit::Cropped>(&edit.value)) {
        setCropRect(cropped->before);
        // Zoom is not part of the history, so a changed crop goes back to the fitted zoom.
        setZoomValue(std::nullopt);
    }
    redoEdits_.append(edit);
    emit historyChanged();
}

void PinnedImageDocument::redo() {
    finishSelectionEdit();
    setSelectedIndex(std::nullopt);
    if (redoEdits_.isEmpty())
        return;
    const Edit edit = redoEdits_.takeLast();
    if (const auto* added = std::get_if<Edit::Added>(&edit.value)) {
        scene_.annotations.append(added->annotation);
        emit annotationsChanged();
    } else if (const auto* deleted = std::get_if<Edit::Deleted>(&edit.value)) {
        if (deleted->index >= 0 && deleted->index < scene_.annotations.size()) {
            scene_.annotations.removeAt(deleted->index);
            emit annotationsChanged();
        }
    } else if (const auto* changed = std::get_if<Edit::Changed>(&edit.value)) {
        setAnnotationAt(changed->index, changed->after);
    } else if (const auto* cropped = std::get_if<Edit::Cropped>(&edit.value)) {
        setCropRect(cropped->after);
        setZoomValue(std::nullopt);
    }
    undoEdits_.append(edit);
    emit historyChanged();
}

void PinnedImageDocument::chooseTool(PinnedImageTool tool) {
    // Finishing first keeps a selection edit left open from being dropped with
    // the selection.
    finishSelectionEdit();
    setSelectedIndex(std::nullopt);
    // Choosing the active tool again switches it off.
    setTool(tool_ == tool ? std::nullopt : std::optional(tool));
}

void PinnedImageDocument::commitText() {
    // Text of spaces alone makes no label, but the entry is still closed below. The label keeps
    // the text as typed, untrimmed.
    if (pendingTextPoint_ && !textDraft_.trimmed().isEmpty()) {
        PinnedImageAnnotation label;
        label.tool = PinnedImageTool::text;
        label.points = {*pendingTextPoint_};
        label.color = color_;
        label.width = lineWidth_;
        label.text = textDraft_;
        addAnnotation(label);
    }
    setPendingTextPoint(std::nullopt);
    setTextDraft(QString());
}

// Grows the rectangle to whole pixels, then cuts it to the present crop, so a crop can only shrink
// and undo is the way back. Corners (10.4, 20.6) and (50.2, 60.1) become (10, 20) and (51, 61), an
// area of 41 × 41. Non-finite corners, areas under 2 pixels a side and an unchanged crop are
// refused, leaving tool and zoom alone.
void PinnedImageDocument::crop(const QRectF& rect) {
    const QRectF r = rect.normalized();
    if (!std::isfinite(r.left()) || !std::isfinite(r.top()) || !std::isfinite(r.right()) ||
        !std::isfinite(r.bottom()))
        return;
    const double left = std::floor(r.left());
    const double top = std::floor(r.top());
    const QRectF integral(left, top, std::ceil(r.right()) - left, std::ceil(r.bottom()) - top);
    const QRectF area = integral.intersected(scene_.cropRect);
    if (area.isEmpty() || area.width() < 2 || area.height() < 2 || area == scene_.cropRect)
        return;
    const QRectF before = scene_.cropRect;
    setCropRect(area);
    record(Edit{Edit::Cropped{before, area}});
    setZoomValue(std::nullopt);
    setTool(std::nullopt);
}

// Panning needs no tool active and a page more than half a point larger than the viewport in one
// direction, so a page that fits but for rounding stays put. At scale 0.5 in a viewport 400 wide,
// a crop 801 pixels wide (400.5) is not enough, one of 802 (401) is.
bool PinnedImageDocument::canPan(double viewportWidth, double viewportHeight, double scale) const {
    if (tool_)
        return false;
    return scene_.cropRect.width() * scale > viewportWidth + 0.5 ||
           scene_.cropRect.height() * scale > viewportHeight + 0.5;
}

void PinnedImageDocument::drawContent(QPainter& painter,
                                      const std::optional<PinnedImageAnnotation>& draft) const {
    scene_.draw(painter, draft);
}

QByteArray PinnedImageDocument::renderedPNGData() const {
    return scene_.renderPNGData();
}

// Decodes the same PNG bytes that renderedPNGData gives, so both results agree, at the cost of an
// encode and a decode.
QImage PinnedImageDocument::renderedImage() const {
    return PinnedImageScene::decodePNG(renderedPNGData());
}

} // namespace brovik
