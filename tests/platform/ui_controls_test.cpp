// Value widgets and lists: the event rules the screens' handlers are written against.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "testkit/scene_kit.h"

namespace qv {
namespace {

// Each test gets a fresh running scene, so touches sent through testkit reach the widgets added to
// it.
class UiControls : public testkit::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        scene = Scene::create();
        testkit::runScene(scene);
    }
    // Turning off content adaptation first keeps the set size. A zero anchor makes `bottomLeft`
    // the widget's lower left corner, which the tap coordinates in the tests rely on.
    template <class W>
    W* place(W* w, const Size& size, const Vec2& bottomLeft) {
        w->ignoreContentAdaptWithSize(false);
        w->setContentSize(size);
        w->setAnchorPoint(Vec2::ZERO);
        w->setPosition(bottomLeft);
        scene->addChild(w);
        return w;
    }
    Scene* scene = nullptr;
};

TEST_F(UiControls, StepperSendsInsideSetValueAndNowhereElse) {
    ControlStepper* stepper = ControlStepper::create("stepper-minus1.png", "stepper-plus1.png");
    ASSERT_NE(stepper, nullptr);
    // The handler reads the value from the sender, so it records the value the stepper holds when
    // it sends.
    std::vector<double> heard;
    stepper->addTargetWithActionForControlEvents(
        stepper, [&heard](Ref* sender, Control::EventType) { heard.push_back(static_cast<ControlStepper*>(sender)->getValue()); },
        Control::EventType::VALUE_CHANGED);
    // The order the parameter fields use: quiet value, minimum, maximum, step.
    stepper->setValueWithSendingEvent(3.0, false);
    stepper->setMinimumValue(1.0);
    stepper->setMaximumValue(10.0);
    stepper->setStepValue(0.5);
    EXPECT_TRUE(heard.empty());
    struct Row {
        double set;
        double expected;
    };
    // 11 clamps to the maximum 10 and 0 to the minimum 1. Each `setValue` sends exactly once, even
    // when the value does not change.
    const Row rows[] = {{4.0, 4.0}, {4.0, 4.0}, {11.0, 10.0}, {0.0, 1.0}};  // same value again still sends
    for (const Row& r : rows) {
        const std::size_t before = heard.size();
        stepper->setValue(r.set);
        ASSERT_EQ(heard.size(), before + 1) << r.set;
        EXPECT_EQ(heard.back(), r.expected);  // the handler already sees the clamped value
    }
    // A range that leaves the value outside brings it in quietly.
    stepper->setValueWithSendingEvent(9.0, false);
    stepper->setMaximumValue(8.0);
    EXPECT_EQ(stepper->getValue(), 8.0);
    // Four events, from the four rows above, and none from the quiet set or the range change.
    EXPECT_EQ(heard.size(), 4u);

    // Touching the halves steps by the step value.
    stepper->setAnchorPoint(Vec2::ZERO);
    stepper->setPosition(Vec2(100, 100));
    scene->addChild(stepper);
    const Size s = stepper->getContentSize();
    // The left quarter is the minus half: 8 minus the step 0.5 gives 7.5.
    testkit::tapAt(Vec2(100 + s.width * 0.25f, 100 + s.height / 2));
    EXPECT_EQ(stepper->getValue(), 7.5);
    testkit::tapAt(Vec2(100 + s.width * 0.75f, 100 + s.height / 2));
    // The first plus tap returns to 8. The second finds the value already at the maximum and
    // leaves it there, yet still sends: 4 plus 3 taps gives 7 events.
    testkit::tapAt(Vec2(100 + s.width * 0.75f, 100 + s.height / 2));
    EXPECT_EQ(stepper->getValue(), 8.0);
    EXPECT_EQ(heard.size(), 7u);
}

