#pragma once

#include "app/windowing/MenuDescription.h"

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace brovik {

class StatusMenu;

// The application's tray icon (a StatusNotifier item, or an XEmbed icon where
// the tray host speaks only that) with its menu. Until the history is open it
// carries the provisional menu; once the application runs, the status menu,
// filled again whenever the menu's content changes and when it is about to show.
class StatusItem : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> tryAgain = {};
        std::function<void()> quit = {};
    };

    explicit StatusItem(Actions actions, QObject* parent = nullptr);
    ~StatusItem() override;

    // "Opening Pandelworth…" (disabled), "Try Again", "Quit Pandelworth".
    void showProvisional();
    // The running application's menu; nothing at all when `visible` is off.
    void showRunning(bool visible, StatusMenu* content);
    void remove();

    bool isShown() const;
    QMenu* menu() const { return menu_.get(); }

    // The paperclip drawn for the tray, for when the icon theme has none.
    static QIcon paperclipIcon();
    // The tint of the icon: light on a dark panel, dark on a light one.
    QColor glyph() const { return glyph_; }
    // Tints the icon for a panel of this colour.
    void setPanelColour(const QColor& panel);

private:
    void showWith(std::unique_ptr<QMenu> menu);
    void scheduleRefill();
    void refill();
    // Reads the panel's colour around the shown icon and tints the icon for it.
    void followPanel(int attempt);

    Actions actions_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    QPointer<StatusMenu> content_;
    bool refillPending_ = false;
    QColor glyph_;
};

} // namespace brovik
