#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace brovik {

// The first-run window. Until the settings window exists this is a plain
// stand-in: it introduces the application and starts it with the history kept
// on this computer (there is no Pandelworth Sync server to choose yet). Its
// completion is called with the sync choice each time "Get Started" is pressed.
// Closing it only hides it.
class WelcomeWindow : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeWindow(std::function<void(bool syncEnabled)> onStart, QWidget* parent = nullptr);

    QPushButton* getStartedButton() const { return getStarted_; }

    // The window's height on a screen whose available height is `availableHeight`
    // (none: no screen): that height less 60, at most 720.
    static int heightFor(std::optional<int> availableHeight);
    static constexpr int defaultWidth = 560;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPushButton* getStarted_;
};

} // namespace brovik
