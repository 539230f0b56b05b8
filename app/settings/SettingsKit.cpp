/*
 * Builds the shared pieces of the settings pages from plain Qt layouts and a little custom
 * painting. A page stacks its widgets above a closing stretch, and a section stacks its rows
 * without gaps in a painted box, so the space around a row's text comes from the row's own
 * margins. Colours are taken from the widget's palette, directly or through SemanticColors, so
 * they follow the theme. Widgets may be created without a parent, because adding them to a page,
 * section or row gives them one.
 */
#include "app/settings/SettingsKit.h"

#include "app/settings/SettingsSymbols.h"
#include "app/windowing/SemanticColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QVBoxLayout>

namespace brovik {

namespace {

// The text colour at 60 % opacity, which dims it against a light or a dark background without a
// second colour.
QColor secondaryText(const QWidget* widget) {
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(0.6);
    return colour;
}

void useSecondaryText(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryText(label));
    label->setPalette(palette);
}

// The rounded box of a section: the control background, outlined by a faint line.
class SectionBox : public QWidget {
public:
    explicit SectionBox(QWidget* parent)
        : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The outline is 1 wide and centred on the path, so it runs from 0.25 outside the widget,
        // where it is clipped, to 0.75 inside. The fill comes first so that it does not cover the
        // inner part of the line.
        const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        QPainterPath path;
        path.addRoundedRect(box, 12, 12);
        painter.fillPath(path, palette().color(QPalette::Base));
        painter.setPen(QPen(SemanticColors::separator(palette()), 1));
        painter.drawPath(path);
    }
};

} // namespace

SettingsPage::SettingsPage(QWidget* parent)
    : QScrollArea(parent) {
    // The content takes the width of the viewport, so long text wraps; with the horizontal scroll
    // bar off, anything wider could not be reached.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setBackgroundRole(QPalette::Window);
    content->setAutoFillBackground(true);
    layout_ = new QVBoxLayout(content);
    layout_->setContentsMargins(24, 24, 24, 24);
    layout_->setSpacing(22);
    // This stretch has to stay the last item, as add() counts back from it.
    layout_->addStretch(1);
    // The layout is installed before this call, as QScrollArea requires for the content to show.
    // The scroll area then owns the content.
    setWidget(content);
}

// The constructor's stretch keeps the index from going negative: with two widgets already added,
// count() is 3 and the new one goes in at 2, just above the stretch.
void SettingsPage::add(QWidget* content) {
    // Before the closing stretch, so that the content sits at the top.
    layout_->insertWidget(layout_->count() - 1, content);
}

SettingsSection::SettingsSection(const QString& title, const QString& symbol, QWidget* parent)
    : QWidget(parent)
    , title_(title) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(2, 0, 0, 0);
    headerLayout->setSpacing(6);
    auto* icon = new QLabel(header);
    icon->setPixmap(settingsSymbol(symbol).pixmap(16, 16));
    auto* label = new QLabel(title, header);
    label->setObjectName(QStringLiteral("sectionTitle"));
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    headerLayout->addWidget(icon);
    headerLayout->addWidget(label, 1);
    layout->addWidget(header);

    box_ = new SectionBox(this);
    rows_ = new QVBoxLayout(box_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    layout->addWidget(box_);
}

void SettingsSection::add(QWidget* row) {
    rows_->addWidget(row);
}

void SettingsSection::addWithSeparator(QWidget* row) {
    rows_->addWidget(new SettingsSeparator(box_));
    rows_->addWidget(row);
}

SettingsSeparator::SettingsSeparator(QWidget* parent)
    : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    setFixedHeight(1);
}

void SettingsSeparator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Starts at 2 to line up with the left margin of the rows: a separator 300 wide paints from 2
    // for 298.
    painter.fillRect(QRect(2, 0, width() - 2, 1), SemanticColors::separator(palette()));
}

SettingsRow::SettingsRow(const QString& title, const std::optional<QString>& detail, QWidget* control,
                         QWidget* parent)
    : QWidget(parent)
    , control_(control) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 13, 16, 13);
    layout->setSpacing(20);

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    title_ = new QLabel(title, this);
    title_->setWordWrap(true);
    QFont titleFont = title_->font();
    titleFont.setWeight(QFont::Medium);
    title_->setFont(titleFont);
    text->addWidget(title_);
    if (detail) {
        detail_ = new QLabel(*detail, this);
        detail_->setWordWrap(true);
        QFont detailFont = detail_->font();
        // Relative to the inherited font, so that it scales with the system's: 10 points become
        // 9.2.
        detailFont.setPointSizeF(detailFont.pointSizeF() * 0.92);
        detail_->setFont(detailFont);
        useSecondaryText(detail_);
        text->addWidget(detail_);
    }
    layout->addLayout(text, 1);
    // A null control is allowed and leaves the whole width to the text.
    if (control_) {
        control_->setParent(this);
        // Fixed across, so that the spare width goes to the text column, which has the stretch;
        // the control's own vertical policy is kept.
        control_->setSizePolicy(QSizePolicy::Fixed, control_->sizePolicy().verticalPolicy());
        layout->addWidget(control_, 0, Qt::AlignVCenter);
    }
}

SettingsSwitch::SettingsSwitch(QWidget* parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize SettingsSwitch::sizeHint() const {
    return {38, 22};
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    // The off track is the text colour laid thinly over the row, so that it shows
    // on a light and on a dark theme alike.
    QColor fill =
        isChecked() ? palette().color(QPalette::Highlight) : SemanticColors::switchTrackOff(palette());
    if (!isEnabled())
        fill.setAlphaF(0.4f);
    // The outline appears only with keyboard focus. It is 1.5 wide on an edge inset by 1, so its
    // outer 0.75 still fits inside the widget.
    painter.setPen(hasFocus() ? QPen(palette().color(QPalette::Highlight).darker(130), 1.5) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);
    // At 38 x 22 the track is 36 x 20 from (1, 1) and the knob 16 across, 2 from the track's edge:
    // its left side is at 3 when off and at 37 - 2 - 16 = 19 when on.
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    // A faint rim keeps the knob round against a pale track.
    QColor rim = Qt::black;
    rim.setAlphaF(isEnabled() ? 0.12f : 0.05f);
    painter.setPen(QPen(rim, 0.5));
    painter.setBrush(SemanticColors::switchKnob(palette()));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob).adjusted(0.25, 0.25, -0.25, -0.25));
}

// The base class is constructed first, so control() already returns the switch created here and
// the cast is exact. Changing the control passed to the base means changing the cast as well.
SettingsToggleRow::SettingsToggleRow(const QString& title, const std::optional<QString>& detail,
                                     QWidget* parent)
    : SettingsRow(title, detail, new SettingsSwitch, parent)
    , switch_(static_cast<SettingsSwitch*>(control())) {
    switch_->setAccessibleName(title);
    connect(switch_, &SettingsSwitch::toggled, this, &SettingsToggleRow::toggled);
}

void SettingsToggleRow::setOn(bool on) {
    // Holds back the switch's toggled(), and with it the row's, until the function returns. The
    // switch still repaints, so a stored value can be shown without being taken for a change by
    // the user.
    const QSignalBlocker blocker(switch_);
    switch_->setChecked(on);
}

QLabel* settingsNote(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.92);
    label->setFont(font);
    useSecondaryText(label);
    return label;
}

} // namespace brovik
