/*
 * Takes one picture of each region in parallel and returns them all or throws. Every worker shares
 * one stop source, which is triggered by the caller's token or by the first worker that fails.
 * Results and the first error are gathered under one mutex, and they are read only after all
 * workers have been joined.
 */
#include "app/capture/screens/DisplayFreezing.h"

#include "core/support/Error.h"

#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace brovik {

FrozenDisplays freezeDisplays(const QList<CaptureRegion>& regions, const MakeScreenImageSource& makeSource,
                              std::stop_token stop) {
    // A separate source lets a failing worker stop the others without touching the caller's own.
    std::stop_source group;
    // The caller's cancellation reaches every worker.
    std::stop_callback forward(stop, [&group] { group.request_stop(); });

    std::mutex mutex;
    FrozenDisplays frozen;
    std::optional<Error> failure;
    auto fail = [&](Error error) {
        // Only the first error is kept, so cancellations that it sets off in other workers cannot
        // hide the cause.
        std::lock_guard lock(mutex);
        if (!failure)
            failure = std::move(error);
        group.request_stop();
    };

    // Declared after the state the workers use, so on an early exit the threads are joined before
    // that state is destroyed.
    std::vector<std::jthread> workers;
    workers.reserve(std::size_t(regions.size()));
    for (const CaptureRegion& region : regions) {
        workers.emplace_back([&, region] {
            const std::stop_token token = group.get_token();
            try {
                if (token.stop_requested())
                    throw CancellationError::make();
                std::unique_ptr<ScreenImageSource> source =
                    makeSource(region, ScreenCaptureKind::fullScreen, token);
                QImage picture;
                try {
                    picture = source->nextImage(token);
                } catch (...) {
                    source->stop();
                    throw;
                }
                source->stop();
                if (token.stop_requested())
                    throw CancellationError::make();
                std::lock_guard lock(mutex);
                // Keyed by display: if two regions name the same one, the worker that finishes
                // last wins.
                frozen[region.displayID] = FrozenCaptureDisplay{region, std::move(picture)};
            } catch (const Error& error) {
                fail(error);
            } catch (const std::exception& error) {
                fail(Error(QStringLiteral("Brovik.ScreenCapture"), 1, QString::fromUtf8(error.what())));
            }
        });
    }
    for (std::jthread& worker : workers)
        worker.join();

    // Checked before the failure, so a caller who cancelled gets the cancellation error whatever
    // the workers reported.
    if (stop.stop_requested())
        throw CancellationError::make();
    if (failure)
        throw *failure;
    return frozen;
}

} // namespace brovik
