/*
 * Replaces all of a dialog's window flags at once. Qt hides a widget whose flags change, so a
 * dialog already on screen must be shown again afterwards.
 */
#include "app/windowing/SheetDialog.h"

#include <QDialog>

namespace brovik::SheetDialog {

void attach(QDialog& dialog) {
    Qt::WindowFlags flags =
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (const QWidget* owner = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
        owner && owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        flags |= Qt::WindowStaysOnTopHint;
    dialog.setWindowFlags(flags);
}

} // namespace brovik::SheetDialog