TEST_F(UiControls, ColourPickerPicksByTouchOnly) {
    // HSV against hand-worked colours (an independent check of the conversion both ways).
    struct Row {
        float h, s, v;
        Color3B rgb;
    };
    const Row rows[] = {{0, 1, 1, Color3B(255, 0, 0)},     {120, 1, 1, Color3B(0, 255, 0)},
                        {240, 1, 1, Color3B(0, 0, 255)},   {60, 1, 1, Color3B(255, 255, 0)},
                        {0, 0, 0.5f, Color3B(128, 128, 128)}, {30, 0.5f, 1, Color3B(255, 191, 128)}};
    for (const Row& r : rows) {
        EXPECT_EQ(colorFromHsv(r.h, r.s, r.v), r.rgb) << r.h;
        float h = 0, s = 0, v = 0;
        hsvFromColor(r.rgb, &h, &s, &v);
        // The round trip compares colours rather than HSV, since hue is arbitrary for greys.
        EXPECT_EQ(colorFromHsv(h, s, v), r.rgb) << r.h;
    }
    ControlColourPicker* picker = ControlColourPicker::create();
    picker->setAnchorPoint(Vec2::ZERO);
    picker->setPosition(Vec2(100, 100));
    scene->addChild(picker);
    std::vector<Color3B> picked;
    picker->addTargetWithActionForControlEvents(
        picker, [&picked, picker](Ref*, Control::EventType) { picked.push_back(picker->getColor()); },
        Control::EventType::VALUE_CHANGED);
    // A programmatic colour sends nothing, but sets the hue it implies.
    picker->setColor(Color3B(0, 0, 255));
    EXPECT_TRUE(picked.empty());
    EXPECT_NEAR(picker->getHue(), 240.0f, 0.01f);
    // The top right corner of the square: full saturation and brightness of the hue.
    testkit::tapAt(Vec2(100 + ControlColourPicker::kSquare - 0.5f, 100 + ControlColourPicker::kSquare - 0.5f));
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_GE(picked[0].b, 253);
    EXPECT_LT(picked[0].r, 5);
    // The bottom of the hue bar is red.
    testkit::tapAt(Vec2(100 + ControlColourPicker::kSquare + ControlColourPicker::kBarGap + 5, 100.5f));
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_GT(picked[1].r, 250);
}

TEST_F(UiControls, PotentiometerValueRules) {
    ControlPotentiometer* gauge = ControlPotentiometer::create("image/a.png", "image/b.png", "image/c.png");
    ASSERT_NE(gauge, nullptr);
    int sent = 0;
    gauge->addTargetWithActionForControlEvents(gauge, [&sent](Ref*, Control::EventType) { ++sent; },
                                               Control::EventType::VALUE_CHANGED);
    gauge->setMaximumValue(1.0f);
    gauge->setValue(1.5f);
    EXPECT_EQ(gauge->getValue(), 1.0f);
    gauge->setValueWithSendingEvent(0.25f, false);
    EXPECT_EQ(gauge->getValue(), 0.25f);
    // The one event came from the clamping `setValue(1.5)`; the quiet set added none.
    EXPECT_EQ(sent, 1);
    // Disabled for input: touches do not turn it.
    gauge->setEnabled(false);
    gauge->setAnchorPoint(Vec2::ZERO);
    // The disabled gauge is placed in the scene, so touches do reach it and are ignored only for
    // being disabled.
    scene->addChild(gauge);
    testkit::tapAt(testkit::worldCentre(gauge) + Vec2(-30, 0));
    EXPECT_EQ(gauge->getValue(), 0.25f);
    gauge->setEnabled(true);
    // The tap is 30 points left of the centre, level with it.
    testkit::tapAt(testkit::worldCentre(gauge) + Vec2(-30, 0));  // nine o'clock: three quarters
    EXPECT_NEAR(gauge->getValue(), 0.75f, 1e-4f);
}

TEST_F(UiControls, CheckBoxHandlersSeeTheNewState) {
    auto* box = place(ui::CheckBox::create(), Size(30, 30), Vec2(100, 100));
    std::vector<std::string> seen;
    box->addClickEventListener([&](Ref*) { seen.push_back(std::string("click:") + (box->isSelected() ? "on" : "off")); });
    box->addTouchEventListener([&](Ref*, ui::Widget::TouchEventType t) {
        if (t == ui::Widget::TouchEventType::ENDED) seen.push_back(std::string("ended:") + (box->isSelected() ? "on" : "off"));
    });
    box->addEventListener([&](Ref*, ui::CheckBox::EventType t) { seen.push_back("event:" + std::to_string(static_cast<int>(t))); });
    testkit::tapNode(box);
    testkit::tapNode(box);
    // For each tap, the touch-ended handler runs first, then click, then the checkbox event (0 on
    // selecting, 1 on unselecting). All three already see the flipped state.
    EXPECT_EQ(seen, (std::vector<std::string>{"ended:on", "click:on", "event:0", "ended:off", "click:off", "event:1"}));
    seen.clear();
    box->setSelected(true);  // a setter: no event
    EXPECT_TRUE(seen.empty());
}

