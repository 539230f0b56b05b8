#include "tests/support/TkEntry.h"

#include <QDir>
#include <QTest>

namespace brovik::testing {

namespace {

const char* const script = R"tcl(
wm title . "Paste target"
wm geometry . 400x60+200+200
entry .e -width 40
pack .e
focus -force .e
bind .e <FocusIn> {+puts stderr "has the keyboard"}
set last ""
set still 0
proc watch {} {
    global last still
    set now [.e get]
    if {$now ne "" && $now eq $last} {
        incr still
        if {$still >= 5} {
            puts $now
            flush stdout
            .e delete 0 end
            set last ""
            set still 0
        }
    } else {
        set last $now
        set still 0
    }
    after 20 watch
}
after 20 watch
)tcl";

} // namespace

TkEntry::TkEntry()
    : script_(QDir::temp().filePath(QStringLiteral("tk-entry-XXXXXX.tcl"))) {
    if (script_.open()) {
        script_.write(script);
        script_.close();
    }
    process_.start(QStringLiteral("wish"), {script_.fileName()});
}

TkEntry::~TkEntry() {
    process_.kill();
    process_.waitForFinished(3000);
}

QString TkEntry::activeWindowName() {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
    xdotool.waitForFinished(5000);
    return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
}

bool TkEntry::waitUntilActive(int milliseconds) {
    // The window manager's active window alone is no proof: it may still name the
    // window of an entry that has just gone, whose id the X server gives the next
    // entry's window, before the new window has the input focus. Keys sent then go
    // elsewhere. So the entry itself tells when it has the keyboard.
    return process_.waitForStarted(5000) &&
           QTest::qWaitFor(
               [&] {
                   focused_ = focused_ || process_.readAllStandardError().contains("has the keyboard");
                   return focused_ && activeWindowName() == QLatin1String(title);
               },
               milliseconds);
}

QString TkEntry::nextPaste(int milliseconds) {
    (void)QTest::qWaitFor(
        [&] {
            buffer_ += QString::fromUtf8(process_.readAllStandardOutput());
            return buffer_.contains(QLatin1Char('\n'));
        },
        milliseconds);
    const qsizetype end = buffer_.indexOf(QLatin1Char('\n'));
    if (end < 0)
        return {};
    const QString line = buffer_.left(end);
    buffer_.remove(0, end + 1);
    return line;
}

} // namespace brovik::testing
