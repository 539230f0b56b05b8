#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace brovik {

class AppSettings;
class StartupStatus;

// The small window shown while the history opens for the first time, and
// whenever an open failed: progress, or the error with the ways on that
// StartupViewContent offers ("Try Again", "Set Up Sync Server…", "Continue
// without Pandelworth Sync"). Closing it only hides it.
class StartupWindow : public QWidget {
    Q_OBJECT
public:
    StartupWindow(StartupStatus& status, AppSettings& settings, std::function<void()> retry,
                  std::function<void()> continueWithoutSync, std::function<void()> setUpSyncServer = {},
                  QWidget* parent = nullptr);

    QPushButton* tryAgainButton() const { return tryAgain_; }
    QPushButton* syncServerSetupButton() const { return setUpSyncServer_; }
    QPushButton* continueWithoutSyncButton() const { return continueWithoutSync_; }
    QLabel* headlineLabel() const { return headline_; }
    QLabel* detailLabel() const { return detail_; }

    // The width the window keeps its text within: it grows to fit the text up to
    // this, and then wraps; its height always fits the wrapped text.
    static constexpr int widestContent = 460;
    static constexpr int narrowestContent = 300;

private:
    void refresh();
    // Sizes the window to its text.
    void fitToText();

    StartupStatus& status_;
    AppSettings& settings_;
    QLabel* icon_;
    QProgressBar* progress_;
    QLabel* headline_;
    QLabel* detail_;
    QPushButton* tryAgain_;
    QPushButton* setUpSyncServer_;
    QPushButton* continueWithoutSync_;
};

} // namespace brovik
