#pragma once
// The start screen: shown at program start and after every change of the UI language. It
// shows the layout "qidongye" with a loading bar and the company line, clears the
// logged-in flag of the cloud account, starts the once-a-day update check and, on the
// loading tick (shell/start_scene_rules.h), hands over to the design screen through the
// program's navigator.
//
// The loading worker only produces progress values: they reach the bar on the UI thread,
// and only while this screen still exists (the worker may outlive the screen, never the
// program: it is one of the director's workers, which the exit waits for).

#include <atomic>
#include <functional>
#include <memory>

#include "platform/scene/layer.h"
#include "shell/start_scene_rules.h"

namespace qv {

namespace ui {
class LoadingBar;
}

class StartScene : public Layer {
public:
    static StartScene* create();
    bool init() override;
    ~StartScene() override;

    // The tick, every 1.5 s while the screen runs.
    void onLoadingTick(float dt);

    // The update check, started on the UI thread when the once-a-day rule lets it run (its
    // network work is asynchronous). It calls answered on the UI thread once the update
    // server has answered; only then is today's date stored, so a check that could not
    // reach the server runs again at the next start. Without one nothing is checked.
    using UpdateCheck = std::function<void(std::function<void()> answered)>;
    static void setUpdateCheck(UpdateCheck check);
    static const UpdateCheck& updateCheck();

    // Tests: runs in the loading worker before it reports anything (null: none). It must
    // end on its own: the director's reset waits for the worker.
    static void setLoadingWorkerGate(std::function<void()> gate);

    // The company line: "Keldarwood Corporation", or its Chinese name under a Chinese
    // system language.
    static const char* companyLine(bool chineseSystem);

    ui::LoadingBar* getLoadingBar() const { return _loadingBar; }
    float getProgress() const { return _shared->progress.load(); }
    bool isReady() const { return _ready; }
    const LoadingTicker& ticker() const { return _ticker; }

private:
    StartScene() = default;
    void replaceWithNextScreen();

    struct Shared {
        std::atomic<float> progress{0.0f};
    };
    std::shared_ptr<Shared> _shared = std::make_shared<Shared>();
    // Held only by this screen; posted results check it before touching the screen.
    std::shared_ptr<std::atomic<bool>> _alive = std::make_shared<std::atomic<bool>>(true);
    ui::LoadingBar* _loadingBar = nullptr;
    LoadingTicker _ticker;
    bool _ready = false;
    bool _replaced = false;
};

}  // namespace qv
