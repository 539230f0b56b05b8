#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryFile>

namespace brovik::testing {

// A Tk entry that takes the keyboard, standing in for a plain X11 program's text
// field: Tk reads a key's symbol on the layout in use, with no fallback to another
// layout (Ctrl and the key that types "м" is no paste for it). It writes each text
// pasted into it on a line of its own, once the text has stood still for 100 ms,
// and empties itself again. Needs $DISPLAY and `wish`.
class TkEntry {
public:
    static constexpr const char* title = "Paste target";

    TkEntry();
    ~TkEntry();
    TkEntry(const TkEntry&) = delete;
    TkEntry& operator=(const TkEntry&) = delete;

    // Waits until the window manager has made the entry's window the active one and
    // the entry has the keyboard.
    bool waitUntilActive(int milliseconds = 10000);
    // The next text pasted, or an empty one when none came in time.
    QString nextPaste(int milliseconds = 8000);

    // The window manager's active window's name ("xdotool getactivewindow").
    static QString activeWindowName();

private:
    QTemporaryFile script_;
    QProcess process_;
    QString buffer_;
    bool focused_ = false;
};

} // namespace brovik::testing
