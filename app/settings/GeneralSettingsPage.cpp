/*
 * Lays out the general settings as sections of rows and keeps them in step with one
 * GeneralSettingsModel. Widgets hand user input to the model, and the model's changed() signal
 * runs update(), which copies the state back into the widgets, hides what does not apply and
 * disables what has no effect. The constructor fills the page from the model as it stands and does
 * not load the settings. Combo boxes are tied to values by row number alone, so filling, reading
 * and showing them must use the same order.
 */
#include "app/settings/GeneralSettingsPage.h"

#include "app/markup/EditorToolButton.h"
#include "core/model/CapturePreviewDuration.h"
#include "core/model/CarouselPosition.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

namespace brovik {

namespace {

// Formats its value with strokeWidthText, so 4 reads "4 px" just as the model would write it.
class StrokeWidthBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    QString textFromValue(int value) const override { return GeneralSettingsModel::strokeWidthText(value); }
};

// A markup tool's symbol for the picker: the icon theme's, else its glyph drawn
// in the picker's text colour.
QIcon toolSymbol(PinnedImageTool tool, const QColor& colour) {
    const QString symbol = PinnedImageTools::symbolName(tool);
    QIcon icon = EditorToolButton::iconFor(symbol);
    if (!icon.isNull())
        return icon;
    // The glyph is drawn at the screen's resolution: with a ratio of 2 the pixmap has 32 by 32
    // pixels, while the painter still works in 16 by 16 units.
    const qreal scale = qApp->devicePixelRatio();
    QPixmap pixmap(QSize(16, 16) * scale);
    pixmap.setDevicePixelRatio(scale);
    // A new pixmap has undefined contents, so it is cleared before the glyph goes on.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(colour);
    painter.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter,
                     EditorToolButton::fallbackGlyph(symbol, PinnedImageTools::title(tool)));
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

QComboBox* picker(const QString& accessibleName) {
    auto* box = new QComboBox;
    box->setAccessibleName(accessibleName);
    box->setFixedWidth(150);
    return box;
}

} // namespace

