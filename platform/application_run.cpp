/*
 * Runs the program's main loop. run installs SIGINT and SIGTERM handlers that only set a stop
 * flag, picks a view from the environment's mode unless the director already has one, and calls
 * applicationDidFinishLaunching. It then steps one director frame per animation interval until a
 * stop is requested, the director ends or the window's close is accepted. Before returning it
 * resets the director and puts back the signal actions it replaced. g_running links the window's
 * iconify callback to this application's hooks only while the loop runs.
 */
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "platform/application.h"
#include "platform/log.h"
#include "platform/scene/director.h"
#include "platform/scene/glview.h"
#include "platform/window/glview_impl.h"

namespace qv {

namespace {

// Set by requestStop, possibly from a signal handler, and read at the top of each frame; run
// clears it on entry so a stop left over from an earlier run does not end this one at once.
std::atomic<bool> g_stopRequested{false};
Application* g_running = nullptr;

// Installed through sigaction, so it has C linkage and does nothing but set the flag.
extern "C" void onStopSignal(int) { Application::requestStop(); }

void onIconify(bool iconified) {
    // Outside run's loop g_running is null, so iconify changes then are dropped.
    if (!g_running) return;
    if (iconified) g_running->applicationDidEnterBackground();
    else g_running->applicationWillEnterForeground();
}

}  // namespace

void Application::requestStop() { g_stopRequested.store(true); }

void Application::setAnimationInterval(double interval) { Director::getInstance()->setAnimationInterval(interval); }

int Application::run() {
    g_stopRequested.store(false);
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // The previous actions are kept so that the end of run can restore them.
    struct sigaction oldInt = {}, oldTerm = {};
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);

    initGLContextAttrs();
    Director* director = Director::getInstance();
    const Size designSize(1920.0f, 1080.0f);
    // A view already given to the director is kept; only without one does the mode choose.
    if (!director->getOpenGLView()) {
        switch (viewModeFromEnvironment()) {
        case ViewMode::HEADLESS:
            director->setOpenGLView(GLView::createHeadless("Quorvel", designSize));
            break;
        case ViewMode::OFFSCREEN:
            if (GLViewImpl* view = GLViewImpl::createOffscreen("Quorvel", designSize)) {
                director->setOpenGLView(view);
            } else {
                qvLog("Application: no offscreen GL view; running headless");
                director->setOpenGLView(GLView::createHeadless("Quorvel", designSize));
            }
            break;
        case ViewMode::WINDOW:
            // Nothing is made here; if applicationDidFinishLaunching makes no window either, the
            // no-view branch below ends with exit code 1.
            break;
        }
    }

    int exitCode = 0;
    if (!applicationDidFinishLaunching()) {
        exitCode = 1;
    } else if (!director->getOpenGLView()) {
        qvLog("Application: the program has no view (no display?)");
        exitCode = 1;
    } else {
        g_running = this;
        // Only a GLViewImpl has a window to close, swap and poll; a headless view leaves this null
        // and the loop just steps and sleeps.
        auto* window = dynamic_cast<GLViewImpl*>(director->getOpenGLView());
        if (window) window->setIconifyCallback(onIconify);
        using Clock = std::chrono::steady_clock;
        auto last = Clock::now();
        bool first = true;
        while (!g_stopRequested.load() && !director->hasEnded()) {
            // The close button: the running screen may ask the person first (and end the
            // director itself once they choose to quit).
            if (window && window->windowShouldClose()) {
                if (director->requestClose()) break;
                window->cancelClose();
            }
            const auto frameStart = Clock::now();
            // The first frame gets 0 so time spent launching is not animated; after that frames
            // starting 17 ms apart get dt 0.017.
            const float dt = first ? 0.0f : std::chrono::duration<float>(frameStart - last).count();
            first = false;
            last = frameStart;
            if (director->isAnimating()) {
                director->stepFrame(dt);
                if (window && !window->isOffscreen()) window->swapBuffers();
            }
            if (window) window->pollEvents();
            // Read every frame, so a new animation interval applies from the next frame.
            const auto interval = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(director->getAnimationInterval()));
            // Waiting for a point measured from frameStart counts the frame's own work: at an
            // interval of 1/60 s a 10 ms frame sleeps about 6.7 ms, and a frame longer than the
            // interval does not sleep.
            std::this_thread::sleep_until(frameStart + interval);
        }
        // The callback is cleared before g_running so the window stops calling in first.
        if (window) window->setIconifyCallback(nullptr);
        g_running = nullptr;
    }
    // Leaves the scene and lets the view (and its window) go.
    director->reset();
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    return exitCode;
}

}  // namespace qv
