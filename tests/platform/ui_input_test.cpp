// Touches, focus and typed text reaching widgets through the view's entry points.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/event/ime_dispatcher.h"
#include "platform/ui/ui.h"
#include "testkit/scene_kit.h"

namespace qv {
namespace {

using ui::Widget;
using TouchType = Widget::TouchEventType;

class UiInput : public testkit::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        scene = Scene::create();
        testkit::runScene(scene);
    }
    // A button of size 100 x 40 whose bottom-left corner is at (x, y), named name.
    ui::Button* addButton(Node* parent, const std::string& name, float x, float y) {
        auto* b = ui::Button::create();
        b->ignoreContentAdaptWithSize(false);
        b->setContentSize(Size(100, 40));
        b->setAnchorPoint(Vec2::ZERO);
        b->setPosition(Vec2(x, y));
        b->setName(name);
        parent->addChild(b);
        return b;
    }
    // Records "name:type" for touch events and "name:click" for clicks.
    void record(Widget* w) {
        const std::string name = w->getName();
        w->addTouchEventListener([this, name](Ref*, TouchType t) {
            events.push_back(name + ":" + std::to_string(static_cast<int>(t)));
        });
        w->addClickEventListener([this, name](Ref*) { events.push_back(name + ":click"); });
    }
    Scene* scene = nullptr;
    std::vector<std::string> events;
};

TEST_F(UiInput, TapOnANamedButtonRaisesBeganEndedThenClick) {
    auto* root = ui::Layout::create();
    root->setContentSize(Size(1920, 1080));
    root->setName("root");
    scene->addChild(root);
    record(addButton(root, "ButtonOK", 100, 100));
    ASSERT_TRUE(testkit::tapNode("root/ButtonOK"));
    EXPECT_EQ(events, (std::vector<std::string>{"ButtonOK:0", "ButtonOK:2", "ButtonOK:click"}));
}

TEST_F(UiInput, DragOffTheButtonCancelsInsteadOfClicking) {
    auto* b = addButton(scene, "b", 100, 100);
    record(b);
    testkit::touchBegin(0, Vec2(150, 120));
    EXPECT_TRUE(b->isHighlighted());
    testkit::touchMove(0, Vec2(400, 400));
    EXPECT_FALSE(b->isHighlighted());
    testkit::touchEnd(0, Vec2(400, 400));
    EXPECT_EQ(events, (std::vector<std::string>{"b:0", "b:1", "b:3"}));
}