// The sections are added from top to bottom. The signals are connected before the closing
// update(), which sets the texts and the visibility left open while building.
GeneralSettingsPage::GeneralSettingsPage(GeneralSettingsModel::Environment environment, QWidget* parent)
    : SettingsPage(parent)
    , model_(std::move(environment)) {
    auto* app = new SettingsSection(QStringLiteral("App"), QStringLiteral("app.badge"));
    openAtLogin_ = new SettingsToggleRow(QStringLiteral("Open at login"), std::nullopt);
    app->add(openAtLogin_);
    trayIcon_ = new SettingsToggleRow(QStringLiteral("Show tray icon"), std::nullopt);
    app->addWithSeparator(trayIcon_);
    taskbar_ = new SettingsToggleRow(QStringLiteral("Show taskbar entry"), std::nullopt);
    app->addWithSeparator(taskbar_);
    add(app);
    // Starts empty, like the hint below; update() gives both their text and hides whichever has
    // nothing to say.
    loginError_ = settingsNote({});
    add(loginError_);
    noIconHint_ = settingsNote({});
    add(noIconHint_);

    auto* updates = new SettingsSection(QStringLiteral("Updates"), QStringLiteral("arrow.down.circle"));
    automaticChecks_ =
        new SettingsToggleRow(QStringLiteral("Check for updates automatically"),
                              QStringLiteral("Check for new versions. You choose when to install them."));
    updates->add(automaticChecks_);
    checkNow_ = new QPushButton(QStringLiteral("Check for Updates…"));
    // Title and detail are only the first texts; update() writes them again, as a version may be
    // found later.
    version_ = new SettingsRow(model_.versionTitle(), model_.updatesDetail(), checkNow_);
    // Added by hand instead of with addWithSeparator, so the line can be hidden together with the
    // automatic checks row above it.
    updatesSeparator_ = new SettingsSeparator;
    updates->add(updatesSeparator_);
    updates->add(version_);
    updates_ = updates;
    add(updates);

    auto* carousel = new SettingsSection(QStringLiteral("Carousel"), QStringLiteral("rectangle.split.3x1"));
    position_ = picker(QStringLiteral("Carousel position"));
    // The row number of a title is its index in allCases(), which the activated handler and
    // update() rely on.
    for (CarouselPosition position : CarouselPosition::allCases())
        position_->addItem(position.title());
    carousel->add(
        new SettingsRow(QStringLiteral("Screen position"),
                        QStringLiteral("Side layouts use a clip group dropdown, with size controls at "
                                       "the bottom."),
                        position_));
    add(carousel);

    auto* pasting = new SettingsSection(QStringLiteral("Pasting"), QStringLiteral("doc.on.clipboard"));
    directPaste_ = new SettingsToggleRow(QStringLiteral("Paste directly"),
                                         QStringLiteral("Insert clippings into the app you’re using."));
    pasting->add(directPaste_);
    plainText_ = new SettingsToggleRow(QStringLiteral("Plain text only"),
                                       QStringLiteral("Remove formatting when pasting."));
    pasting->addWithSeparator(plainText_);
    add(pasting);

    auto* capture = new SettingsSection(QStringLiteral("Screen capture"), QStringLiteral("viewfinder"));
    preview_ = picker(QStringLiteral("Screenshot preview duration"));
    for (CapturePreviewDuration duration : CapturePreviewDuration::allCases())
        preview_->addItem(duration.title());
    capture->add(
        new SettingsRow(QStringLiteral("Screenshot preview"),
                        QStringLiteral("Show a small preview in the bottom-left corner. Click its image "
                                       "to open Markup."),
                        preview_));
    carouselAfterCapture_ = new SettingsToggleRow(
        QStringLiteral("Show carousel after capture"),
        QStringLiteral("Used when Screenshot preview is Off. Captures are always saved to history."));
    capture->addWithSeparator(carouselAfterCapture_);
    add(capture);

    auto* markup = new SettingsSection(QStringLiteral("Markup"), QStringLiteral("pencil.tip.crop.circle"));
    tool_ = picker(QStringLiteral("Default markup tool"));
    // None takes row 0 and moves the tools one row down, so the first tool sits at row 1.
    tool_->addItem(QStringLiteral("None"));
    for (PinnedImageTool tool : PinnedImageTools::all())
        tool_->addItem(toolSymbol(tool, tool_->palette().color(QPalette::Text)),
                       PinnedImageTools::title(tool));
    markup->add(
        new SettingsRow(QStringLiteral("Default tool"),
                        QStringLiteral("Tool selected when a new Markup window opens. None starts with "
                                       "no active tool."),
                        tool_));
    strokeWidth_ = new StrokeWidthBox;
    strokeWidth_->setRange(GeneralSettingsModel::minimumStrokeWidth,
                           GeneralSettingsModel::maximumStrokeWidth);
    strokeWidth_->setFixedWidth(120);
    // With keyboard tracking on, typing 12 would report 1 first and store it as the width.
    strokeWidth_->setKeyboardTracking(false);
    strokeWidth_->setAccessibleName(QStringLiteral("Default markup stroke width"));
    markup->addWithSeparator(new SettingsRow(QStringLiteral("Default stroke width"),
                                             QStringLiteral("Starting width for new Markup windows. Adjust "
                                                            "individual marks in the editor."),
                                             strokeWidth_));
    add(markup);

    auto* saving = new SettingsSection(QStringLiteral("Saving"), QStringLiteral("folder"));
    // The row takes one control, so the two buttons share a plain widget without margins.
    auto* buttons = new QWidget;
    auto* buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    buttonsLayout->setSpacing(8);
    resetFolder_ = new QPushButton(QStringLiteral("Reset"));
    resetFolder_->setToolTip(QStringLiteral("Use the last folder selected in Save As."));
    chooseFolder_ = new QPushButton(QStringLiteral("Choose…"));
    chooseFolder_->setToolTip(
        QStringLiteral("Choose the starting folder for saving image and text clippings."));
    buttonsLayout->addWidget(resetFolder_, 0, Qt::AlignVCenter);
    buttonsLayout->addWidget(chooseFolder_, 0, Qt::AlignVCenter);
    saveFolder_ =
        new SettingsRow(QStringLiteral("Default save folder"), model_.saveFolderDescription(), buttons);
    saving->add(saveFolder_);
    add(saving);
    add(settingsNote(QStringLiteral("Image and text filenames include the date and time. You can change the "
                                    "name and folder in Save As.")));

    auto* access =
        new SettingsSection(QStringLiteral("Direct pasting unavailable"), QStringLiteral("hand.raised"));
    // This row only informs, so an empty widget stands where the control would be.
    access->add(
        new SettingsRow(QStringLiteral("Allow direct pasting"),
                        QStringLiteral("This desktop does not let Pandelworth type the paste keystroke "
                                       "(the X11 XTest extension is missing). Clippings are copied; "
                                       "paste them with Ctrl+V."),
                        new QWidget));
    pasteAccess_ = access;
    add(access);

    // update() sets the toggle rows to values the model already holds. Should a row report that as
    // a toggle, the setter finds the value equal and the round ends there.
    connect(openAtLogin_, &SettingsToggleRow::toggled, &model_, &GeneralSettingsModel::setLaunchAtLogin);
    connect(trayIcon_, &SettingsToggleRow::toggled, &model_, &GeneralSettingsModel::setMenuBarIcon);
    connect(taskbar_, &SettingsToggleRow::toggled, &model_, &GeneralSettingsModel::setDockIcon);
    connect(automaticChecks_, &SettingsToggleRow::toggled, &model_,
            &GeneralSettingsModel::setAutomaticallyChecksForUpdates);
    connect(checkNow_, &QPushButton::clicked, &model_, &GeneralSettingsModel::checkForUpdates);
    // activated reports choices by the user, not setCurrentIndex() calls, so index is a row that
    // was filled from allCases().
    connect(position_, &QComboBox::activated, this,
            [this](int index) { model_.setCarouselPosition(CarouselPosition::allCases()[size_t(index)]); });
    connect(directPaste_, &SettingsToggleRow::toggled, &model_, &GeneralSettingsModel::setDirectPaste);
    connect(plainText_, &SettingsToggleRow::toggled, &model_, &GeneralSettingsModel::setPlainText);
    connect(preview_, &QComboBox::activated, this, [this](int index) {
        model_.setCapturePreviewDuration(CapturePreviewDuration::allCases()[size_t(index)]);
    });
    connect(carouselAfterCapture_, &SettingsToggleRow::toggled, &model_,
            &GeneralSettingsModel::setShowCarouselAfterCapture);
    connect(tool_, &QComboBox::activated, this, [this](int index) {
        const QList<PinnedImageTool> tools = PinnedImageTools::all();
        // Row 3 means tools[2]; row 0 or a row past the last tool means no default tool.
        model_.setMarkupDefaultTool(index > 0 && index <= tools.size() ? std::optional(tools[index - 1])
                                                                       : std::nullopt);
    });
    connect(strokeWidth_, &QSpinBox::valueChanged, &model_, &GeneralSettingsModel::setMarkupStrokeWidth);
    connect(resetFolder_, &QPushButton::clicked, &model_, &GeneralSettingsModel::resetSaveFolder);
    connect(chooseFolder_, &QPushButton::clicked, &model_, &GeneralSettingsModel::chooseSaveFolder);
    connect(&model_, &GeneralSettingsModel::changed, this, &GeneralSettingsPage::update);
    update();
}

