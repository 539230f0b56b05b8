/*
 * Shows the progress or the failure of the history's opening and sizes itself to the text. The
 * constructor builds the widgets once; after that refresh only changes their texts and visibility,
 * from content worked out by StartupViewContent::make. It runs once at construction and again on
 * each errorChanged, and ends with fitToText. The buttons just call the functions handed in, so
 * the window changes no state of its own when one is clicked.
 */
#include "app/shell/StartupWindow.h"

#include "app/shell/StartupStatus.h"
#include "app/shell/StartupViewContent.h"
#include "core/model/AppSettings.h"

#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace brovik {

StartupWindow::StartupWindow(StartupStatus& status, AppSettings& settings, std::function<void()> retry,
                             std::function<void()> continueWithoutSync, std::function<void()> setUpSyncServer,
                             QWidget* parent)
    : QWidget(parent, Qt::Window)
    , status_(status)
    , settings_(settings)
    , icon_(new QLabel(this))
    , progress_(new QProgressBar(this))
    , headline_(new QLabel(this))
    , detail_(new QLabel(this))
    , tryAgain_(new QPushButton(QStringLiteral("Try Again"), this))
    , setUpSyncServer_(new QPushButton(QStringLiteral("Set Up Sync Server…"), this))
    , continueWithoutSync_(new QPushButton(QStringLiteral("Continue without Pandelworth Sync"), this)) {
    setWindowTitle(QStringLiteral("Pandelworth"));
    // Closing only hides the window, so the same object can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(16);

    // The style's warning icon stands in when the icon theme has no offline icon.
    const QIcon offline = QIcon::fromTheme(QStringLiteral("network-offline"),
                                           style()->standardIcon(QStyle::SP_MessageBoxWarning));
    icon_->setPixmap(offline.pixmap(48, 48));
    icon_->setAlignment(Qt::AlignCenter);
    // An empty range makes the bar show a busy animation, as there is no measure of how far the
    // opening is.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    QFont headlineFont = headline_->font();
    headlineFont.setBold(true);
    headline_->setFont(headlineFont);
    headline_->setAlignment(Qt::AlignCenter);
    headline_->setWordWrap(true);
    detail_->setAlignment(Qt::AlignCenter);
    detail_->setWordWrap(true);
    // Lets the user copy the error text.
    detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The texts take the whole width, so that they wrap within it; the rest is centred.
    layout->addWidget(icon_, 0, Qt::AlignHCenter);
    layout->addWidget(progress_, 0, Qt::AlignHCenter);
    layout->addWidget(headline_);
    layout->addWidget(detail_);
    layout->addWidget(tryAgain_, 0, Qt::AlignHCenter);
    layout->addWidget(setUpSyncServer_, 0, Qt::AlignHCenter);
    layout->addWidget(continueWithoutSync_, 0, Qt::AlignHCenter);
    progress_->setMinimumWidth(200);

    // retry and continueWithoutSync are called without a check, so the caller must pass both;
    // setUpSyncServer may be empty, and its button then does nothing.
    connect(tryAgain_, &QPushButton::clicked, this, [retry = std::move(retry)] { retry(); });
    connect(setUpSyncServer_, &QPushButton::clicked, this, [setUpSyncServer = std::move(setUpSyncServer)] {
        if (setUpSyncServer)
            setUpSyncServer();
    });
    connect(continueWithoutSync_, &QPushButton::clicked, this,
            [continueWithoutSync = std::move(continueWithoutSync)] { continueWithoutSync(); });
    connect(&status_, &StartupStatus::errorChanged, this, &StartupWindow::refresh);
    // The signal comes only with a change, so the state at construction has to be drawn here.
    refresh();
}

void StartupWindow::refresh() {
    const StartupViewContent content = StartupViewContent::make(
        status_.error(), settings_.iCloudSync(), settings_.welcomeCompleted(), status_.problem());
    icon_->setVisible(content.showsError);
    progress_->setVisible(!content.showsError);
    headline_->setText(content.headline);
    detail_->setText(content.detail);
    tryAgain_->setVisible(content.offersTryAgain);
    setUpSyncServer_->setVisible(content.offersSyncServerSetup);
    continueWithoutSync_->setVisible(content.offersContinueWithoutSync);
    // Comes last because it measures the new texts and the buttons now showing.
    fitToText();
}

void StartupWindow::fitToText() {
    // As wide as the longest line of text needs, within bounds; as high as the
    // text needs at that width.
    int textWidth = narrowestContent;
    for (const QLabel* label : {headline_, detail_})
        textWidth = std::max(textWidth, label->fontMetrics().horizontalAdvance(label->text()) + 2);
    for (const QWidget* widget : {static_cast<QWidget*>(tryAgain_), static_cast<QWidget*>(setUpSyncServer_),
                                  static_cast<QWidget*>(continueWithoutSync_)}) {
        // isHidden tells what refresh chose; isVisible would be false for every button until the
        // window itself is shown.
        if (!widget->isHidden())
            textWidth = std::max(textWidth, widget->sizeHint().width());
    }
    // The upper bound is applied last, so it wins over a long error text, which then wraps. With
    // side margins of 28 each, a content width of 300 makes a window 356 wide.
    textWidth = std::min(textWidth, widestContent);
    const QMargins margins = layout()->contentsMargins();
    const int width = textWidth + margins.left() + margins.right();
    // Brings the layout up to date with the widgets just shown or hidden before its heights are
    // read.
    layout()->activate();
    const int height = std::max(layout()->totalMinimumSize().height(), layout()->totalHeightForWidth(width));
    // The minimum goes first because resize can't go below it: after a long error, the old minimum
    // would keep the window from shrinking. Each refresh also replaces a size the user dragged.
    setMinimumSize(width, height);
    resize(width, height);
}

} // namespace brovik
