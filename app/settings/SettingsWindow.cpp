/*
 * Builds the six pages up front from the given services and keeps tab bar, page stack and model in
 * step. A tab click or a shortcut only calls select() on the model; its currentChanged() signal
 * then brings showPage(), which checks the tab, switches the stack and loads the page. Opening
 * takes another path: present() shows the window, and showEvent() loads the page that is current.
 * One index stands for a tab, its action, its page and its place in the stack.
 */
#include "app/settings/SettingsWindow.h"

#include "app/settings/ApplicationChooser.h"
#include "app/settings/ColorSettingsPage.h"
#include "app/settings/GeneralSettingsPage.h"
#include "app/settings/HistorySettingsPage.h"
#include "app/settings/InstalledApplications.h"
#include "app/settings/PrivacySettingsPage.h"
#include "app/settings/SettingsKit.h"
#include "app/settings/SettingsSymbols.h"
#include "app/settings/ShortcutsSettingsPage.h"
#include "app/settings/SyncSettingsPage.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace brovik {

// `settings` and `colorHistory` must not be null, as both are dereferenced here. The window makes
// its own desktop entries only when none are given; they must be initialised before
// `applications_`, which is built from them, so the order of the two members in the class matters.
SettingsWindow::SettingsWindow(Services services, QWidget* parent)
    // A dialog to the window manager, with a title and a close button only: the
    // window neither minimises nor maximises.
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , ownDesktopEntries_(services.desktopEntries ? nullptr : std::make_unique<xdg::DesktopEntries>())
    , applications_(std::make_unique<InstalledApplications>(services.desktopEntries ? *services.desktopEntries
                                                                                    : *ownDesktopEntries_))
    , model_(std::move(services.notice))
    , showNotice_(std::move(services.showNotice)) {
    setWindowTitle(SettingsWindowModel::windowTitle);
    setFixedSize(SettingsWindowModel::width, SettingsWindowModel::height);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    tabBar_ = new QToolBar(this);
    tabBar_->setMovable(false);
    tabBar_->setFloatable(false);
    tabBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tabBar_->setIconSize(QSize(24, 24));
    tabs_ = new QActionGroup(this);
    tabs_->setExclusive(true);
    stack_ = new QStackedWidget(this);

    // Has to come before the environment is moved into the page.
    if (!services.general.settings)
        services.general.settings = services.settings;
    pages_[SettingsWindowModel::general] = new GeneralSettingsPage(std::move(services.general));
    pages_[SettingsWindowModel::history] = new HistorySettingsPage(std::move(services.history));
    // Services without `combination` count as not given and are replaced whole. This precedes both
    // the shortcuts and the colours page, which use the same services; hence they are passed on
    // without a move.
    if (!services.shortcuts.combination)
        services.shortcuts = ShortcutRecorderModel::settingsServices(*services.settings);
    pages_[SettingsWindowModel::shortcuts] =
        new ShortcutsSettingsPage(services.shortcuts, services.suspendHotkeys);
    pages_[SettingsWindowModel::colours] = new ColorSettingsPage(*services.settings, *services.colorHistory,
                                                                 services.shortcuts, services.suspendHotkeys);
    PrivacySettingsModel::ChooseApplications choose = std::move(services.chooseApplications);
    // Runs only when the user adds an application, so it can use the window as it then is, as the
    // parent of the chooser.
    if (!choose)
        choose = [this] { return ApplicationChooser::choose(*applications_, this); };
    pages_[SettingsWindowModel::privacy] =
        new PrivacySettingsPage(*services.settings, *applications_, choose);
    pages_[SettingsWindowModel::sync] =
        new SyncSettingsPage(std::move(services.sync), std::move(services.syncServer));

    // This spacer and the one after the tabs share the spare width equally, which centres the
    // tabs.
    auto* spacerLeft = new QWidget(tabBar_);
    spacerLeft->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    tabBar_->addWidget(spacerLeft);
    const auto& tabs = SettingsWindowModel::tabs();
    // The pages were stored under the model's named indices, while the actions and the stack are
    // filled in the order of tabs(). The two orders must agree, and tabs() must not outgrow the
    // six places in `pages_`. Adding a page to the stack gives it its parent.
    for (size_t i = 0; i < tabs.size(); ++i) {
        QAction* action = tabBar_->addAction(settingsSymbol(tabs[i].symbol), tabs[i].label);
        action->setCheckable(true);
        action->setChecked(int(i) == model_.current());
        action->setToolTip(tabs[i].label);
        tabs_->addAction(action);
        // triggered() comes from the user and not from setChecked(), so showPage() can check an
        // action without selecting again.
        connect(action, &QAction::triggered, this, [this, i] { model_.select(int(i)); });
        if (auto* button = qobject_cast<QToolButton*>(tabBar_->widgetForAction(action))) {
            button->setAccessibleName(tabs[i].label);
            button->setMinimumWidth(76);
        }
        stack_->addWidget(pages_[i]);
    }
    auto* spacerRight = new QWidget(tabBar_);
    spacerRight->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    tabBar_->addWidget(spacerRight);

    layout->addWidget(tabBar_);
    layout->addWidget(stack_, 1);
    // Set directly and not through showPage(), because loading the page is left to showEvent().
    stack_->setCurrentIndex(model_.current());
    connect(&model_, &SettingsWindowModel::currentChanged, this, &SettingsWindow::showPage);

    // Ctrl+Tab and Ctrl+Shift+Tab move along the tabs, as in other tabbed windows.
    const int count = int(tabs.size());
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    // Wraps at the end: with six tabs, 5 leads to (5 + 1) % 6 = 0.
    connect(next, &QShortcut::activated, this,
            [this, count] { model_.select((model_.current() + 1) % count); });
    // Shift+Tab arrives as Backtab on X11, or as Tab with Shift elsewhere.
    for (const QKeySequence& back :
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_Backtab)}) {
        auto* previous = new QShortcut(back, this);
        // `count` is added first because % keeps the sign in C++: from tab 0, (0 + 6 - 1) % 6
        // gives 5, where -1 % 6 would give -1.
        connect(previous, &QShortcut::activated, this,
                [this, count] { model_.select((model_.current() + count - 1) % count); });
    }
    // Escape and Ctrl+W close the window, as they close other settings windows
    // (a recording shortcut recorder keeps Escape for itself).
    for (const QKeySequence& closing : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(closing, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
}

// Defined here, where the types held by the unique_ptr members are complete; the header only
// declares them.
SettingsWindow::~SettingsWindow() = default;

// The static cast relies on the constructor having put this type of page at this index; the
// accessors below do the same, so a page's type must be changed in both places.
GeneralSettingsPage& SettingsWindow::generalPage() const {
    return *static_cast<GeneralSettingsPage*>(pages_[SettingsWindowModel::general]);
}

HistorySettingsPage& SettingsWindow::historyPage() const {
    return *static_cast<HistorySettingsPage*>(pages_[SettingsWindowModel::history]);
}

ColorSettingsPage& SettingsWindow::colorPage() const {
    return *static_cast<ColorSettingsPage*>(pages_[SettingsWindowModel::colours]);
}

ShortcutsSettingsPage& SettingsWindow::shortcutsPage() const {
    return *static_cast<ShortcutsSettingsPage*>(pages_[SettingsWindowModel::shortcuts]);
}

PrivacySettingsPage& SettingsWindow::privacyPage() const {
    return *static_cast<PrivacySettingsPage*>(pages_[SettingsWindowModel::privacy]);
}

SyncSettingsPage& SettingsWindow::syncPage() const {
    return *static_cast<SyncSettingsPage*>(pages_[SettingsWindowModel::sync]);
}

void SettingsWindow::present() {
    setWindowTitle(SettingsWindowModel::windowTitle);
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // Without a screen the window stays where it is. The frame is centred in the area left free by
    // panels: in 1920 x 1040 from the origin, a frame of 580 x 540 goes to (670, 250).
    if (screen) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
    // Needed when the window is already open, perhaps behind others, where show() alone changes
    // nothing.
    raise();
    activateWindow();
}

void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Opening does not change the tab, so showPage() does not run and the values have to be read
    // here.
    pages_[size_t(model_.current())]->load();
    if (auto notice = model_.takeNotice(); notice && showNotice_)
        // Once the window is up, so that the notice stands over it.
        QTimer::singleShot(0, this, [this, text = *notice] { showNotice_(text); });
}

// The signal follows every repaint, so a listener that times the opening should take the first one
// only.
void SettingsWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    emit painted();
}

void SettingsWindow::showPage(int index) {
    const auto actions = tabs_->actions();
    // Needed when the change came from a shortcut or through model(), where no tab was clicked;
    // the exclusive group unchecks the previous tab.
    if (index < actions.size())
        actions[index]->setChecked(true);
    stack_->setCurrentIndex(index);
    pages_[size_t(index)]->load();
}

} // namespace brovik
