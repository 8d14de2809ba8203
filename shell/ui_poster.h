#pragma once
// Handing work to the UI thread. Workers (a slicing job, a network reply, a loading bar's
// progress) never touch nodes: they post a closure, and the UI thread runs it at its next
// frame. A screen posts through a poster that drops the closure, when its frame comes, if
// the screen is gone or leaving by then, so a late result never reaches a freed screen.

#include <atomic>
#include <functional>
#include <memory>

namespace qv {

using UiPoster = std::function<void(std::function<void()>)>;

// Posts to the director's scheduler: the closure runs on the UI thread at the next frame.
UiPoster directorPoster();

// A screen's poster: the closure runs only if, when its turn comes, alive still exists and
// holds true and leaving (when given) says false. Posting itself goes through base.
UiPoster screenPoster(std::weak_ptr<const std::atomic<bool>> alive, std::function<bool()> leaving = {},
                      UiPoster base = directorPoster());

}  // namespace qv
