/*
 * Gets an account's notification channel from the server on a worker thread and then keeps a
 * listener on that channel. registerWith() starts the worker, which queues its answer to this
 * object's thread; there listen() makes the listener, or the failure is reported and registering
 * becomes possible again. The listener's callbacks are queued to the same thread before they reach
 * the application.
 */
#include "platform/postgres/PostgresPushRegistration.h"

#include "core/cloud/CloudError.h"
#include "core/support/Error.h"
#include "core/support/Logging.h"
#include "platform/postgres/PostgresChangeListener.h"
#include "platform/postgres/PostgresCloudDevice.h"

#include <QMetaObject>

#include <exception>
#include <optional>

namespace brovik {

PostgresPushRegistration::PostgresPushRegistration(std::function<void()> pushed,
                                                   std::function<void(const Error&)> failed,
                                                   std::function<void()> resumed, QObject* parent)
    : QObject(parent)
    , pushed_(std::move(pushed))
    , failed_(std::move(failed))
    , resumed_(std::move(resumed)) {}

// The listener goes first, since its callbacks use this object. The worker uses `this` too, so it
// is joined; answers it has already queued are dropped by Qt together with the object.
PostgresPushRegistration::~PostgresPushRegistration() {
    listener_.reset();
    if (registering_.joinable()) {
        registering_.request_stop();
        registering_.join();
    }
}

void PostgresPushRegistration::registerWith(const QString& connectionString) {
    if (registered_)
        return;
    // Set before the thread starts, so that a second call while the answer is awaited does
    // nothing. The failure branch below clears it, which lets a later call start a new thread.
    registered_ = true;
    // The channel is asked for on a thread of its own; the answer comes back
    // queued, and the destructor stops and joins the thread first.
    registering_ = std::jthread([this, connectionString](std::stop_token stop) {
        std::optional<QString> channel;
        std::optional<Error> failure;
        try {
            PostgresCloudDevice::Options options;
            options.connectionString = connectionString;
            options.callTimeout = std::chrono::seconds(20);
            channel = PostgresCloudDevice::make(std::move(options))->notificationChannel(stop);
        } catch (const Error& error) {
            failure = error;
        } catch (const std::exception& error) {
            failure = CloudError::make(CloudError::internalError, QString::fromLocal8Bit(error.what()));
        }
        // Nobody waits for the answer after a stop, so neither a channel nor a failure is queued.
        if (stop.stop_requested())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, connectionString, channel, failure] {
                if (channel) {
                    listen(connectionString, *channel);
                } else {
                    registered_ = false;
                    if (failed_ && failure)
                        failed_(*failure);
                }
            },
            Qt::QueuedConnection);
    });
}

void PostgresPushRegistration::listen(const QString& connectionString, const QString& channel) {
    // Both callbacks come on the listener's thread, which stops before this object goes.
    listener_ = std::make_unique<PostgresChangeListener>(
        connectionString, channel,
        [this] {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (pushed_)
                        pushed_();
                },
                Qt::QueuedConnection);
        },
        [this] {
            // The first start is the registration itself and is only logged. From the second on
            // (listening_ was 1 or more) notifications may have been missed in between, so
            // resumed_ is queued.
            if (listening_++ == 0) {
                qCInfo(lcSync, "Listening for Pandelworth Sync changes");
                return;
            }
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (resumed_)
                        resumed_();
                },
                Qt::QueuedConnection);
        });
}

} // namespace brovik
