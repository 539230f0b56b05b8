#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <optional>

namespace brovik {

// The settings window's state: its six tabs in order, which one shows, and the
// one-time notice about settings that could not be read. Main thread only.
class SettingsWindowModel : public QObject {
    Q_OBJECT
public:
    struct Tab {
        QString label;
        // The symbol of the tab's icon.
        QString symbol;
    };
    enum TabIndex { general, history, shortcuts, colours, privacy, sync };

    static inline const QString windowTitle = QStringLiteral("Pandelworth Settings");
    static constexpr int width = 580;
    static constexpr int height = 540;

    static const std::array<Tab, 6>& tabs();

    // `notice` is said once, the first time the window opens: none for nothing to say.
    explicit SettingsWindowModel(std::optional<QString> notice = std::nullopt, QObject* parent = nullptr);

    int current() const { return current_; }
    // Shows tab `index` (0...5); anything else is ignored.
    void select(int index);

    // The notice, the first time it is asked for; none afterwards.
    std::optional<QString> takeNotice();

    // The notice for a settings file that could not be read and was set aside.
    static QString unreadableSettingsNotice(const QString& setAsidePath);

signals:
    void currentChanged(int index);

private:
    int current_ = general;
    std::optional<QString> notice_;
};

} // namespace brovik
