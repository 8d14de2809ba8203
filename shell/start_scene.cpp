/*
 * Builds the start page from the "qidongye" layout, keeps it centred, clears the stored login
 * flag, and then drives two paths. A director worker stores progress 100 in the Shared block it
 * shares with this screen and posts bar updates through screenPoster(_alive). A tick every
 * kLoadingTickInterval seconds feeds _ready and that progress into LoadingTicker and, once the
 * ticker says so, replaces the screen through the navigator. When the once-a-day rule allows it,
 * the installed update check is posted to the UI thread.
 */
#include "shell/start_scene.h"

#include "platform/application.h"
#include "platform/base/worker_threads.h"
#include "platform/clock.h"
#include "platform/event/event_dispatcher.h"
#include "platform/event/event_listener.h"
#include "platform/log.h"
#include "platform/scene/director.h"
#include "platform/scene/glview.h"
#include "platform/scene/scene.h"
#include "platform/ui/cs_loader.h"
#include "platform/ui/image_view.h"
#include "platform/ui/text.h"
#include "platform/user_default.h"
#include "shell/navigator.h"
#include "shell/ui_poster.h"

namespace qv {

namespace {

// A function-local static, so the wiring can install the check before any start screen exists;
// init copies it when it posts the check.
StartScene::UpdateCheck& updateCheckSlot() {
    static StartScene::UpdateCheck check;
    return check;
}

// Until the design screen exists: a plain page with the program's name.
std::function<void()>& loadingWorkerGate() {
    static std::function<void()> gate;
    return gate;
}

}  // namespace

// The worker copies the gate when init runs, so a new gate only reaches start screens created
// afterwards.
void StartScene::setLoadingWorkerGate(std::function<void()> gate) { loadingWorkerGate() = std::move(gate); }


void StartScene::setUpdateCheck(UpdateCheck check) { updateCheckSlot() = std::move(check); }
const StartScene::UpdateCheck& StartScene::updateCheck() { return updateCheckSlot(); }

const char* StartScene::companyLine(bool chineseSystem) {
    return chineseSystem ? "凯达伍德公司" : "Keldarwood Corporation";
}

StartScene* StartScene::create() {
    auto* scene = new StartScene();
    // A failed init deletes the screen and returns null; a successful one hands it to autorelease.
    if (scene->init()) {
        scene->autorelease();
        return scene;
    }
    delete scene;
    return nullptr;
}

StartScene::~StartScene() = default;

bool StartScene::init() {
    Director* director = Director::getInstance();
    director->setClearColor(Color4F(238.0f / 255.0f, 239.0f / 255.0f, 240.0f / 255.0f, 0.0f));
    if (!Layer::init()) return false;
    const Size visible = director->getVisibleSize();

    // Cleared on every start screen, including the one shown after a language change.
    UserDefault::getInstance()->setBoolForKey(kUserLoginKey, false);

    if (Node* root = CSLoader::createNode("qidongye.csb")) {
        const Size size = root->getContentSize();
        // Centred: with a visible area of 1280x720 and a page of 1000x600 the page goes to (140,
        // 60).
        root->setPosition(Vec2((visible.width - size.width) * 0.5f, (visible.height - size.height) * 0.5f));
        addChild(root);
        _loadingBar = dynamic_cast<ui::LoadingBar*>(root->getChildByName("LoadingBar"));
        // Only a loaded layout makes the screen ready; without it the tick never sees ready and
        // hands over only once the counter passes 20.
        _ready = true;
        if (auto* company = dynamic_cast<ui::Text*>(root->getChildByName("TextCompany")))
            company->setString(companyLine(Application::getCurrentLanguage() == LanguageType::CHINESE));
    }
    // The window may get its final size while this page shows: it stays centred.
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(
        EventListenerCustom::create(GLView::EVENT_WINDOW_RESIZED,
                                    [this](EventCustom*) {
                                        Node* page = getChildByName("qidongye");
                                        if (!page) return;
                                        const Size now = Director::getInstance()->getVisibleSize();
                                        const Size size = page->getContentSize();
                                        page->setPosition(Vec2((now.width - size.width) * 0.5f,
                                                               (now.height - size.height) * 0.5f));
                                    }),
        this);

    // The loading worker: its values go through the UI thread's queue, and the screen may be
    // gone by the time they arrive. It is one of the director's workers, so the program's
    // exit waits for it.
    director->getWorkerThreads()->start([self = this, post = screenPoster(_alive), shared = _shared,
                                         gate = loadingWorkerGate()](const std::atomic<bool>&) {
        if (gate) gate();
        for (const float percent : {0.0f, 100.0f}) {
            // The worker reports 0 and then 100. Only 100 is stored, so the progress jumps
            // straight from 0 to 100 and the next tick with _ready set hands over.
            if (percent >= 100.0f) shared->progress.store(100.0f);
            post([self, percent] {
                if (self->_loadingBar) self->_loadingBar->setPercent(percent);
            });
        }
    });

    const std::tm today = Clock::localNow();
    if (dailyUpdateCheckDue(today) && updateCheck()) {
        // Posting starts the check on the UI thread; today's date is stored only from the answered
        // callback.
        directorPoster()([check = updateCheck(), today] {
            check([today] { recordUpdateCheck(today); });
        });
    }

    schedule([this](float dt) { onLoadingTick(dt); }, kLoadingTickInterval, "loadingTick");
    return true;
}

void StartScene::onLoadingTick(float) {
    // The schedule keeps firing until the scene is gone, and the replacement lands on a later
    // frame, so this guard stops a second showDesign.
    if (_replaced) return;
    if (_ticker.tick(_ready, _shared->progress.load())) {
        // Stored so that getProgress reads 100 even when the counter ran out first.
        _shared->progress.store(100.0f);
        replaceWithNextScreen();
    }
}

void StartScene::replaceWithNextScreen() {
    _replaced = true;
    Navigator::program().showDesign();
}

}  // namespace qv