TEST_F(UiInput, WhoGetsATouch) {
    // A table of states of the button (or of its parent panel) and whether a tap reaches it.
    struct Case {
        const char* what;
        void (*prepare)(ui::Layout* panel, ui::Button* button);
        bool reaches;
    };
    const Case cases[] = {
        {"plain", [](ui::Layout*, ui::Button*) {}, true},
        {"disabled", [](ui::Layout*, ui::Button* b) { b->setEnabled(false); }, false},
        {"parent disabled", [](ui::Layout* p, ui::Button*) { p->setEnabled(false); }, false},
        {"invisible", [](ui::Layout*, ui::Button* b) { b->setVisible(false); }, false},
        {"parent invisible", [](ui::Layout* p, ui::Button*) { p->setVisible(false); }, false},
        {"touch off", [](ui::Layout*, ui::Button* b) { b->setTouchEnabled(false); }, false},
        // The button sticks out of a clipping panel; the tap lands on the cut-off part.
        {"clipped", [](ui::Layout* p, ui::Button*) { p->setClippingEnabled(true); p->setContentSize(Size(40, 40)); },
         false},
        {"not clipped", [](ui::Layout* p, ui::Button*) { p->setContentSize(Size(40, 40)); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        auto* panel = ui::Layout::create();
        panel->setContentSize(Size(300, 300));
        scene->addChild(panel);
        ui::Button* b = addButton(panel, "b", 0, 0);
        record(b);
        c.prepare(panel, b);
        testkit::tapAt(Vec2(80, 20));
        EXPECT_EQ(!events.empty(), c.reaches);
        panel->removeFromParent();
    }
}

TEST_F(UiInput, TopmostSwallowsAndPanelsLetTouchesThrough) {
    // A listener standing for the 3D view under everything.
    int below = 0;
    auto* listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [&below](Touch*, Event*) {
        ++below;
        return true;
    };
    auto* view3d = Node::create();
    scene->addChild(view3d);
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, view3d);

    auto* root = ui::Layout::create();  // a full-screen layout root: not touch-enabled
    root->setContentSize(Size(1920, 1080));
    scene->addChild(root);
    auto* lower = addButton(root, "lower", 100, 100);
    auto* upper = addButton(root, "upper", 150, 100);  // added later: drawn and asked first
    record(lower);
    record(upper);

    testkit::tapAt(Vec2(160, 120));  // on both buttons
    EXPECT_EQ(events, (std::vector<std::string>{"upper:0", "upper:2", "upper:click"}));
    EXPECT_EQ(below, 0);
    events.clear();
    testkit::tapAt(Vec2(1000, 800));  // on the root only
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(below, 1);
    upper->setSwallowTouches(false);
    testkit::tapAt(Vec2(160, 120));
    EXPECT_EQ(events.size(), 6u);  // both buttons
}

TEST_F(UiInput, AWidgetMovedToAnotherParentStillTakesTouches) {
    // Removing with cleanup drops a node's listeners; a widget added again must not be deaf.
    auto* b = addButton(scene, "b", 100, 100);
    record(b);
    b->retain();
    b->removeFromParent();
    auto* panel = ui::Layout::create();
    scene->addChild(panel);
    panel->addChild(b);
    b->release();
    testkit::tapNode(b);
    EXPECT_EQ(events, (std::vector<std::string>{"b:0", "b:2", "b:click"}));
}

TEST_F(UiInput, FocusFollowsTouchesAndIsAnnounced) {
    std::vector<std::pair<std::string, std::string>> changes;
    auto* focus = EventListenerFocus::create();
    focus->onFocusChanged = [&changes](Node* lose, Node* get) {
        changes.emplace_back(lose ? lose->getName() : "-", get ? get->getName() : "-");
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(focus, 1);
    auto* a = addButton(scene, "a", 0, 0);
    auto* b = addButton(scene, "b", 200, 0);
    auto* c = addButton(scene, "c", 400, 0);
    c->setFocusEnabled(false);
    testkit::tapNode(a);
    testkit::tapNode(b);
    testkit::tapNode(c);  // not focus-enabled: the focus stays
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), b);
    EXPECT_TRUE(b->isFocused());
    EXPECT_FALSE(a->isFocused());
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(changes, (std::vector<P>{P("-", "a"), P("a", "b")}));
    b->removeFromParent();  // a widget leaving gives the focus up quietly
    EXPECT_EQ(Widget::getCurrentFocusedWidget(), nullptr);
    EXPECT_EQ(changes.size(), 2u);
}

class UiTextField : public UiInput {
protected:
    ui::TextField* addField(const std::string& name, float x) {
        auto* f = ui::TextField::create("", "", 20);
        f->ignoreContentAdaptWithSize(false);
        f->setContentSize(Size(160, 30));
        f->setAnchorPoint(Vec2::ZERO);
        f->setPosition(Vec2(x, 500));
        f->setName(name);
        f->addEventListener([this, name](Ref*, ui::TextField::EventType t) {
            fieldEvents.push_back(name + ":" + std::to_string(static_cast<int>(t)));
        });
        scene->addChild(f);
        return f;
    }
    std::vector<std::string> fieldEvents;
};

TEST_F(UiTextField, EventSequenceOfTypingThroughTheView) {
    auto* f = addField("f", 100);
    auto* g = addField("g", 400);
    testkit::tapNode(f);
    EXPECT_TRUE(f->isAttachedWithIME());
    testkit::typeText("12");
    testkit::typeKey(KeyCode::KEY_BACKSPACE);
    testkit::typeText("5");
    EXPECT_EQ(f->getString(), "15");
    testkit::tapNode(g);  // the focus moves: f lets go before g takes the keyboard
    testkit::typeText("x");
    EXPECT_EQ(f->getString(), "15");
    EXPECT_EQ(g->getString(), "x");
    EXPECT_EQ(fieldEvents, (std::vector<std::string>{"f:0", "f:2", "f:2", "f:3", "f:2", "f:1", "g:0", "g:2"}));
    fieldEvents.clear();
    testkit::tapAt(Vec2(1500, 900));  // nowhere near: the field drops the keyboard
    EXPECT_FALSE(g->isAttachedWithIME());
    EXPECT_EQ(fieldEvents, (std::vector<std::string>{"g:1"}));
    testkit::typeText("lost");
    EXPECT_EQ(g->getString(), "x");
}

