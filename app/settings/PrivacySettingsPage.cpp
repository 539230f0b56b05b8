/*
 * Shows the excluded applications and turns clicks into model calls. The add and remove buttons do
 * not touch the lines themselves: they call the model, whose changed() signal leads back to
 * update(), which throws away the old lines and builds new ones from the model's list. A load()
 * takes the same path, so what is on screen comes from one place.
 */
#include "app/settings/PrivacySettingsPage.h"

#include "app/settings/ApplicationChooser.h"
#include "app/settings/InstalledApplications.h"
#include "app/settings/SettingsSymbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace brovik {

namespace {

// Builds the line for one identifier. An application that is not found still gets a line, with the
// identifier as its name, so that the user can remove an entry whose application is no longer
// installed.
QWidget* applicationLine(const QString& identifier, const InstalledApplications& applications,
                         QWidget* parent, std::function<void()> remove) {
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("excludedApplication"));
    line->setProperty("identifier", identifier);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(2, 10, 16, 10);
    layout->setSpacing(10);
    const auto application = applications.find(identifier);
    QIcon icon = application ? applicationIcon(application->icon) : QIcon();
    // Covers both cases: the application was not found, or it was found but its icon could not be
    // had.
    if (icon.isNull())
        icon = settingsSymbol(QStringLiteral("app.dashed"));
    auto* iconLabel = new QLabel(line);
    iconLabel->setPixmap(icon.pixmap(28, 28));
    iconLabel->setFixedSize(28, 28);
    auto* name = new QLabel(application ? application->name : identifier, line);
    name->setObjectName(QStringLiteral("name"));
    name->setToolTip(identifier);
    auto* removeButton = new QToolButton(line);
    removeButton->setIcon(settingsSymbol(QStringLiteral("minus.circle")));
    removeButton->setIconSize(QSize(16, 16));
    removeButton->setAutoRaise(true);
    removeButton->setAccessibleName(QStringLiteral("Remove %1 from excluded apps").arg(identifier));
    removeButton->setToolTip(QStringLiteral("Remove app"));
    // With the line as context, the connection ends when the line is destroyed.
    QObject::connect(removeButton, &QToolButton::clicked, line, std::move(remove));
    layout->addWidget(iconLabel);
    layout->addWidget(name, 1);
    layout->addWidget(removeButton);
    return line;
}

} // namespace

PrivacySettingsPage::PrivacySettingsPage(AppSettings& settings, const InstalledApplications& applications,
                                         PrivacySettingsModel::ChooseApplications choose, QWidget* parent)
    : SettingsPage(parent)
    , model_(settings, std::move(choose))
    , applications_(applications) {
    auto* excluded = new SettingsSection(QStringLiteral("Excluded apps"), QStringLiteral("hand.raised"));
    add_ = new QPushButton(QStringLiteral("Add App…"));
    excluded->add(new SettingsRow(QStringLiteral("Don’t save copies from these apps"), std::nullopt, add_));
    lines_ = new QWidget;
    linesLayout_ = new QVBoxLayout(lines_);
    linesLayout_->setContentsMargins(0, 0, 0, 0);
    linesLayout_->setSpacing(0);
    excluded->add(lines_);
    add(excluded);

    auto* link = new QLabel(
        QStringLiteral("<a href=\"%1\">Privacy Policy</a>").arg(privacyPolicyAddress.toHtmlEscaped()));
    link->setOpenExternalLinks(true);
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    add(link);

    auto* concealed = new QWidget;
    auto* concealedLayout = new QHBoxLayout(concealed);
    concealedLayout->setContentsMargins(0, 0, 0, 0);
    concealedLayout->setSpacing(6);
    auto* lock = new QLabel;
    lock->setPixmap(settingsSymbol(QStringLiteral("lock.shield")).pixmap(14, 14));
    concealedLayout->addWidget(lock, 0, Qt::AlignTop);
    concealedLayout->addWidget(
        settingsNote(QStringLiteral("Concealed clipboard content, such as passwords, is always excluded.")),
        1);
    add(concealed);

    connect(add_, &QPushButton::clicked, &model_, &PrivacySettingsModel::addApps);
    connect(&model_, &PrivacySettingsModel::changed, this, &PrivacySettingsPage::update);
    // The model's list is empty until load(), so the page starts out with the empty note.
    update();
}

void PrivacySettingsPage::update() {
    // takeAt() hands over the layout item only; the widget remains a child of `lines_` and has to
    // be disposed of separately. It goes through deleteLater() because update() may be running
    // inside the click of a remove button on one of these very lines, and deleting that button at
    // once would destroy the sender in the middle of its signal.
    while (QLayoutItem* item = linesLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    if (model_.ignored().isEmpty()) {
        linesLayout_->addWidget(new SettingsSeparator(lines_));
        // The note in a line of its own, inset as the lines are, so that the box
        // makes room for its insets too.
        auto* line = new QWidget(lines_);
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(2, 16, 16, 16);
        auto* empty = settingsNote(QStringLiteral("No excluded apps"), line);
        empty->setObjectName(QStringLiteral("noExcludedApps"));
        lineLayout->addWidget(empty, 1);
        linesLayout_->addWidget(line);
        return;
    }
    for (const QString& identifier : model_.ignored()) {
        // A separator goes above the first line as well, as the "Add App…" row stands over it.
        linesLayout_->addWidget(new SettingsSeparator(lines_));
        // The identifier is captured by value: the loop's reference points into the model's list,
        // which removeApp() changes, and the click comes long after the loop has ended.
        linesLayout_->addWidget(applicationLine(identifier, applications_, lines_,
                                                [this, identifier] { model_.removeApp(identifier); }));
    }
}

} // namespace brovik
