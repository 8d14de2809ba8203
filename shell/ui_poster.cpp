/*
 * Builds the closures that move work onto the UI thread. screenPoster wraps a base poster and adds
 * a liveness check that runs on the UI thread when the closure's turn comes, not when it is
 * posted.
 */
#include "shell/ui_poster.h"

#include <utility>

#include "platform/scene/director.h"
#include "platform/base/scheduler.h"

namespace qv {

UiPoster directorPoster() {
    return [](std::function<void()> fn) {
        Director::getInstance()->getScheduler()->performFunctionInCocosThread(std::move(fn));
    };
}

UiPoster screenPoster(std::weak_ptr<const std::atomic<bool>> alive, std::function<bool()> leaving, UiPoster base) {
    return [alive = std::move(alive), leaving = std::move(leaving), base = std::move(base)](std::function<void()> fn) {
        // The weak pointer is locked only inside the posted closure, so a screen freed between
        // posting and running is seen.
        base([alive, leaving, fn = std::move(fn)] {
            const auto flag = alive.lock();
            if (!flag || !flag->load() || (leaving && leaving())) return;
            fn();
        });
    };
}

}  // namespace qv
