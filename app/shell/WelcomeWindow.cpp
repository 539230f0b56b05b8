/*
 * Builds the first-run window in its constructor and connects its controls to the WelcomeModel it
 * owns. Toggling the switch writes to the model, and a click on Get Started, or Return, has the
 * model act on it; nothing here flows back from the model after the switch's first position is
 * set. The text scrolls, while the button and the privacy link sit outside the scroll area and
 * stay in reach on a low screen.
 */
#include "app/shell/WelcomeWindow.h"

#include "app/settings/SettingsKit.h"
#include "app/settings/SettingsSymbols.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace brovik {

namespace {

const QColor accent = WelcomeWindow::accentColour();

// Makes the window's text labels. `scale` multiplies the label's default font size, so the text
// follows the user's font setting.
QLabel* wrapped(const QString& text, QWidget* parent, qreal scale = 1.0, bool bold = false,
                bool secondary = false) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    if (scale != 1.0)
        font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    // The placeholder colour of the current palette dims the text to suit a light or a dark theme.
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        label->setPalette(palette);
    }
    return label;
}

// A symbol in a square of `size`, in `colour` (the text colour when none).
QLabel* symbolLabel(const QString& symbol, int size, QWidget* parent, std::optional<QColor> colour = {}) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1;
    // The symbol fills four fifths of its square in whole pixels: 22 of 28 for the features, 17 of
    // 22 for the sync card. The ratio gives it the extra pixels of a high-density screen.
    QPixmap pixmap = settingsSymbol(symbol).pixmap(QSize(size * 4 / 5, size * 4 / 5), ratio);
    if (colour && !pixmap.isNull()) {
        QPainter painter(&pixmap);
        // SourceIn recolours the drawn pixels and leaves the transparent ground as it is.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // pixmap.size() counts device pixels, so at a ratio above 1 the rectangle is larger than
        // needed and still covers the whole symbol.
        painter.fillRect(QRect(QPoint(0, 0), pixmap.size()), *colour);
    }
    label->setPixmap(pixmap);
    return label;
}

// The bordered prominent look of the default action, at the large control size:
// white text on the accent colour.
QString prominentButtonStyle() {
    // The hover, pressed and focus colours are derived from the accent, so changing the accent
    // changes them too.
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                          " padding: 0 22px; font-weight: 600; }"
                          "QPushButton:hover { background: %2; }"
                          "QPushButton:pressed { background: %3; }"
                          "QPushButton:focus { border: 2px solid %4; }")
        .arg(accent.name(), accent.lighter(112).name(), accent.darker(118).name(),
             accent.lighter(150).name());
}

} // namespace

