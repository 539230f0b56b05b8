#pragma once

#include <QToolButton>

namespace brovik {

// The square icon button of the markup controls: the symbol in a 28 × 34 box
// on a rounded background, accent-tinted while selected, faintly shaded under
// the pointer, dimmed while disabled. Its help is the tooltip.
class EditorToolButton : public QToolButton {
    Q_OBJECT
public:
    EditorToolButton(const QString& symbol, const QString& label, const QString& help,
                     QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

    // The freedesktop icon standing in for a symbol name.
    static QIcon iconFor(const QString& symbol);
    // Without an icon theme: the character drawn for a symbol (the label's first
    // letter for a symbol without one).
    static QString fallbackGlyph(const QString& symbol, const QString& label);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    bool selected_ = false;
};

} // namespace brovik
