/*
 * Wraps the current Qt message handler so that a category name already in the message is not
 * printed twice. writeCategoryOnce installs writeOnce, which passes each message on to the
 * previous handler, with the category replaced where shownCategory says so.
 */
#include "core/support/LogLines.h"

#include <QMessageLogContext>
#include <QtGlobal>

namespace brovik::logging {

namespace {

QtMessageHandler previousHandler = nullptr;

void writeOnce(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const char* category = shownCategory(context.category, message);
    // Comparing pointers is enough, because shownCategory returns its argument itself when nothing
    // changes.
    if (category == context.category) {
        previousHandler(type, context, message);
        return;
    }
    const QMessageLogContext plain(context.file, context.line, context.function, category);
    previousHandler(type, plain, message);
}

} // namespace

const char* shownCategory(const char* category, const QString& message) {
    if (!category)
        return category;
    const QLatin1String name(category);
    // With category "Brovik", "Brovik: ready" gives "default", while "Brovik ready" keeps its
    // category.
    return message.size() > name.size() && message.startsWith(name) &&
                   QStringView(message).mid(name.size()).startsWith(u": ")
               ? "default"
               : category;
}

void writeCategoryOnce() {
    // A second installation would make writeOnce its own previous handler and recurse without end.
    if (previousHandler)
        return;
    // Qt answers its own handler when no other was installed.
    previousHandler = qInstallMessageHandler(&writeOnce);
}

} // namespace brovik::logging
