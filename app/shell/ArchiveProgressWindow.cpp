/*
 * Draws an ArchiveProgress as a small window. Each changed() signal runs refresh, which rereads
 * both texts and compares isShown() with the value from the previous refresh to decide whether to
 * show or hide.
 */
#include "app/shell/ArchiveProgressWindow.h"

#include "app/shell/ArchiveProgress.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace brovik {

ArchiveProgressWindow::ArchiveProgressWindow(ArchiveProgress& progress, QWidget* parent)
    : QWidget(parent, Qt::Dialog)
    , progress_(progress) {
    setWindowTitle(QApplication::applicationName());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);
    title_ = new QLabel(this);
    QFont font = title_->font();
    font.setBold(true);
    title_->setFont(font);
    detail_ = new QLabel(this);
    auto* bar = new QProgressBar(this);
    // Minimum and maximum both 0 turn a QProgressBar into a busy indicator without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    layout->addWidget(title_);
    layout->addWidget(detail_);
    layout->addWidget(bar);
    setMinimumWidth(360);
    connect(&progress_, &ArchiveProgress::changed, this, &ArchiveProgressWindow::refresh);
    // Picks up the present state at once, since a run may have begun before the signal was
    // connected.
    refresh();
}

QString ArchiveProgressWindow::detailText() const {
    return detail_->text();
}

void ArchiveProgressWindow::refresh() {
    title_->setText(progress_.title());
    detail_->setText(progress_.detail());
    // Shown once per run; a window the user closed stays closed until the next run.
    if (progress_.isShown() && !wasShown_) {
        show();
        raise();
    } else if (!progress_.isShown() && wasShown_) {
        hide();
    }
    wasShown_ = progress_.isShown();
}

} // namespace brovik
