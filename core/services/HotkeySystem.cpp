#include "core/services/HotkeySystem.h"

#include <algorithm>

namespace brovik {

std::optional<HotkeySystem::Ref> HotkeySystem::installHandler(EventHandler handler) {
    const Ref ref = nextRef();
    handlers_.push_back({ref, std::move(handler)});
    return ref;
}

void HotkeySystem::removeHandler(Ref handler) {
    std::erase_if(handlers_, [handler](const Installed& installed) { return installed.ref == handler; });
}

bool HotkeySystem::dispatch(const HotkeyEvent& event) {
    // A copy, so that a handler may change the list (or destroy its owner) while it runs.
    const std::vector<Installed> snapshot = handlers_;
    for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it) {
        const bool stillInstalled =
            std::any_of(handlers_.begin(), handlers_.end(),
                        [&](const Installed& installed) { return installed.ref == it->ref; });
        if (stillInstalled && it->handler(event))
            return true;
    }
    return false;
}

} // namespace brovik
