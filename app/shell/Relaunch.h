#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace brovik {

// Starts a new instance of the application as the old one ends: the program is
// started on its own (it outlives this process), then this waits until
// `started` reports the new instance up (the single-instance name owned), at
// most `limit`. Called after the old instance has let go of its name and its
// store, so the new one can take both. A program that cannot be started is not
// reported further. True when `started` held in time.
bool relaunchApplication(const QString& program, const QStringList& arguments,
                         const std::function<bool()>& started,
                         std::chrono::milliseconds limit = std::chrono::seconds(2));

} // namespace brovik
