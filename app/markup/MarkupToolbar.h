#pragma once

#include <QDialog>
#include <QFrame>
#include <QHash>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;

namespace brovik {

class EditorToolButton;
class MarkupControlsModel;

// The popover of the appearance button: palette swatches, a custom colour
// without alpha, the stroke-width slider and presets.
class AnnotationAppearancePopover : public QFrame {
    Q_OBJECT
public:
    explicit AnnotationAppearancePopover(MarkupControlsModel& model, QWidget* parent = nullptr);
    void refresh();

private:
    MarkupControlsModel& model_;
    QLabel* title_;
    QLabel* widthLabel_;
    QSlider* slider_;
    QHash<int, QPushButton*> presets_;
};

// The sheet that asks for the text of a new label.
class AnnotationTextSheet : public QDialog {
    Q_OBJECT
public:
    explicit AnnotationTextSheet(MarkupControlsModel& model, QWidget* parent = nullptr);
    void refresh();
    QLineEdit* field() const { return field_; }

private:
    MarkupControlsModel& model_;
    QLineEdit* field_;
    QPushButton* add_;
};

// The row above the markup canvas: the tool groups, the appearance button, the
// thickness slider, undo and redo; it presents the text sheet while a label
// waits for its text.
class MarkupToolbar : public QWidget {
    Q_OBJECT
public:
    explicit MarkupToolbar(MarkupControlsModel& model, QWidget* parent = nullptr);

    void refresh();
    EditorToolButton* toolButton(int toolIndex) const { return toolButtons_.value(toolIndex); }
    QToolButton* appearanceButton() const { return appearanceButton_; }
    QSlider* thicknessSlider() const { return slider_; }
    EditorToolButton* undoButton() const { return undo_; }
    EditorToolButton* redoButton() const { return redo_; }
    AnnotationTextSheet* textSheet() const { return sheet_; }

private:
    MarkupControlsModel& model_;
    QHash<int, EditorToolButton*> toolButtons_;
    QToolButton* appearanceButton_;
    AnnotationAppearancePopover* popover_;
    QWidget* thickness_;
    QSlider* slider_;
    QLabel* widthValue_;
    EditorToolButton* undo_;
    EditorToolButton* redo_;
    AnnotationTextSheet* sheet_;
};

} // namespace brovik
