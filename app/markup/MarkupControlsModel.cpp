/*
 * Translates between the markup controls and the document: getters turn document state into texts,
 * flags and slider positions, and setters check or limit input before passing it on. Changes in
 * the document come back as the single signal changed, after which the controls read everything
 * again. A null document is allowed; getters then return neutral defaults and setters do nothing.
 */
#include "app/markup/MarkupControlsModel.h"

#include "app/markup/PinnedImageDocument.h"

#include <algorithm>
#include <cmath>

namespace brovik {

MarkupControlsModel::MarkupControlsModel(PinnedImageDocument* document, QObject* parent)
    : QObject(parent)
    , document_(document) {
    if (!document)
        return;
    // The list deduces one common type, so every signal in it needs the same signature. One edit
    // may emit several of them, so listeners must cope with repeated changed signals.
    for (auto signal : {&PinnedImageDocument::cropRectChanged, &PinnedImageDocument::toolChanged,
                        &PinnedImageDocument::appearanceChanged, &PinnedImageDocument::zoomChanged,
                        &PinnedImageDocument::annotationsChanged, &PinnedImageDocument::selectionChanged,
                        &PinnedImageDocument::historyChanged, &PinnedImageDocument::textEntryChanged})
        connect(document, signal, this, &MarkupControlsModel::changed);
}

QList<QList<PinnedImageTool>> MarkupControlsModel::toolGroups() {
    using enum PinnedImageTool;
    return {{select, crop}, {pen, highlighter}, {line, arrow, rectangle, ellipse, text, redact}};
}

QList<MarkupControlsModel::Swatch> MarkupControlsModel::palette() {
    return {{QStringLiteral("Red"), QColor(255, 59, 48)},    {QStringLiteral("Orange"), QColor(255, 149, 0)},
            {QStringLiteral("Yellow"), QColor(255, 204, 0)}, {QStringLiteral("Green"), QColor(52, 199, 89)},
            {QStringLiteral("Blue"), QColor(0, 122, 255)},   {QStringLiteral("Purple"), QColor(175, 82, 222)},
            {QStringLiteral("Black"), QColor(Qt::black)},    {QStringLiteral("White"), QColor(Qt::white)}};
}

QList<int> MarkupControlsModel::widthPresets() {
    return {2, 4, 8, 12};
}

QString MarkupControlsModel::toolHelp(PinnedImageTool tool) {
    return PinnedImageTools::help(tool) + QStringLiteral(" Click again or press Escape to deselect.");
}

QString MarkupControlsModel::presetLabel(int width) {
    return QStringLiteral("%1 px").arg(width);
}

QString MarkupControlsModel::presetHelp(int width) {
    return QStringLiteral("Set the stroke width to %1 pixels. Text labels scale with this width.").arg(width);
}

long long MarkupControlsModel::percent(double value) {
    // Rounds instead of truncating, because products can fall just short: 0.29 * 100 is slightly
    // below 29 and would be cut to 28.
    return std::llround(value * 100);
}

QString MarkupControlsModel::opacityPercentText(double opacity) {
    return QStringLiteral("%1%").arg(percent(opacity));
}

double MarkupControlsModel::snappedOpacity(double opacity) {
    // Tested first because std::clamp would let NaN through.
    if (!std::isfinite(opacity))
        return 1;
    // Snaps to twentieths, then limits: 0.62 gives 12.4, rounded to 12, so 0.6; 0.1 is raised to
    // 0.25.
    return std::clamp(std::round(opacity * 20) / 20, 0.25, 1.0);
}

bool MarkupControlsModel::isToolSelected(PinnedImageTool tool) const {
    return document_ && document_->tool() == tool;
}

void MarkupControlsModel::chooseTool(PinnedImageTool tool) {
    if (document_)
        document_->chooseTool(tool);
}

bool MarkupControlsModel::isAppearanceLocked() const {
    if (!document_)
        return false;
    // A selected annotation decides over the current tool: a selected arrow stays adjustable even
    // while the redact tool is active, and a selected redaction is locked whatever the tool.
    if (const auto selected = document_->selectedAnnotation())
        return selected->tool == PinnedImageTool::redact;
    return document_->tool() == PinnedImageTool::redact;
}

QString MarkupControlsModel::appearanceTitle() const {
    return document_ && document_->selectedAnnotation() ? QStringLiteral("Selected Annotation")
                                                        : QStringLiteral("Annotation Style");
}

QColor MarkupControlsModel::color() const {
    return document_ ? document_->color() : QColor();
}

void MarkupControlsModel::chooseColor(const QColor& color) {
    // Qt's colour dialog returns an invalid colour when cancelled; that leaves the current colour
    // alone.
    if (!document_ || !color.isValid())
        return;
    QColor opaque = color;
    // Translucency is dropped: a colour picked with alpha 128 is stored with 255.
    opaque.setAlpha(255);
    document_->setColor(opaque);
}

double MarkupControlsModel::lineWidth() const {
    return document_ ? document_->lineWidth() : 0;
}

QString MarkupControlsModel::widthText() const {
    // The fraction is cut off, so a width of 4.7 reads "4".
    return QString::number(static_cast<long long>(lineWidth()));
}

QString MarkupControlsModel::strokeWidthText() const {
    return QStringLiteral("Stroke width: %1 px").arg(widthText());
}

bool MarkupControlsModel::isPresetSelected(int width) const {
    // An exact comparison: a dragged width of 4.3 matches no preset. Without a document the width
    // reads 0, hence the separate check.
    return document_ && lineWidth() == width;
}

void MarkupControlsModel::choosePreset(int width) {
    if (document_)
        document_->setLineWidth(width);
}

// A width drag is this call, then dragWidth for each new value, then endWidthDrag. dragWidth
// neither opens nor closes the edit itself.
void MarkupControlsModel::beginWidthDrag() {
    if (document_)
        document_->beginSelectionEdit();
}

void MarkupControlsModel::dragWidth(double width) {
    // A non-finite width is ignored and the old one stays; others are limited, so 100 becomes 64
    // and 0.2 becomes 1.
    if (document_ && std::isfinite(width))
        document_->setLineWidth(std::clamp(width, 1.0, 64.0));
}

void MarkupControlsModel::endWidthDrag() {
    if (document_)
        document_->finishSelectionEdit();
}

bool MarkupControlsModel::canUndo() const {
    return document_ && document_->canUndo();
}
bool MarkupControlsModel::canRedo() const {
    return document_ && document_->canRedo();
}

void MarkupControlsModel::undo() {
    if (document_)
        document_->undo();
}

void MarkupControlsModel::redo() {
    if (document_)
        document_->redo();
}

bool MarkupControlsModel::isTextSheetShown() const {
    // The pending point alone decides whether the sheet shows, which is why cancelText closes it
    // by clearing that point.
    return document_ && document_->pendingTextPoint();
}

QString MarkupControlsModel::textDraft() const {
    return document_ ? document_->textDraft() : QString();
}

void MarkupControlsModel::setTextDraft(const QString& text) {
    if (document_)
        document_->setTextDraft(text);
}

bool MarkupControlsModel::canAddText() const {
    // Trimming serves this test only, so a draft of blanks cannot be added; the draft itself is
    // left as typed.
    return !textDraft().trimmed().isEmpty();
}

void MarkupControlsModel::addText() {
    if (document_ && canAddText())
        document_->commitText();
}

void MarkupControlsModel::cancelText() {
    if (document_)
        document_->setPendingTextPoint(std::nullopt);
}

QString MarkupControlsModel::cropSizeText() const {
    if (!document_)
        return {};
    const QRectF crop = document_->cropRect();
    return QStringLiteral("%1 × %2")
        .arg(static_cast<long long>(crop.width()))
        .arg(static_cast<long long>(crop.height()));
}

bool MarkupControlsModel::showsEditedBadge() const {
    return document_ && document_->isEdited();
}

double MarkupControlsModel::zoomFloor() const {
    // Normally 10 %, but lower for an image that needs a smaller zoom to fit: a fitted zoom of
    // 0.04 gives 0.04, one of 0.5 gives 0.1. The slider's range, its position and the zoom limit
    // share this floor, so the fitted zoom stays reachable.
    return document_ ? std::min(document_->fittedZoom(), 0.1) : 0.1;
}

double MarkupControlsModel::zoomSliderMinimum() const {
    return std::log2(zoomFloor());
}

double MarkupControlsModel::zoomSliderPosition() const {
    // Position 0 is log2 of 1, in agreement with the 100 % that zoomPercentText gives without a
    // document.
    if (!document_)
        return 0;
    return std::log2(std::max(document_->effectiveZoom(), zoomFloor()));
}

void MarkupControlsModel::setZoomSliderPosition(double position) {
    const double zoom = std::exp2(position);
    // Each whole step doubles the zoom: position 1 is 200 %, -1 is 50 %. A huge position overflows
    // to infinity and is rejected below together with NaN.
    if (!document_ || !std::isfinite(zoom))
        return;
    // Limits to the floor and 800 %: position 4 would be 16 and becomes 8, while -5 would be about
    // 0.031 and becomes 0.1 unless the fitted zoom is lower.
    document_->setZoom(std::min(std::max(zoom, zoomFloor()), 8.0));
}

QString MarkupControlsModel::zoomPercentText() const {
    return QStringLiteral("%1%").arg(percent(document_ ? document_->effectiveZoom() : 1));
}

void MarkupControlsModel::fitToWindow() {
    if (document_)
        document_->fitZoom();
}

} // namespace brovik