TEST_F(UiTextField, SettersRaiseNothingAndDetachIsImmediate) {
    auto* f = addField("f", 100);
    f->setString("3.5");
    f->setMaxLengthEnabled(true);
    f->setMaxLength(3);
    f->setMinVal(0.0f);
    f->setMaxVal(5.0f);
    f->setPlaceHolder("0");
    f->setPasswordEnabled(false);
    EXPECT_TRUE(fieldEvents.empty());
    f->attachWithIME();
    f->detachWithIME();
    // Both inside the calls: a dialog detaching a field before it reads it sees the
    // field's leave-field handler already run.
    EXPECT_EQ(fieldEvents, (std::vector<std::string>{"f:0", "f:1"}));
    EXPECT_FALSE(f->isFocused());
}

// A numbers-only field keeps every character typed: its owner reads the text by the one
// number rule and refuses what is no number with a sentence. A filter here turned "12,5"
// into 125 and "2e2" into 22 without a word.
TEST_F(UiTextField, NumbersOnlyFieldKeepsEveryCharacterUpToItsLength) {
    struct Case {
        const char* start;
        const char* typed;
        int maxLength;  // 0: none
        const char* expected;
        int inserts;  // insert events raised
    };
    const Case cases[] = {
        {"", "12.5", 0, "12.5", 4},
        {"", "12,5", 0, "12,5", 4},    // a decimal comma stays for the owner to refuse
        {"", "1.2.3", 0, "1.2.3", 5},
        {"3.", ".4", 0, "3..4", 2},
        {"", "-7e2", 0, "-7e2", 4},
        {"", "abc", 0, "abc", 3},
        {"12", "345", 4, "1234", 2},   // stops at the length
        {"1234", "5", 4, "1234", 0},   // nothing accepted: no event
        {"", "１２", 0, "１２", 2},
    };
    auto* f = addField("f", 100);
    f->setNumberOnly(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " + " + c.typed);
        f->setMaxLengthEnabled(c.maxLength > 0);
        f->setMaxLength(c.maxLength);
        f->setString(c.start);
        f->attachWithIME();
        fieldEvents.clear();
        testkit::typeText(c.typed);
        EXPECT_EQ(f->getString(), c.expected);
        EXPECT_EQ(std::count(fieldEvents.begin(), fieldEvents.end(), "f:2"), c.inserts);
        // The same characters in one insert (a paste or an input-method commit) are
        // kept alike, and raise one event at most.
        f->setString(c.start);
        f->setCursorPosition(static_cast<int>(std::string(c.start).size()));
        fieldEvents.clear();
        f->insertText(c.typed);
        EXPECT_EQ(f->getString(), c.expected) << "in one insert";
        EXPECT_EQ(std::count(fieldEvents.begin(), fieldEvents.end(), "f:2"), c.inserts > 0 ? 1 : 0) << "in one insert";
        f->detachWithIME();
    }
    // The range is only stored, never enforced: the owner's commit rule decides.
    f->setMinVal(1.0f);
    f->setMaxVal(5.0f);
    f->setString("");
    f->attachWithIME();
    testkit::typeText("99");
    EXPECT_EQ(f->getString(), "99");
    EXPECT_TRUE(f->isMinValSet());
    EXPECT_TRUE(f->isMaxValSet());
    EXPECT_EQ(f->getMinVal(), 1.0f);
    EXPECT_EQ(f->getMaxVal(), 5.0f);
    EXPECT_FALSE(addField("plain", 400)->isMinValSet());
}

