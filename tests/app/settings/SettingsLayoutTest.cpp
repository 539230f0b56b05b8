// The settings window's pages laid out as shown: every text of a section lies
// inside its box, away from its rounded edge, and has the room its words need.
#include "app/settings/SettingsKit.h"
#include "app/settings/SettingsWindow.h"
#include "core/model/AppSettings.h"
#include "core/model/UserDefaults.h"
#include "core/services/ColorHistoryStore.h"
#include "platform/xdg/DesktopEntries.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace brovik;

namespace {

// What lies outside its box, or has less room than its text needs, on a page.
QStringList overflowing(const SettingsPage& page) {
    QStringList found;
    for (const SettingsSection* section : page.findChildren<SettingsSection*>()) {
        if (!section->isVisibleTo(&page))
            continue;
        const QWidget* box = section->box();
        // Text never runs into the box's edge: the rows keep their insets.
        const QRect inside = box->rect().adjusted(2, 4, -8, -4);
        for (const QLabel* label : box->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(box) || label->text().isEmpty() || !label->pixmap().isNull())
                continue;
            const QRect contents = label->contentsRect().translated(label->mapTo(box, QPoint(0, 0)));
            const QString name = section->title() + QStringLiteral(": ") + label->text().left(40);
            if (!inside.contains(contents))
                found << name + QStringLiteral(" lies outside its box");
            if (label->wordWrap() ? label->height() < label->heightForWidth(label->width())
                                  : label->width() < label->sizeHint().width())
                found << name + QStringLiteral(" has too little room");
        }
    }
    return found;
}

} // namespace

TEST(SettingsLayout, EveryTextOfEveryPageStaysInsideItsBox) {
    QTemporaryDir applications;
    UserDefaults defaults;
    AppSettings settings(defaults);
    ColorHistoryStore colours(defaults);
    xdg::DesktopEntries entries({applications.path()}, QStringLiteral("C"));
    SettingsWindow::Services services;
    services.settings = &settings;
    services.colorHistory = &colours;
    services.desktopEntries = &entries;
    services.history.settings = &settings;
    services.history.storeFolder = applications.path();
    services.history.archiveRunning = [] { return false; };
    SettingsWindow window(std::move(services));
    window.present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The Privacy page with no excluded apps, and then with one.
    for (const QStringList& excluded : {QStringList(), QStringList{QStringLiteral("org.example.Missing")}}) {
        settings.setIgnoredBundleIDs(excluded);
        for (int index = 0; index < int(SettingsWindowModel::tabs().size()); ++index) {
            window.model().select(index);
            QTest::qWait(20);
            const SettingsPage& page = *window.page(index);
            EXPECT_EQ(overflowing(page).join(QLatin1Char('\n')), QString())
                << qPrintable(SettingsWindowModel::tabs()[size_t(index)].label);
        }
    }
}

// The keys of a tabbed dialog: Ctrl+Tab and Ctrl+Shift+Tab move along the tabs,
// Escape and Ctrl+W close the window (which stays, to be shown again).
TEST(SettingsLayout, TheKeyboardMovesAlongTheTabsAndClosesTheWindow) {
    QTemporaryDir applications;
    UserDefaults defaults;
    AppSettings settings(defaults);
    ColorHistoryStore colours(defaults);
    xdg::DesktopEntries entries({applications.path()}, QStringLiteral("C"));
    SettingsWindow::Services services;
    services.settings = &settings;
    services.colorHistory = &colours;
    services.desktopEntries = &entries;
    services.history.settings = &settings;
    services.history.storeFolder = applications.path();
    services.history.archiveRunning = [] { return false; };
    SettingsWindow window(std::move(services));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::Dialog));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    for (const auto& [key, modifiers] : std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
             {Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_W, Qt::ControlModifier}}) {
        window.present();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        window.model().select(SettingsWindowModel::general);
        QTest::keyClick(&window, Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(window.model().current(), SettingsWindowModel::history);
        QTest::keyClick(&window, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(window.model().current(), SettingsWindowModel::general);
        QTest::keyClick(&window, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(window.model().current(), SettingsWindowModel::sync);
        QTest::keyClick(&window, key, modifiers);
        EXPECT_FALSE(window.isVisible());
    }
}
