/*
 * Builds the sync settings page once, then keeps it in step with two models. The constructor
 * creates the widgets up front, connects user actions to the models and ends with a first refresh.
 * After that, clicks only call into the models; what the page shows changes when the sync model
 * emits its changed signal and the refresh copies the model's state into the widgets. The server
 * form works on the page's own server model, and a stored server leads back to the sync model,
 * which is then refreshed.
 */
#include "app/settings/SyncSettingsPage.h"

#include "app/settings/PrivacySettingsPage.h"
#include "app/settings/SettingsSymbols.h"
#include "app/settings/SyncServerForm.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace brovik {

namespace {

// Syncing and the neutral kinds read the palette passed in, so they suit a light or dark theme;
// synced and attention are a fixed green and orange. Waiting and disabled break out of the switch
// to the last return, which also catches a value outside the enumeration.
QColor kindColour(SyncStatusPresentation::Kind kind, const QPalette& palette) {
    switch (kind) {
    case SyncStatusPresentation::Kind::syncing:
        return palette.color(QPalette::Highlight);
    case SyncStatusPresentation::Kind::synced:
        return QColor(52, 168, 83);
    case SyncStatusPresentation::Kind::attention:
        return QColor(230, 126, 34);
    case SyncStatusPresentation::Kind::waiting:
    case SyncStatusPresentation::Kind::disabled:
        break;
    }
    return palette.color(QPalette::PlaceholderText);
}

// Works on a copy of the label's palette and replaces only the text colour, so its other colours
// stay as they were.
void setSecondary(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
}

} // namespace

SyncSettingsPage::SyncSettingsPage(SyncSettingsModel::Environment sync, SyncServerModel::Environment server,
                                   QWidget* parent)
    : SettingsPage(parent)
    , model_(std::move(sync))
    , server_(std::move(server)) {
    auto* section = new SettingsSection(SyncSettingsModel::title, QStringLiteral("icloud"));
    switchRow_ = new SettingsToggleRow(SyncSettingsModel::switchTitle, SyncSettingsModel::switchDetail);
    section->add(switchRow_);
    add(section);
    connect(switchRow_, &SettingsToggleRow::toggled, this, [this](bool on) {
        // The switch follows the stored setting, which the controller changes.
        switchRow_->setOn(model_.switchOn());
        // Called after the row is back on the stored value: the row shows the new state only when
        // update() reads it from the model.
        model_.setSync(on);
    });

    auto* link = new QLabel(
        QStringLiteral("<a href=\"%1\">Privacy Policy</a>").arg(PrivacySettingsPage::privacyPolicyAddress));
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // A QLabel does not open links itself unless told to, so the activated address is passed to
    // the desktop here.
    connect(link, &QLabel::linkActivated, this,
            [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); });
    add(link);

    connecting_ = new QWidget;
    auto* connectingLayout = new QHBoxLayout(connecting_);
    connectingLayout->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(connecting_);
    // With minimum and maximum both 0, Qt draws a busy indicator instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(80);
    connectingLayout->addWidget(spinner);
    connectingLayout->addWidget(new QLabel(SyncSettingsModel::connectingText, connecting_), 1);
    add(connecting_);

    error_ = new QLabel;
    error_->setWordWrap(true);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, QColor(200, 30, 30));
    error_->setPalette(red);
    add(error_);

    // The status section.
    auto* status =
        new SettingsSection(QStringLiteral("Sync status"), QStringLiteral("arrow.triangle.2.circlepath"));
    // The member is a plain QWidget because update() only shows or hides it; rows are added
    // through the local pointer.
    statusSection_ = status;
    auto* summary = new QWidget;
    auto* summaryLayout = new QHBoxLayout(summary);
    summaryLayout->setContentsMargins(2, 16, 16, 16);
    summaryLayout->setSpacing(12);
    statusIcon_ = new QLabel(summary);
    statusIcon_->setFixedSize(44, 44);
    statusIcon_->setAlignment(Qt::AlignCenter);
    summaryLayout->addWidget(statusIcon_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    statusMessage_ = new QLabel(summary);
    statusMessage_->setWordWrap(true);
    statusMessage_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont medium = statusMessage_->font();
    medium.setWeight(QFont::Medium);
    statusMessage_->setFont(medium);
    lastSynced_ = new QLabel(summary);
    setSecondary(lastSynced_);
    texts->addWidget(statusMessage_);
    texts->addWidget(lastSynced_);
    summaryLayout->addLayout(texts, 1);
    syncNow_ = new QPushButton(QStringLiteral("Sync Now"), summary);
    summaryLayout->addWidget(syncNow_);
    status->add(summary);
    waitingSeparator_ = new SettingsSeparator;
    status->add(waitingSeparator_);
    waitingCount_ = new QLabel;
    setSecondary(waitingCount_);
    waitingRow_ = new SettingsRow(QStringLiteral("Waiting to upload"), std::nullopt, waitingCount_);
    status->add(waitingRow_);
    add(status);
    connect(syncNow_, &QPushButton::clicked, this, [this] { model_.syncNow(); });

    offNote_ = settingsNote(SyncSettingsModel::offNote);
    add(offNote_);

    auto* serverSection = new SettingsSection(QStringLiteral("Sync server"), QStringLiteral("externaldrive"));
    form_ = new SyncServerForm(server_);
    serverSection->add(form_);
    add(serverSection);

    // Once a server passed its test, the switch is the next step.
    connect(&server_, &SyncServerModel::serverStored, this, [this] {
        // Refresh before focus: the row is enabled from the model's switchEnabled(), and Qt
        // ignores setFocus() on a disabled widget.
        model_.refresh();
        switchRow_->toggle()->setFocus(Qt::OtherFocusReason);
    });
    connect(&model_, &SyncSettingsModel::changed, this, &SyncSettingsPage::update);
    // The connection covers later changes only, so the first state is copied here. This must stay
    // last, because update() uses the widgets created above.
    update();
}

