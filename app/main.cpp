// Pandelworth entry point. The tray application is not assembled yet: this build
// carries the core library (history store, sync storage, clipboard services).
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pandelworth"));
    QCoreApplication::setOrganizationName(QStringLiteral("Brovik"));
    QTextStream(stdout) << "Pandelworth: the tray application is not assembled yet; "
                           "this build provides the core library and its tests.\n";
    return 0;
}
