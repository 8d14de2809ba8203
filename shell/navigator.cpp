/*
 * Builds each screen from the factory installed in Screens, or from a local fallback page when
 * that factory is empty, and shows it by wrapping it in a new Scene that replaces the running one.
 * program() returns one function-local static, so the wiring and every screen share the same
 * factories, and setScreens must run before the first make or show call for the installed screens
 * to be used.
 */
#include "shell/navigator.h"

#include "platform/math/vec.h"
#include "platform/scene/director.h"
#include "platform/scene/layer.h"
#include "platform/scene/scene.h"
#include "platform/scene/transition.h"
#include "platform/ui/button.h"
#include "platform/ui/text.h"
#include "shell/start_scene.h"
#include "shell/word_table.h"

namespace qv {

namespace {

// Returns the layer even when the text cannot be made, so this fallback is null only when the
// layer itself fails. The name sits at the centre of the visible area.
Node* designPlaceholder() {
    Layer* layer = Layer::create();
    if (!layer) return nullptr;
    if (ui::Text* name = ui::Text::create("Quorvel", "fonts/arial.ttf", 48)) {
        const Size visible = Director::getInstance()->getVisibleSize();
        name->setTextColor(Color4B(40, 70, 110, 255));
        name->setPosition(Vec2(visible.width * 0.5f, visible.height * 0.5f));
        layer->addChild(name);
    }
    return layer;
}

// The back button captures the navigator by reference, so the navigator must outlive this page;
// through program() it is a static that lasts until exit. A click goes back to the design screen
// with no flip (0 s).
Node* printPlaceholder(const Navigator& navigator) {
    Layer* layer = Layer::create();
    if (!layer) return nullptr;
    layer->setName("printPlaceholder");
    const Size visible = Director::getInstance()->getVisibleSize();
    if (auto* title = ui::Text::create(lookupWord("MAIN_PRINT"), "fonts/Yuanti.ttf", 32.0f)) {
        title->setPosition(Vec2(visible.width / 2.0f, visible.height / 2.0f + 40.0f));
        layer->addChild(title);
    }
    if (auto* back = ui::Button::create("image/btn1.png", "image/btn1_p.png", "image/btn1_d.png")) {
        back->setName("ButtonBack");
        back->setScale9Enabled(true);
        back->setContentSize(Size(180.0f, 44.0f));
        back->setTitleText(lookupWord("PRINT_BACK"));
        back->setTitleFontName("fonts/Yuanti.ttf");
        back->setTitleFontSize(18.0f);
        back->setPosition(Vec2(visible.width / 2.0f, visible.height / 2.0f - 40.0f));
        back->addClickEventListener([&navigator](Ref*) { navigator.returnFromPrint(0.0f); });
        layer->addChild(back);
    }
    return layer;
}

// A screen that could not be made leaves the user where they are rather than on an empty
// scene with no way on.
void replaceWith(Node* screen, float flipSeconds) {
    // A null screen skips making the scene. A flipSeconds of 0 or below replaces the scene at once
    // instead of flipping.
    Scene* scene = screen ? Scene::create() : nullptr;
    if (!scene) return;
    scene->addChild(screen);
    Director* director = Director::getInstance();
    if (flipSeconds > 0.0f) {
        director->replaceScene(TransitionFlipX::create(flipSeconds, scene));
    } else {
        director->replaceScene(scene);
    }
}

}  // namespace

Navigator& Navigator::program() {
    static Navigator navigator;
    return navigator;
}

Node* Navigator::makeStart() const {
    // The cast gives both branches of the conditional the type Node*.
    return _screens.start ? _screens.start() : static_cast<Node*>(StartScene::create());
}

Node* Navigator::makeDesign() const { return _screens.design ? _screens.design() : designPlaceholder(); }

Node* Navigator::makePrint() const { return _screens.print ? _screens.print() : printPlaceholder(*this); }

Node* Navigator::makeUpdateDialog() const { return _screens.updateDialog ? _screens.updateDialog() : nullptr; }

Scene* Navigator::firstScene() const {
    Scene* scene = Scene::create();
    if (!scene) return nullptr;
    // A start screen that fails still leaves an empty scene, so the caller always gets a scene
    // unless Scene::create fails.
    if (Node* start = makeStart()) scene->addChild(start);
    return scene;
}

void Navigator::showStart() const { replaceWith(makeStart(), 0.0f); }

void Navigator::showDesign(float flipSeconds) const { replaceWith(makeDesign(), flipSeconds); }

void Navigator::returnFromPrint(float flipSeconds) const { showDesign(flipSeconds); }

void Navigator::showPrint(float flipSeconds) const { replaceWith(makePrint(), flipSeconds); }

}  // namespace qv
