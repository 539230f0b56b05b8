/*
 * Builds the welcome or the start-up window, shows the tray icon and puts up two notices, passing
 * what the user does on to the delegate. Both windows share the one slot window_, so making one
 * destroys the other; a window is made first, then raised, then closed. The delegate arrives after
 * construction and is held weakly, so the callbacks test it when they run, not when they are made.
 * Sign-in dialogs open without blocking and report through their finished signal.
 */
#include "app/shell/DesktopStartupPresenter.h"

#include "app/settings/SyncSignInDialog.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/StartupWindow.h"
#include "app/shell/WelcomeWindow.h"
#include "core/model/AppSettings.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>

namespace brovik {

DesktopStartupPresenter::DesktopStartupPresenter(AppSettings& settings, std::function<void()> quit)
    : settings_(settings)
    , statusItem_(StatusItem::Actions{
          .tryAgain =
              [this] {
                  // The tray item is built in the constructor, before setDelegate() can have run,
                  // so the delegate is looked up at the click.
                  if (delegate_)
                      delegate_->openHistory();
              },
          .quit = std::move(quit),
      }) {}

DesktopStartupPresenter::~DesktopStartupPresenter() = default;

namespace {

// Centres on the primary screen's area free of panels. With 1920 x 1040 free at the origin, a 480
// x 320 window goes to (720, 360).
void centre(QWidget& window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

} // namespace

void DesktopStartupPresenter::makeWelcomeWindow() {
    WelcomeModel::Environment environment;
    environment.onStart = [this](bool syncEnabled) {
        if (delegate_)
            delegate_->finishWelcome(syncEnabled);
    };
    // Without a way to read the stored connection, serverSet and signIn stay unset in the
    // welcome's environment.
    if (signIn_.storedConnection) {
        environment.serverSet = [stored = signIn_.storedConnection] { return stored().has_value(); };
        environment.signIn = [this](std::function<void(bool)> done) {
            auto* dialog = new SyncSignInDialog(signIn_, window_.get());
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            // finished comes for a cancelled dialog as well as an accepted one, so done gets its
            // answer either way, false for a cancel.
            QObject::connect(dialog, &QDialog::finished, dialog,
                             [done = std::move(done)](int result) { done(result == QDialog::Accepted); });
            // open() returns at once, which is why the dialog is on the heap and deletes itself on
            // closing.
            dialog->open();
        };
    }
    // A settings file written before the first launch may already choose sync.
    window_ = std::make_unique<WelcomeWindow>(std::move(environment),
                                              WelcomeModel::initialSyncChoice(settings_.defaults()));
    centre(*window_);
}

// Needs the delegate already set, since its start-up status is read here to build the window.
void DesktopStartupPresenter::makeStartupWindow() {
    Q_ASSERT(delegate_);
    window_ = std::make_unique<StartupWindow>(
        delegate_->startupStatus(), settings_,
        [this] {
            if (delegate_)
                delegate_->openHistory();
        },
        [this] {
            if (delegate_)
                delegate_->continueWithoutSync();
        },
        [this] {
            if (!signIn_.storedConnection)
                return;
            auto* dialog = new SyncSignInDialog(signIn_, window_.get());
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            // Only an accepted sign-in tries the history again; a cancelled one leaves the
            // start-up window as it was.
            QObject::connect(dialog, &QDialog::finished, dialog, [this](int result) {
                if (result == QDialog::Accepted && delegate_)
                    delegate_->openHistory();
            });
            dialog->open();
        });
    centre(*window_);
}

void DesktopStartupPresenter::raiseStartupWindow(bool activate) {
    if (!window_)
        return;
    window_->show();
    window_->raise();
    if (activate)
        window_->activateWindow();
}

// May be called with no window, or twice. Afterwards window_ is null, so raiseStartupWindow() does
// nothing until a window is made again.
void DesktopStartupPresenter::closeStartupWindow() {
    if (window_)
        window_->close();
    window_.reset();
}

void DesktopStartupPresenter::showProvisionalStatusItem() {
    // An icon already shown is left alone, so a running one does not fall back to the provisional
    // state.
    if (!statusItem_.isShown())
        statusItem_.showProvisional();
}

void DesktopStartupPresenter::rebuildStatusMenu() {
    // The setting is reached through the controller, so the icon counts as not visible while there
    // is no delegate or no controller.
    const bool visible =
        delegate_ && delegate_->controller() && delegate_->controller()->settings().showMenuBarIcon();
    statusItem_.showRunning(visible, delegate_ ? delegate_->statusMenu() : nullptr);
}

bool DesktopStartupPresenter::systemTrayAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void DesktopStartupPresenter::tellNoSystemTray() {
    // A notice, not a question: nothing waits for it to be closed.
    auto notice = std::make_unique<QMessageBox>(QMessageBox::Information, QStringLiteral("Pandelworth"),
                                                QStringLiteral("Pandelworth is running without a tray icon"),
                                                QMessageBox::Ok);
    notice->setInformativeText(QStringLiteral(
        "This desktop has no system tray. Open the clipboard bar with its keyboard shortcut, or by "
        "opening Pandelworth again."));
    notice->setWindowModality(Qt::NonModal);
    notice->show();
    notice->raise();
    // show() does not block, so the box has to outlive this call. A second notice replaces and
    // destroys the first.
    noSystemTrayNotice_ = std::move(notice);
}

void DesktopStartupPresenter::tellSettingsReset(const QString& notice) {
    auto box =
        std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Pandelworth"),
                                      QStringLiteral("Your settings could not be read"), QMessageBox::Ok);
    box->setInformativeText(notice);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setWindowModality(Qt::NonModal);
    box->show();
    box->raise();
    // Kept apart from the tray notice, so both can be on screen at once.
    settingsResetNotice_ = std::move(box);
}

} // namespace brovik