TEST_F(UiControls, RadioGroupKeepsOneSelected) {
    auto* group = ui::RadioButtonGroup::create();
    scene->addChild(group);
    std::vector<ui::RadioButton*> buttons;
    for (int i = 0; i < 3; ++i) {
        // Buttons are 30 wide, 50 apart, so taps never hit two.
        auto* b = place(ui::RadioButton::create(), Size(30, 30), Vec2(100.0f + 50.0f * i, 100));
        group->addRadioButton(b);
        buttons.push_back(b);
    }
    std::vector<int> changes;
    group->addEventListener([&](ui::RadioButton*, int index, ui::RadioButtonGroup::EventType) { changes.push_back(index); });
    // The group selects the first button added before any touch.
    EXPECT_EQ(group->getSelectedButtonIndex(), 0);
    testkit::tapNode(buttons[2]);
    // Tapping the selected button keeps it selected and sends no second change.
    testkit::tapNode(buttons[2]);  // already selected: stays, no change
    EXPECT_EQ(group->getSelectedButtonIndex(), 2);
    EXPECT_FALSE(buttons[0]->isSelected());
    EXPECT_TRUE(buttons[2]->isSelected());
    EXPECT_EQ(changes, std::vector<int>{2});
    // A setter, so it is not heard by the listener, though it moves the selection.
    group->setSelectedButton(1);  // quiet
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_TRUE(buttons[1]->isSelected());
}

TEST_F(UiControls, SliderRaisesPercentChangesThenBallUp) {
    auto* slider = place(ui::Slider::create(), Size(200, 20), Vec2(100, 100));
    std::vector<std::string> seen;
    slider->addEventListener([&](Ref*, ui::Slider::EventType t) {
        seen.push_back(std::to_string(static_cast<int>(t)) + "@" + std::to_string(slider->getPercent()));
    });
    // The slider spans x 100 to 300, so x 150 is 25 percent, 250 is 75, and 900 clamps to 100.
    testkit::touchBegin(0, Vec2(150, 110));
    testkit::touchMove(0, Vec2(250, 110));
    testkit::touchMove(0, Vec2(900, 110));  // past the end: clamped
    testkit::touchEnd(0, Vec2(900, 110));
    // Type 1 (down) is sent after the percent is already 25, then 0 for each percent change and 2
    // on release.
    EXPECT_EQ(seen, (std::vector<std::string>{"1@25", "0@25", "0@75", "0@100", "2@100"}));
    seen.clear();
    // Lowering the maximum pulls the current 100 down to 50. A negative percent clamps to 0, and
    // neither sends.
    slider->setMaxPercent(50);
    EXPECT_EQ(slider->getPercent(), 50);
    slider->setPercent(-3);
    EXPECT_EQ(slider->getPercent(), 0);
    EXPECT_TRUE(seen.empty());
}

class UiList : public UiControls {
protected:
    // A list of 200 x 100 at (100, 100) with rows of 200 x 40: a Layout holding a Button
    // "btn" and a Text "label", cloned from a model.
    ui::ListView* makeList(int rows) {
        auto* list = ui::ListView::create();
        list->setContentSize(Size(200, 100));
        list->setAnchorPoint(Vec2::ZERO);
        list->setPosition(Vec2(100, 100));
        scene->addChild(list);
        auto* model = ui::Layout::create();
        model->setContentSize(Size(200, 40));
        model->setTouchEnabled(true);
        auto* btn = ui::Button::create();
        btn->setName("btn");
        btn->ignoreContentAdaptWithSize(false);
        btn->setContentSize(Size(60, 30));
        btn->setPosition(Vec2(160, 20));
        model->addChild(btn);
        auto* label = ui::Text::create("row", "", 16);
        label->setName("label");
        label->setTag(100);
        model->addChild(label);
        list->setItemModel(model);
        for (int i = 0; i < rows; ++i) list->pushBackDefaultItem();
        // Each event is recorded as type@selected index: 0 begins a selection, 1 ends it.
        list->addEventListener([this, list](Ref*, ui::ListView::EventType t) {
            events.push_back(std::to_string(static_cast<int>(t)) + "@" + std::to_string(list->getCurSelectedIndex()));
        });
        return list;
    }
    std::vector<std::string> events;
};

TEST_F(UiList, ItemsAreClonesStackedFromTheTop) {
    ui::ListView* list = makeList(3);
    ASSERT_EQ(list->getItems().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        ui::Widget* item = list->getItem(i);
        ASSERT_NE(dynamic_cast<ui::Layout*>(item), nullptr);
        EXPECT_NE(item, list->getItemModel());
        EXPECT_NE(item->getChildByName<ui::Button*>("btn"), nullptr);
        auto* label = dynamic_cast<ui::Text*>(item->getChildByTag(100));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getString(), "row");
        EXPECT_TRUE(item->isTouchEnabled());
        EXPECT_EQ(list->getIndex(item), i);
    }
    // Rows of 40 in a 100-high view: 120 of content, the first row at the top.
    EXPECT_EQ(list->getInnerContainerSize().height, 120.0f);
    EXPECT_EQ(list->getItem(0)->convertToWorldSpace(Vec2::ZERO), Vec2(100, 160));
    list->removeItem(1);
    EXPECT_EQ(list->getItems().size(), 2u);
    // After removal the later item moves down to index 1. The model is never an item, so its index
    // is -1.
    EXPECT_EQ(list->getIndex(list->getItem(1)), 1);
    EXPECT_EQ(list->getIndex(list->getItemModel()), -1);
}

