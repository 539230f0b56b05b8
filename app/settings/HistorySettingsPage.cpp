/*
 * Builds the history settings page and keeps its widgets in step with the model. User actions go
 * straight from the widgets to model slots, and the model answers with changed(), which runs
 * update() to copy the whole visible state back. The widgets hold no state of their own that
 * matters, so a new display value needs a line in update() as well as a widget in the constructor.
 */
#include "app/settings/HistorySettingsPage.h"

#include "app/settings/ShortcutRecorderWidgets.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace brovik {

// The model gets no Qt parent because it is a member of the page: it is destroyed with the page,
// and a parent would try to delete it too.
HistorySettingsPage::HistorySettingsPage(HistorySettingsModel::Environment environment, QWidget* parent)
    : SettingsPage(parent)
    , model_(std::move(environment)) {
    auto* history = new SettingsSection(QStringLiteral("History"), QStringLiteral("clock.arrow.circlepath"));
    retention_ = new QComboBox;
    retention_->setAccessibleName(QStringLiteral("Keep history"));
    retention_->setFixedWidth(125);
    // Items are added in the order of retentionChoices(), so a combo box index can be passed to
    // chooseRetention() without any mapping.
    for (const auto& choice : HistorySettingsModel::retentionChoices())
        retention_->addItem(choice.title);
    history->add(new SettingsRow(QStringLiteral("Keep history"),
                                 QStringLiteral("Clip group items are always kept."), retention_));
    storeSize_ = settingsNote(HistorySettingsModel::calculating);
    storeSize_->setWordWrap(false);
    history->addWithSeparator(new SettingsRow(QStringLiteral("Local storage"),
                                              QStringLiteral("Includes history, previews and saved backups."),
                                              storeSize_));
    clear_ = new QPushButton(QStringLiteral("Clear…"));
    clear_->setObjectName(QStringLiteral("destructive"));
    history->addWithSeparator(new SettingsRow(QStringLiteral("Clear clipboard history"),
                                              QStringLiteral("Keep everything saved to clip groups."),
                                              clear_));
    rebuild_ = new QPushButton(QStringLiteral("Rebuild…"));
    history->addWithSeparator(
        new SettingsRow(QStringLiteral("File previews"),
                        QStringLiteral("Rebuild from originals available on this computer."), rebuild_));
    add(history);
    // Created empty; update() supplies the text and decides whether the label is visible.
    retentionProblem_ = shortcutWarningLabel(QString());
    retentionProblem_->setObjectName(QStringLiteral("retentionProblem"));
    add(retentionProblem_);

    auto* backup = new SettingsSection(QStringLiteral("Backup & restore"), QStringLiteral("externaldrive"));
    backUp_ = new QPushButton(QStringLiteral("Back Up…"));
    backup->add(new SettingsRow(QStringLiteral("Back up history"),
                                QStringLiteral("Save clippings, clip groups and previews."), backUp_));
    restore_ = new QPushButton(QStringLiteral("Restore…"));
    backup->addWithSeparator(new SettingsRow(QStringLiteral("Restore history"),
                                             QStringLiteral("Add missing items from a Pandelworth backup."),
                                             restore_));
    add(backup);

    // activated fires only when the user picks an entry, not on setCurrentIndex(). With
    // currentIndexChanged, the refresh in update() would call chooseRetention() and write the
    // setting back.
    connect(retention_, &QComboBox::activated, &model_, &HistorySettingsModel::chooseRetention);
    connect(clear_, &QPushButton::clicked, &model_, &HistorySettingsModel::confirmClearHistory);
    connect(rebuild_, &QPushButton::clicked, &model_, &HistorySettingsModel::rebuildPreviews);
    connect(backUp_, &QPushButton::clicked, &model_, &HistorySettingsModel::backUpHistory);
    connect(restore_, &QPushButton::clicked, &model_, &HistorySettingsModel::restoreHistory);
    // Connected after all widgets exist, since update() dereferences them without a check.
    connect(&model_, &HistorySettingsModel::changed, this, &HistorySettingsPage::update);
    // Gives the page a defined look before load() runs: a fresh model yields index 2, "1 month",
    // no problem text and "Calculating…" as the size.
    update();
}

void HistorySettingsPage::update() {
    // An index of -1 clears the selection, so the picker shows no period while the stored value is
    // unreadable.
    retention_->setCurrentIndex(model_.retentionIndex());
    const std::optional<QString> problem = model_.retentionProblem();
    retentionProblem_->setText(problem.value_or(QString()));
    retentionProblem_->setVisible(problem.has_value());
    storeSize_->setText(model_.storeSizeText());
    // Both buttons follow one value, so a running backup also blocks a restore and the other way
    // round.
    const bool archiveIdle = model_.archiveActionsEnabled();
    backUp_->setEnabled(archiveIdle);
    restore_->setEnabled(archiveIdle);
}

} // namespace brovik
