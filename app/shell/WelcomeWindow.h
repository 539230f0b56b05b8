#pragma once

#include "app/shell/WelcomeModel.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;

namespace brovik {

class SettingsSwitch;

// The first-run window over WelcomeModel: the header, the three features, the
// sync card with its switch and the note scroll above a fixed bottom bar with
// the privacy link and "Get Started" (Return). The content is at most 560
// wide, centred. Closing the window only hides it.
class WelcomeWindow : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeWindow(WelcomeModel::Environment environment, bool syncEnabled = false,
                           QWidget* parent = nullptr);

    WelcomeModel& model() { return model_; }
    QPushButton* getStartedButton() const { return getStarted_; }
    QAbstractButton* syncSwitch() const;
    QLabel* privacyLink() const { return privacyLink_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* content() const { return content_; }
    QWidget* bottomBar() const { return bottomBar_; }
    QLabel* title() const { return title_; }
    QLabel* subtitle() const { return subtitle_; }
    // The three features' symbols, in the accent colour.
    const QList<QLabel*>& featureSymbols() const { return featureSymbols_; }
    // The welcome's one accent colour, also the tint of its switch and link.
    static QColor accentColour() { return QColor(0, 104, 206); }

    // The window's height on a screen whose available height is `availableHeight`
    // (none: no screen): that height less 60, at most 720.
    static int heightFor(std::optional<int> availableHeight);
    static constexpr int defaultWidth = 560;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    WelcomeModel model_;
    QScrollArea* scroll_;
    QWidget* content_;
    SettingsSwitch* switch_;
    QLabel* privacyLink_;
    QWidget* bottomBar_;
    QPushButton* getStarted_;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QList<QLabel*> featureSymbols_;
};

} // namespace brovik
