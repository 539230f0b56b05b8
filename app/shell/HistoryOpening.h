#pragma once

#include "core/support/Error.h"

#include <functional>
#include <memory>
#include <optional>

namespace brovik {

class PersistenceController;

// Opens the history store away from the interface thread.
class HistoryOpening {
public:
    // The outcome of one open: the live store's controller, or the error.
    struct Outcome {
        std::unique_ptr<PersistenceController> persistence;
        std::optional<Error> error;
    };

    virtual ~HistoryOpening() = default;

    // Starts one open; `done` is called once, on the main thread, with its outcome.
    virtual void open(std::function<void(Outcome)> done) = 0;
};

} // namespace brovik