void SyncSettingsPage::load() {
    server_.load();
    update();
}

// Safe to call repeatedly: it keeps no state of its own and sets text, visibility and enabled
// state afresh from the model.
void SyncSettingsPage::update() {
    switchRow_->setOn(model_.switchOn());
    switchRow_->setEnabled(model_.switchEnabled());
    connecting_->setVisible(model_.changing());
    error_->setText(model_.error().value_or(QString()));
    error_->setVisible(model_.error().has_value());
    const SyncSettingsModel::Below below = model_.below();
    offNote_->setVisible(below == SyncSettingsModel::Below::offNote);
    const std::optional<SyncSettingsModel::StatusLine> line = model_.statusLine();
    statusSection_->setVisible(line.has_value());
    // Without a status line the section is already hidden, so its widgets may keep old contents.
    // Everything below dereferences the line and needs this return.
    if (!line)
        return;
    const QColor colour = kindColour(line->kind, palette());
    QIcon icon = settingsSymbol(line->symbol);
    // A symbol that yields no icon falls back to the cloud, so the badge is not left empty.
    if (icon.isNull())
        icon = settingsSymbol(QStringLiteral("icloud"));
    statusIcon_->setPixmap(icon.pixmap(25, 25));
    // The badge background is the kind's colour at 8% opacity. The style sheet needs the alpha in
    // the name, hence HexArgb: synced, 52, 168, 83, gets alpha 20 and becomes #1434a853.
    QColor wash = colour;
    wash.setAlphaF(0.08);
    statusIcon_->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 10px;").arg(wash.name(QColor::HexArgb)));
    statusMessage_->setText(line->message);
    lastSynced_->setText(line->lastSynced.value_or(QString()));
    lastSynced_->setVisible(line->lastSynced.has_value());
    syncNow_->setText(line->buttonTitle);
    syncNow_->setEnabled(line->buttonEnabled);
    // The separator follows the row's visibility, so no stray line remains under the summary when
    // nothing is reported as waiting.
    waitingSeparator_->setVisible(line->waitingToUpload.has_value());
    waitingRow_->setVisible(line->waitingToUpload.has_value());
    waitingCount_->setText(line->waitingToUpload.value_or(QString()));
}

} // namespace brovik
