/*
 * Holds what the settings window shows without any widgets: a fixed tab table, the selected index
 * and an optional start-up notice.
 */
#include "app/settings/SettingsWindowModel.h"

#include <QDir>

namespace brovik {

const std::array<SettingsWindowModel::Tab, 6>& SettingsWindowModel::tabs() {
    static const std::array<Tab, 6> table{{
        {QStringLiteral("General"), QStringLiteral("gearshape")},
        {QStringLiteral("History"), QStringLiteral("clock.arrow.circlepath")},
        {QStringLiteral("Shortcuts"), QStringLiteral("command")},
        {QStringLiteral("Colours"), QStringLiteral("eyedropper")},
        {QStringLiteral("Privacy"), QStringLiteral("hand.raised")},
        {QStringLiteral("Pandelworth Sync"), QStringLiteral("icloud")},
    }};
    return table;
}

SettingsWindowModel::SettingsWindowModel(std::optional<QString> notice, QObject* parent)
    : QObject(parent)
    , notice_(std::move(notice)) {}

// Choosing the tab already shown emits nothing, so a view may call this from its own
// currentChanged handler without looping. With six tabs, 5 is accepted, while 6 and -1 leave the
// selection as it was.
void SettingsWindowModel::select(int index) {
    if (index < 0 || index >= int(tabs().size()) || index == current_)
        return;
    current_ = index;
    emit currentChanged(index);
}

std::optional<QString> SettingsWindowModel::takeNotice() {
    // The exchange hands out the text and empties the member in one step, so a second call returns
    // none.
    return std::exchange(notice_, std::nullopt);
}

QString SettingsWindowModel::unreadableSettingsNotice(const QString& setAsidePath) {
    return QStringLiteral("Your settings could not be read, so Pandelworth is using the default settings, "
                          "with Pandelworth Sync off; your history is as it was. The unreadable file was "
                          "kept as %1.")
        .arg(QDir::toNativeSeparators(setAsidePath));
}

} // namespace brovik