TEST_F(UiList, SelectionStartsOnBeganAndEndsOnEndedOrCancel) {
    ui::ListView* list = makeList(2);
    // A point 20 in from row 1's corner, well inside that row.
    const Vec2 row1 = list->getItem(1)->convertToWorldSpace(Vec2(20, 20));
    testkit::tapAt(row1);
    // A widget inside a row selects its row.
    ui::Widget* btn = list->getItem(0)->getChildByName<ui::Widget*>("btn");
    testkit::tapNode(btn);
    testkit::touchBegin(0, row1);
    testkit::touchCancel(0, row1);
    // Pairs in order: the tap on row 1, the button tap selecting row 0, then the cancelled touch
    // on row 1, which ends the selection just as an end does.
    EXPECT_EQ(events, (std::vector<std::string>{"0@1", "1@1", "0@0", "1@0", "0@1", "1@1"}));
}

TEST_F(UiList, ADragScrollsAndIsNoSelection) {
    // Five rows of 40 give 200 of content in a 100-high view.
    ui::ListView* list = makeList(5);  // 200 of content in 100
    int clicks = 0;
    ui::Widget* btn = list->getItem(0)->getChildByName<ui::Widget*>("btn");
    btn->addClickEventListener([&clicks](Ref*) { ++clicks; });
    const Vec2 start = testkit::worldCentre(btn);
    testkit::touchBegin(0, start);
    testkit::touchMove(0, start + Vec2(0, 30));
    testkit::touchEnd(0, start + Vec2(0, 30));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(events, std::vector<std::string>{"0@0"});  // started, never ended as a selection
    // The content followed the finger up by 30 from showing its top (-100).
    EXPECT_EQ(list->getInnerContainerPosition().y, -70.0f);
    // The wheel turned towards the user shows later rows, and never scrolls past the end.
    testkit::mouseMoveTo(Vec2(150, 150));
    testkit::mouseScroll(-20.0f);
    // From -70, one scroll reaches the bottom end at 0 and stops there.
    EXPECT_EQ(list->getInnerContainerPosition().y, 0.0f);
    testkit::mouseScroll(20.0f);
    // The opposite turn returns to the top at -100.
    EXPECT_EQ(list->getInnerContainerPosition().y, -100.0f);
}

TEST_F(UiList, InterceptionCanBeOverridden) {
    // A list that raises the selection for every touch on a widget named "checkBox",
    // highlighted or not (the model tree of the print screen does this).
    struct TreeList : ui::ListView {
        // Built like the library's own create: construct, init, then autorelease so the scene owns
        // it once added.
        static TreeList* create() {
            auto* t = new TreeList();
            t->init();
            t->autorelease();
            return t;
        }
        void interceptTouchEvent(TouchEventType event, Widget* sender, Touch* touch) override {
            // The base interception runs first so dragging and highlighting still work. Returning
            // on MOVED means this list raises selection events only for began, ended and
            // cancelled.
            ScrollView::interceptTouchEvent(event, sender, touch);
            if (event == TouchEventType::MOVED) return;
            // Walks up from the touched widget to the ancestor directly inside the inner
            // container, the row, so the index is the row's.
            for (Widget* w = sender; w; w = w->getWidgetParent())
                if (w->getParent() == getInnerContainer()) setCurSelectedIndex(getIndex(w));
            // The name test makes the end count even after the finger has left the box and it is
            // no longer highlighted.
            if (sender->getName() == "checkBox" || sender->isHighlighted()) selectedItemEvent(event);
        }
    };
    auto* list = TreeList::create();
    list->setContentSize(Size(200, 100));
    scene->addChild(list);
    auto* row = ui::Layout::create();
    row->setContentSize(Size(200, 40));
    auto* box = ui::Button::create();
    box->setName("checkBox");
    box->ignoreContentAdaptWithSize(false);
    box->setContentSize(Size(30, 30));
    box->setPosition(Vec2(180, 20));
    row->addChild(box);
    list->pushBackCustomItem(row);
    std::vector<int> seen;
    list->addEventListener([&seen](Ref*, ui::ListView::EventType t) { seen.push_back(static_cast<int>(t)); });
    const Vec2 p = testkit::worldCentre(box);
    testkit::touchBegin(0, p);
    testkit::touchMove(0, p + Vec2(100, 0));  // off the box: no longer highlighted
    testkit::touchEnd(0, p + Vec2(100, 0));
    // Began and ended both arrive, although the touch ended off the box.
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
    EXPECT_EQ(list->getCurSelectedIndex(), 0);
}

}  // namespace
}  // namespace qv
