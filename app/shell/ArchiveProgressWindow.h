#pragma once

#include <QWidget>

class QLabel;

namespace brovik {

class ArchiveProgress;

// The small window of a long backup or restore: its title, the totals so far
// and a busy bar. It shows and hides as the model says; closing it hides it
// only, the copy goes on.
class ArchiveProgressWindow : public QWidget {
    Q_OBJECT
public:
    explicit ArchiveProgressWindow(ArchiveProgress& progress, QWidget* parent = nullptr);

    QString detailText() const;

private:
    void refresh();

    ArchiveProgress& progress_;
    QLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
    bool wasShown_ = false;
};

} // namespace brovik
