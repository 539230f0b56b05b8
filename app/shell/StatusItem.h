#pragma once

#include <QIcon>
#include <QObject>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace brovik {

// The application's tray icon (a StatusNotifier item, or an XEmbed icon where
// the tray host speaks only that) with its menu. Until the history is open it
// carries the provisional menu; once the application runs, its running menu.
class StatusItem : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> tryAgain = {};
        std::function<void()> openBar = {};
        std::function<void()> quit = {};
    };

    explicit StatusItem(Actions actions, QObject* parent = nullptr);
    ~StatusItem() override;

    // "Opening Pandelworth…" (disabled), "Try Again", "Quit Pandelworth".
    void showProvisional();
    // "Open Clipboard Bar", "Quit Pandelworth"; nothing at all when `visible` is off.
    void showRunning(bool visible);
    void remove();

    bool isShown() const;
    QMenu* menu() const { return menu_.get(); }

    // The paperclip drawn for the tray, for when the icon theme has none.
    static QIcon paperclipIcon();

private:
    void showWith(std::unique_ptr<QMenu> menu);

    Actions actions_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

} // namespace brovik
