#pragma once

#include <QObject>

namespace brovik {

// Tells when the computer wakes from sleep: logind's PrepareForSleep signal on
// the system bus, with its argument false. Without a system bus or logind it
// stays silent. Main thread only.
class SystemWake : public QObject {
    Q_OBJECT
public:
    explicit SystemWake(QObject* parent = nullptr);

    // Whether the signal is being listened to.
    bool isWatching() const { return watching_; }

signals:
    void woke();

private slots:
    void prepareForSleep(bool sleeping);

private:
    bool watching_ = false;
};

} // namespace brovik