// Only looks at the event and passes it on to the base class, activation included.
// refreshTrusted() emits nothing while the answer stays the same, so an ordinary return to the
// window does not refresh the page.
bool GeneralSettingsPage::event(QEvent* event) {
    // The application came to the front: the paste keystroke may be possible now.
    if (event->type() == QEvent::WindowActivate)
        model_.refreshTrusted();
    return SettingsPage::event(event);
}

// Governs the automatic checks row and its separator only; whether the section shows at all
// depends on the model having an updater.
void GeneralSettingsPage::setAutomaticChecksOffered(bool offered) {
    automaticChecksOffered_ = offered;
    update();
}

// Runs for every changed() signal, so a load() that alters several values calls it several times.
// It must not alter the model, or changed() would start it again.
void GeneralSettingsPage::update() {
    openAtLogin_->setOn(model_.launchAtLogin());
    trayIcon_->setOn(model_.menuBarIcon());
    taskbar_->setOn(model_.dockIcon());
    loginError_->setText(model_.loginError().value_or(QString()));
    loginError_->setVisible(model_.loginError().has_value());
    const std::optional<QString> hint = model_.noIconHint();
    noIconHint_->setText(hint.value_or(QString()));
    noIconHint_->setVisible(hint.has_value());

    updates_->setVisible(model_.hasUpdater());
    automaticChecks_->setVisible(automaticChecksOffered_);
    updatesSeparator_->setVisible(automaticChecksOffered_);
    automaticChecks_->setOn(model_.automaticallyChecksForUpdates());
    version_->titleLabel()->setText(model_.versionTitle());
    // A row may have no detail label, hence the test before its use.
    if (version_->detailLabel())
        version_->detailLabel()->setText(model_.updatesDetail());
    checkNow_->setEnabled(model_.canCheckForUpdates());

    // The distance from the first entry is the row: the third position gives 2. The iterators come
    // from separate allCases() calls, which must therefore return the same container.
    position_->setCurrentIndex(int(std::find(CarouselPosition::allCases().begin(),
                                             CarouselPosition::allCases().end(), model_.carouselPosition()) -
                                   CarouselPosition::allCases().begin()));
    directPaste_->setOn(model_.directPaste());
    plainText_->setOn(model_.plainText());
    const auto& durations = CapturePreviewDuration::allCases();
    preview_->setCurrentIndex(int(
        std::find(durations.begin(), durations.end(), model_.capturePreviewDuration()) - durations.begin()));
    carouselAfterCapture_->setOn(model_.showCarouselAfterCapture());
    // The switch keeps showing the held choice while it is disabled, so the choice is still there
    // when previews are turned off.
    carouselAfterCapture_->setEnabled(model_.showCarouselAfterCaptureEnabled());
    const std::optional<PinnedImageTool>& tool = model_.markupDefaultTool();
    // A tool missing from the list gives an index of -1, which becomes row 0, None; the first tool
    // gives 0 and so row 1.
    tool_->setCurrentIndex(tool ? int(PinnedImageTools::all().indexOf(*tool)) + 1 : 0);
    {
        // The box holds whole numbers while the model may hold 4.5. Showing that as 5 would, with
        // signals on, send 5 back and overwrite the stored width.
        const QSignalBlocker blocker(strokeWidth_);
        strokeWidth_->setValue(int(std::lround(model_.markupStrokeWidth())));
    }
    if (saveFolder_->detailLabel())
        saveFolder_->detailLabel()->setText(model_.saveFolderDescription());
    // Reset is offered while a folder is stored, even when that folder cannot be reached.
    resetFolder_->setVisible(model_.hasSaveFolder());
    pasteAccess_->setVisible(model_.showsPasteAccessNeeded());
}

} // namespace brovik
