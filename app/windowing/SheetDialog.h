#pragma once

class QDialog;

namespace brovik::SheetDialog {

// Makes `dialog` a sheet of the window it was made in (its parent's window):
// transient for that window, titled, with a close button but neither minimise
// nor maximise, and kept above it when that window stays above others, so the
// window manager never puts it beneath its owner. Call once the parent is set.
void attach(QDialog& dialog);

} // namespace brovik::SheetDialog