TEST_F(UiTextField, Utf8CursorAndPasswordCountCharacters) {
    auto* f = addField("f", 100);
    f->setMaxLengthEnabled(true);
    f->setMaxLength(4);
    testkit::tapNode(f);
    testkit::typeText("标志a");
    EXPECT_EQ(f->getString(), "标志a");
    EXPECT_EQ(f->getStringLength(), 3);
    testkit::typeKey(KeyCode::KEY_LEFT_ARROW);
    testkit::typeKey(KeyCode::KEY_LEFT_ARROW);
    testkit::typeText("字体");  // only one fits
    EXPECT_EQ(f->getString(), "标字志a");
    testkit::typeKey(KeyCode::KEY_BACKSPACE);
    testkit::typeKey(KeyCode::KEY_DELETE);
    EXPECT_EQ(f->getString(), "标a");
    testkit::typeKey(KeyCode::KEY_HOME);
    testkit::typeText("x");
    EXPECT_EQ(f->getString(), "x标a");
    f->setPasswordEnabled(true);
    EXPECT_EQ(f->getShownText(), "***");
    // Enter belongs to the screens' keyboard listeners; the field's text stays.
    int enters = 0;
    auto* keys = EventListenerKeyboard::create();
    keys->onKeyPressed = [&enters](KeyCode k, Event*) { enters += k == KeyCode::KEY_ENTER; };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, f);
    testkit::typeKey(KeyCode::KEY_ENTER);
    EXPECT_EQ(enters, 1);
    EXPECT_EQ(f->getString(), "x标a");
}

// A text wider than its field (a long e-mail address) is never drawn over the field's
// border: the field shows the stretch that fits and holds the cursor, the head after Home,
// the tail after End, and a short text whole again.
TEST_F(UiTextField, ALongTextShowsTheStretchAroundTheCursor) {
    auto* f = addField("f", 100);  // 160 wide
    const Label* label = f->getVirtualRenderer();
    const std::string name = "workshop.orders@signmakers-example.com";
    auto fits = [&] { return label->getContentSize().width <= 160.0f; };
    auto shownIsPartOfName = [&](std::size_t at) { return name.compare(at, label->getString().size(), label->getString()) == 0; };
    testkit::tapNode(f);
    testkit::typeText(name);
    EXPECT_EQ(f->getString(), name);
    EXPECT_TRUE(fits());
    ASSERT_GT(f->getFirstShown(), 0);
    EXPECT_TRUE(shownIsPartOfName(static_cast<std::size_t>(f->getFirstShown())));
    EXPECT_EQ(static_cast<std::size_t>(f->getFirstShown()) + label->getString().size(), name.size()) << "the tail, where the cursor is";
    testkit::typeKey(KeyCode::KEY_HOME);
    EXPECT_EQ(f->getFirstShown(), 0);
    EXPECT_TRUE(fits());
    EXPECT_TRUE(shownIsPartOfName(0));
    EXPECT_LT(label->getString().size(), name.size());
    testkit::typeText("x");
    EXPECT_EQ(label->getString().front(), 'x') << "what is typed at the start is seen";
    // Walking right past the stretch's end moves it on by as little as it can.
    const std::size_t shownLength = label->getString().size();
    for (std::size_t i = 0; i < shownLength; ++i) testkit::typeKey(KeyCode::KEY_RIGHT_ARROW);
    EXPECT_GE(f->getFirstShown(), 1);
    EXPECT_LE(f->getFirstShown(), 3);
    EXPECT_TRUE(fits());
    testkit::typeKey(KeyCode::KEY_END);
    EXPECT_EQ(static_cast<std::size_t>(f->getFirstShown()) + label->getString().size(), name.size() + 1);
    EXPECT_TRUE(fits());
    f->setString("ann@shop.test");
    EXPECT_EQ(label->getString(), "ann@shop.test");
    EXPECT_EQ(f->getFirstShown(), 0);
    f->setPasswordEnabled(true);
    f->setString(std::string(40, 'a'));
    EXPECT_TRUE(fits());
    EXPECT_EQ(label->getString().find_first_not_of('*'), std::string::npos);
}

TEST_F(UiTextField, ControlCharactersAndInvalidCodePointsAreNotText) {
    auto* f = addField("f", 100);
    f->attachWithIME();
    GLView* view = Director::getInstance()->getOpenGLView();
    for (unsigned cp : {0x08u, 0x0Du, 0x7Fu, 0xD800u, 0x110000u}) view->handleChar(cp);
    EXPECT_EQ(f->getString(), "");
    view->handleChar(0x1F600);  // outside the basic plane: four UTF-8 bytes
    EXPECT_EQ(f->getString(), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace qv