WelcomeWindow::WelcomeWindow(WelcomeModel::Environment environment, bool syncEnabled, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , model_(syncEnabled, std::move(environment)) {
    setWindowTitle(QStringLiteral("Welcome to Pandelworth"));
    // Closing hides the window and keeps the object, so pointers to it and its model stay valid
    // until its owner deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The view's tint: the switch and the selection take the accent colour.
    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, accent);
    setPalette(tinted);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // 600 wide: the content's 560 and 20 on either side.
    resize(defaultWidth + 40,
           heightFor(screen ? std::optional<int>(screen->availableGeometry().height()) : std::nullopt));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The scrolling content, at most 560 wide and centred.
    scroll_ = new QScrollArea(this);
    // The holder takes the viewport's width, which lets the labels wrap to it. With the horizontal
    // bar off, text that did not wrap would be cut.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget(scroll_);
    auto* centring = new QHBoxLayout(holder);
    centring->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(holder);
    content_->setMaximumWidth(WelcomeModel::contentMaxWidth);
    // The stretches of 1, 100 and 1 give nearly the whole width to the content until it reaches
    // its maximum of 560; what is left is then split between the sides. At 600 that is 20 each.
    centring->addStretch(1);
    centring->addWidget(content_, 100);
    centring->addStretch(1);
    auto* items = new QVBoxLayout(content_);
    // These margins count towards the 560, so the text is at most 504 wide.
    items->setContentsMargins(28, 28, 28, 28);
    items->setSpacing(24);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    auto* icon = new QLabel(content_);
    // Grows with large fonts: a line height of 16 gives 80, one of 20 gives 100.
    const int iconSize = std::max(WelcomeModel::headerIconSize, fontMetrics().height() * 5);
    icon->setFixedSize(iconSize, iconSize);
    // An application without a window icon shows the clipboard symbol instead.
    icon->setPixmap(QGuiApplication::windowIcon().isNull()
                        ? settingsSymbol(QStringLiteral("doc.on.clipboard")).pixmap(iconSize, iconSize)
                        : QGuiApplication::windowIcon().pixmap(iconSize, iconSize));
    header->addWidget(icon, 0, Qt::AlignVCenter);
    // The two lines 4 apart, together centred beside the icon (not each line
    // spread over half its height).
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addStretch(1);
    title_ = wrapped(QStringLiteral("Welcome to Pandelworth"), content_, 1.5, true);
    subtitle_ = wrapped(QStringLiteral("Screenshots & clipboard."), content_, 1.0, false, true);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    titles->addStretch(1);
    header->addLayout(titles, 1);
    items->addLayout(header);

    // Features.
    auto* features = new QVBoxLayout;
    features->setSpacing(18);
    for (const WelcomeModel::Feature& feature : WelcomeModel::features()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(14);
        auto* symbol = symbolLabel(feature.symbol, 28, content_, accent);
        // Kept for featureSymbols(); the layout and the parent see to the label itself.
        featureSymbols_.append(symbol);
        // Holds the symbol beside the title when the text under it wraps to several lines.
        row->addWidget(symbol, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(wrapped(feature.title, content_, 1.0, true));
        texts->addWidget(wrapped(feature.text, content_, 1.0, false, true));
        row->addLayout(texts, 1);
        features->addLayout(row);
    }
    items->addLayout(features);

    // The sync card.
    auto* card = new QFrame(content_);
    // The style sheet selects by this name, so the background and the rounding stay off the labels
    // inside the card. Changing one means changing the other.
    card->setObjectName(QStringLiteral("syncCard"));
    card->setStyleSheet(QStringLiteral("#syncCard { background: rgba(0, 0, 0, 10); border-radius: 16px; }"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(18, 18, 18, 18);
    cardLayout->setSpacing(12);
    auto* switchRow = new QHBoxLayout;
    // No colour is passed, so this symbol is not tinted with the accent as the features' are.
    switchRow->addWidget(symbolLabel(QStringLiteral("icloud"), 22, card));
    auto* switchTitle = wrapped(QStringLiteral("Sync with Pandelworth Sync"), card, 1.0, true);
    switchRow->addWidget(switchTitle, 1);
    switch_ = new SettingsSwitch(card);
    // The switch's caption is a separate label, so a screen reader needs the name given here.
    switch_->setAccessibleName(switchTitle->text());
    // Set before the connection below is made, so the first position is not reported back to the
    // model it came from.
    switch_->setChecked(model_.syncEnabled());
    switchRow->addWidget(switch_);
    cardLayout->addLayout(switchRow);
    cardLayout->addWidget(wrapped(
        QStringLiteral(
            "Keep saved clippings and clip groups in sync across your computers using Pandelworth and "
            "the same Pandelworth Sync account. Enabling sync uploads your saved clippings to your "
            "private Pandelworth Sync database."),
        card, 1.0, false, true));
    cardLayout->addWidget(
        wrapped(QStringLiteral("Leave this off to keep your history on this device. You can "
                               "change it later in Settings."),
                card, 1.0, false, true));
    items->addWidget(card);
    connect(switch_, &QAbstractButton::toggled, this, [this](bool on) { model_.setSyncEnabled(on); });

    items->addWidget(
        wrapped(QStringLiteral("After you select Get Started, Pandelworth saves what you copy. You "
                               "can exclude apps in Settings. Pasting a clipping sends Ctrl+V to the "
                               "window you were using."),
                content_, 0.9, false, true));
    // Takes up the spare height in a tall window, so the items stay together at the top.
    items->addStretch(1);
    // The scroll area takes ownership of the holder, whose layout has to be in place by now for
    // the content to show.
    scroll_->setWidget(holder);
    // Being the only stretched item, the scroll area takes the height that the divider and the bar
    // leave.
    root->addWidget(scroll_, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    root->addWidget(divider);

    // The bottom bar, always visible.
    bottomBar_ = new QWidget(this);
    auto* bar = new QHBoxLayout(bottomBar_);
    bar->setContentsMargins(28, 18, 28, 18);
    // The colour is written into the link itself because rich text would otherwise use the
    // palette's link colour.
    privacyLink_ = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color:%2\">Privacy Policy</a>")
                                  .arg(WelcomeModel::privacyPolicyAddress, accent.name()),
                              bottomBar_);
    privacyLink_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The label does not open links by itself unless told to; it emits this signal, and the
    // desktop's browser gets the address.
    connect(privacyLink_, &QLabel::linkActivated, this,
            [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    bar->addWidget(privacyLink_);
    bar->addStretch(1);
    getStarted_ = new QPushButton(QStringLiteral("Get Started"), bottomBar_);
    // Return reaches a default button through QDialog, which this window is not; keyPressEvent()
    // below makes the key work.
    getStarted_->setDefault(true);
    getStarted_->setAutoDefault(true);
    getStarted_->setStyleSheet(prominentButtonStyle());
    getStarted_->setMinimumHeight(36);
    QFont large = getStarted_->font();
    large.setPointSizeF(large.pointSizeF() * 1.1);
    getStarted_->setFont(large);
    bar->addWidget(getStarted_);
    root->addWidget(bottomBar_);

    // A press during a running sign-in still arrives here, and the model ignores it.
    connect(getStarted_, &QPushButton::clicked, this, [this] { model_.getStarted(); });
}

// Defined here because the header only declares SettingsSwitch, and turning its pointer into a
// QAbstractButton's needs the full class.
QAbstractButton* WelcomeWindow::syncSwitch() const {
    return switch_;
}

int WelcomeWindow::heightFor(std::optional<int> availableHeight) {
    if (!availableHeight)
        return 720;
    // An available height of 700 gives 640; from 780 up the window stays at 720.
    return std::min(*availableHeight - 60, 720);
}

// Gets the keys that the focused child did not take. Going through click() gives Return and the
// keypad's Enter the same path as the mouse, and does nothing while the button is disabled.
void WelcomeWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        getStarted_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace brovik
