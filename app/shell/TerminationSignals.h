#pragma once

#include <QObject>

class QSocketNotifier;

namespace brovik {

// SIGTERM, SIGINT and SIGHUP as a Qt signal on the main thread, so that the
// application leaves its event loop and ends cleanly. One instance per process.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested(int signalNumber);

private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace brovik
