#pragma once

#include "app/markup/PinnedImageDocument.h"
#include "app/markup/PinnedImageTool.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace brovik {

// The state and decisions of the controls around the markup canvas: the tool
// groups, the appearance (colour and stroke width, locked for redactions),
// undo and redo, the text sheet, the zoom slider, the window opacity and the
// status line. The widgets only show what it says and call it.
class MarkupControlsModel : public QObject {
    Q_OBJECT
public:
    explicit MarkupControlsModel(PinnedImageDocument* document, QObject* parent = nullptr);

    struct Swatch {
        QString name;
        QColor color;
    };

    // select and crop; pen and highlighter; the shapes, text and redact.
    static QList<QList<PinnedImageTool>> toolGroups();
    static QList<Swatch> palette();
    // Stroke widths offered as presets, in pixels.
    static QList<int> widthPresets();
    static QString toolHelp(PinnedImageTool tool);
    static QString presetLabel(int width);
    static QString presetHelp(int width);
    // Window opacity: a percentage label, and the slider's stops (25 % to 100 % in 5 % steps).
    static QString opacityPercentText(double opacity);
    static double snappedOpacity(double opacity);
    // A value times 100, rounded half away from zero.
    static long long percent(double value);

    PinnedImageDocument* document() const { return document_; }

    bool isToolSelected(PinnedImageTool tool) const;
    void chooseTool(PinnedImageTool tool);

    // Colour and width controls are off while the selected mark is a redaction
    // or, with nothing selected, while the redact tool is active.
    bool isAppearanceLocked() const;
    // "Selected Annotation" or "Annotation Style".
    QString appearanceTitle() const;
    QColor color() const;
    // Sets the colour, without alpha; one undo step for a selected mark.
    void chooseColor(const QColor& color);
    double lineWidth() const;
    // The width as a whole number, cut toward zero ("4" for 4.7).
    QString widthText() const;
    // "Stroke width: 4 px".
    QString strokeWidthText() const;
    bool isPresetSelected(int width) const;
    void choosePreset(int width);
    // A slider drag is one undo step for the selected mark.
    void beginWidthDrag();
    void dragWidth(double width);
    void endWidthDrag();

    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();

    // The text sheet is shown while a label waits for its text.
    bool isTextSheetShown() const;
    QString textDraft() const;
    void setTextDraft(const QString& text);
    bool canAddText() const;
    void addText();
    // Closes the sheet; the typed text stays.
    void cancelText();

    // "1280 × 720", and whether the "Edited" badge shows.
    QString cropSizeText() const;
    bool showsEditedBadge() const;

    // The zoom slider runs over log2 of the zoom, from the floor
    // (min(fit zoom, 0.1)) to 8.
    double zoomSliderMinimum() const;
    double zoomSliderMaximum() const { return 3; }
    double zoomSliderPosition() const;
    void setZoomSliderPosition(double position);
    // The zoom in effect, e.g. "46%".
    QString zoomPercentText() const;
    void fitToWindow();

signals:
    // Anything the controls show may have changed.
    void changed();

private:
    double zoomFloor() const;

    QPointer<PinnedImageDocument> document_;
};

} // namespace brovik
