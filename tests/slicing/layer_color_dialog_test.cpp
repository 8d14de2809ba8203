// The layer-colour dialog driven through its named widgets: modes, boundaries typed and
// stepped, colours, the record OK hands over and the division kept between openings.
#include "slicing/ui/layer_color_setting.h"

#include <gtest/gtest.h>

#include "platform/event/ime_dispatcher.h"
#include "platform/ui/ui.h"
#include "platform/user_default.h"
#include "shell/view3d/base_scene.h"
#include "shell/word_table.h"
#include "testkit/scene_kit.h"
#include "testkit/view3d_scene.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

// Each test builds its own scene and dialog; the fixture points the user settings at a file in a
// fresh temporary folder, so the division the dialog keeps between openings starts empty and never
// reaches the real settings.
class LayerColorDialog : public testkit::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        saved = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
    }
    void TearDown() override {
        // Detaches any text field still bound to the input method before the scene is torn down;
        // the settings path is restored last.
        IMEDispatcher::getInstance()->detachAll();
        SceneTest::TearDown();
        UserDefault::getInstance()->setFilePath(saved);
    }
    // Opening again replaces the scene and dialog and zeroes the call count, while the kept
    // division survives in the settings file.
    void open(float total) {
        owner.calls = 0;
        scene = Scene::create();
        testkit::runScene(scene);
        LayerColorData record;
        record.totalHeight = total;
        dlg = LayerColorSetting::create(record);
        ASSERT_NE(dlg, nullptr);
        dlg->setOnChosen([this](const LayerColorData& chosen) { owner.onChosen(chosen); });
        scene->addChild(dlg);
        // One frame runs with the dialog in the scene before its widgets are read.
        testkit::stepFrames(1, 0.0f);
    }
    Node* named(const char* name) {
        if (Node* n = dlg->getLayoutRoot()->getChildByName(name)) return n;
        return dlg->getLayoutRoot()->getChildByName("Panel_1")->getChildByName(name);
    }
    void click(const char* name) {
        auto* b = dynamic_cast<ui::Button*>(named(name));
        ASSERT_NE(b, nullptr) << name;
        ASSERT_TRUE(testkit::tapNode(b)) << name;
    }
    // Clears the field one character at a time through the input path, then types the text and
    // presses Enter.
    void enterInto(ui::TextField* f, const std::string& text) {
        f->attachWithIME();
        while (!f->getString().empty()) f->deleteBackward();
        testkit::typeText(text);
        testkit::typeKey(KeyCode::KEY_ENTER);
    }
    // OK and Cancel go straight to the dialog's button handler with the named buttons instead of
    // taps.
    void ok() { dlg->onDialogButton(named("ButtonOK")); }
    void cancel() { dlg->onDialogButton(named("ButtonCancel")); }
    // Stepper values are millimetres; 6 mm of a 40 mm total gives 15 %.
    float percent(int k) { return static_cast<float>(dlg->stepper(k)->getValue() * 100.0 / dlg->totalHeight()); }

    struct Owner {
        int calls = 0;
        LayerColorData last;
        void onChosen(const LayerColorData& chosen) {
            ++calls;
            last = chosen;
        }
    };
    testkit::TempDir dir;
    std::string saved;
    Scene* scene = nullptr;
    LayerColorSetting* dlg = nullptr;
    Owner owner;
};

TEST_F(LayerColorDialog, NoHeightCannotBeDivided) {
    for (float total : {0.0f, -1.0f}) {
        LayerColorData record;
        record.totalHeight = total;
        EXPECT_EQ(LayerColorSetting::create(record), nullptr) << total;
    }
}

TEST_F(LayerColorDialog, FirstOpeningIsOneColour) {
    open(20);
    EXPECT_EQ(dlg->mode(), 0);
    // One colour shows only the top bar, bar 9.
    EXPECT_TRUE(dlg->bar(9)->isVisible());
    for (int i = 0; i < 9; ++i) EXPECT_FALSE(dlg->bar(i)->isVisible()) << i;
    ok();
    ASSERT_EQ(owner.calls, 1);
    EXPECT_EQ(owner.last.bandMode, 0);
    for (int i = 0; i < kLayerBandCount; ++i) {
        EXPECT_FLOAT_EQ(owner.last.layerBands.tops[i], 1.0f);
        EXPECT_EQ(owner.last.layerBands.extruders[i], 0);
    }
}

TEST_F(LayerColorDialog, TwoBandsAtHalfOfFortyMillimetres) {
    open(40);
    click("Button_2");
    // Two bands start with the boundary at half the height: 20.0 of 40 mm.
    EXPECT_EQ(dlg->rowField(0)->getString(), "20.0");
    EXPECT_FLOAT_EQ(dlg->bar(0)->getContentSize().height, dlg->bar(9)->getContentSize().height);
    // Bar 9 starts 2 units above the top of bar 0.
    EXPECT_NEAR(dlg->bar(9)->getPositionY() - dlg->bar(9)->getContentSize().height / 2,
                dlg->bar(0)->getPositionY() + dlg->bar(0)->getContentSize().height / 2 + 2, 1e-3);
    ok();
    EXPECT_EQ(owner.last.bandMode, 1);
    EXPECT_FLOAT_EQ(owner.last.layerBands.tops[0], 0.5f);
    EXPECT_EQ(owner.last.layerBands.extruders[0], 0);
    for (int i = 1; i < kLayerBandCount; ++i) {
        EXPECT_FLOAT_EQ(owner.last.layerBands.tops[i], 1.0f);
        EXPECT_EQ(owner.last.layerBands.extruders[i], 1);
    }
}

// Where a boundary's stepper (and its field) goes as the boundary moves: at the top of the
// band below it, never under the chart's bottom, its centre never above the total-height
// field's bottom edge, and never onto its lower neighbour. Bars stack with 2 units between
// them.
TEST_F(LayerColorDialog, BoundaryStepperFollowsItsBandWithinItsLimits) {
    auto centre = [](Node* n) { return n->getPositionY(); };
    auto half = [](Node* n) { return n->getContentSize().height / 2; };
    auto top = [&](Node* n) { return centre(n) + half(n); };
    // The total-height field's bottom edge is measured once on a first opening and serves as the
    // ceiling for every row.
    const float totalBottom = [&] {
        open(40);
        return centre(dlg->rowField(9)) - half(dlg->rowField(9));
    }();
    struct Row {
        const char* mode;
        int boundary;
        double value;  // millimetres of 40
        double lower;  // millimetres of boundary 0 first, for boundary 1's rows
        // kBandTop: the stepper's top meets its band's top; kChartBottom: the stepper's bottom
        // sits at y 0, as for 0.4 mm, the 1 % floor of 40 mm; kOverNeighbour: its centre is 14
        // units above boundary 0's stepper top.
        enum { kBandTop, kChartBottom, kOverNeighbour } where;
    } rows[] = {
        {"Button_2", 0, 20.0, 0, Row::kBandTop},   {"Button_2", 0, 0.4, 0, Row::kChartBottom},
        {"Button_2", 0, 39.6, 0, Row::kBandTop},   {"Button_3", 1, 39.6, 2.0, Row::kBandTop},
        {"Button_3", 1, 14.0, 2.0, Row::kBandTop}, {"Button_4", 1, 8.4, 7.2, Row::kOverNeighbour},
        {"Button_4", 1, 20.0, 2.0, Row::kBandTop},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.mode) + " boundary " + std::to_string(row.boundary) + " at " +
                     std::to_string(row.value));
        open(40);
        click(row.mode);
        if (row.boundary == 1) {
            dlg->stepper(1)->setValue(16.0);  // 40 %: room to set boundary 0 first
            dlg->stepper(0)->setValue(row.lower);
        }
        dlg->stepper(row.boundary)->setValue(row.value);
        Node* s = dlg->stepper(row.boundary);
        Node* band = dlg->bar(row.boundary);
        // The field always sits level with its stepper.
        EXPECT_FLOAT_EQ(centre(dlg->rowField(row.boundary)), centre(s));
        switch (row.where) {
            case Row::kBandTop: EXPECT_NEAR(top(s), top(band), 1e-3); break;
            case Row::kChartBottom: EXPECT_NEAR(centre(s), half(s), 1e-3); break;
            case Row::kOverNeighbour: EXPECT_NEAR(centre(s), top(dlg->stepper(0)) + 14, 1e-3); break;
        }
        EXPECT_LE(centre(s), totalBottom + 1e-3);
        if (row.boundary == 1) {
            EXPECT_NEAR(centre(dlg->bar(1)) - half(dlg->bar(1)), top(dlg->bar(0)) + 2, 1e-3);
            EXPECT_GE(centre(s), top(dlg->stepper(0)) + 14 - 1e-3);
        }
    }
}

TEST_F(LayerColorDialog, StripesTypedWithEnter) {
    open(40);
    click("Button_4");
    // 16 mm is 40 % and 6 mm is 15 % of 40, giving the 15/40 stripe tops listed below.
    enterInto(dlg->rowField(1), "16");  // 40 %
    enterInto(dlg->rowField(0), "6");   // 15 %
    EXPECT_NEAR(percent(0), 15, 1e-4);
    EXPECT_NEAR(percent(1), 40, 1e-4);
    ok();
    const float tops[] = {0.15f, 0.40f, 0.55f, 0.80f, 0.95f, 1, 1, 1, 1, 1};
    for (int i = 0; i < kLayerBandCount; ++i) EXPECT_NEAR(owner.last.layerBands.tops[i], tops[i], 1e-5) << i;
}

TEST_F(LayerColorDialog, OneStepRunsTheBoundaryHandlerOnceAndKeepsNeighboursApart) {
    open(20);
    click("Button_3");
    const int before = dlg->boundaryHandlerRuns();
    // One setValue must run the boundary handler exactly once; the neighbour's limit follows it:
    // 51 % of 20 mm is 10.2 mm and 59 % is 11.8 mm.
    dlg->stepper(0)->setValue(10.0);  // 50 %
    EXPECT_EQ(dlg->boundaryHandlerRuns(), before + 1);
    EXPECT_NEAR(dlg->stepper(1)->getMinimumValue(), 20 * 0.51, 1e-4);
    dlg->stepper(1)->setValue(12.0);  // 60 %
    EXPECT_NEAR(dlg->stepper(0)->getMaximumValue(), 20 * 0.59, 1e-4);
    // The field's minimum follows its stepper's.
    EXPECT_NEAR(dlg->rowField(1)->getMinVal(), 20 * 0.51, 1e-4);

    // In ten-band mode 7 mm of 20 mm puts boundary 3 at 35 %, so its neighbours stop at 34 % and
    // 36 %, 6.8 and 7.2 mm, and every bar keeps one height.
    click("Button_5");
    dlg->stepper(3)->setValue(7.0);  // 35 % of 20 mm
    EXPECT_NEAR(dlg->stepper(2)->getMaximumValue(), 20 * 0.34, 1e-4);
    EXPECT_NEAR(dlg->stepper(4)->getMinimumValue(), 20 * 0.36, 1e-4);
    for (int i = 1; i < kLayerBandCount; ++i)
        EXPECT_FLOAT_EQ(dlg->bar(i)->getContentSize().height, dlg->bar(0)->getContentSize().height) << i;
}

TEST_F(LayerColorDialog, RowFieldEntryRules) {
    open(20);
    click("Button_2");
    ui::TextField* f = dlg->rowField(0);
    enterInto(f, "");
    // Enter in an empty field writes back the stepper's 10 mm with no decimal.
    EXPECT_EQ(f->getString(), "10");  // Enter in an empty field: the stepper's value, whole
    f->detachWithIME();
    f->attachWithIME();
    testkit::typeText("5");  // "105" is above the maximum of 19.8
    f->detachWithIME();
    // Leaving the field with an out-of-range value restores the last accepted value in one-decimal
    // form; the maximum of 19.8 is 99 % of 20 mm.
    EXPECT_EQ(f->getString(), "10.0");
    EXPECT_NEAR(percent(0), 50, 1e-4);
}

// A boundary typed as no number ("12,5", "2e2") is refused and said by the screen the
// dialog is on, the boundary staying where it was; a number left by a tap elsewhere is
// taken.
TEST_F(LayerColorDialog, ABoundaryThatIsNoNumberIsRefusedAndSaid) {
    std::vector<std::string> said;
    // The factory records each message as "title/text" and returns an empty node in place of a
    // message box.
    BaseScene::setMessageBoxFactory([&said](const std::string& title, const std::string& text) {
        said.push_back(title + "/" + text);
        return Node::create();
    });
    const struct {
        const char* typed;
        bool enter;
        const char* shown;
        float percent;
        bool refused;
    } rows[] = {
        {"12,5", true, "10.0", 50.0f, true},
        {"2e2", false, "10.0", 50.0f, true},
        {"12", false, "12.0", 60.0f, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.typed);
        open(20);
        // On a screen, as the design screen shows it.
        auto* screen = testkit::TestViewScene::create(Vec3(0, 0, 350), Vec3());
        scene->addChild(screen);
        // retain holds the dialog across its move to the screen node, and release balances it once
        // the screen has taken it.
        dlg->retain();
        dlg->removeFromParent();
        screen->addChild(dlg);
        dlg->release();
        click("Button_2");
        said.clear();
        ui::TextField* f = dlg->rowField(0);
        f->attachWithIME();
        while (!f->getString().empty()) f->deleteBackward();
        testkit::typeText(r.typed);
        // Only the first row presses Enter; the others are ended by detaching, as a tap elsewhere
        // would.
        if (r.enter) testkit::typeKey(KeyCode::KEY_ENTER);
        f->detachWithIME();
        EXPECT_EQ(f->getString(), r.shown);
        EXPECT_NEAR(percent(0), r.percent, 1e-4);
        // The refusal names the height, the typed text and the kept "10.0" in one message under
        // the tip title.
        const std::vector<std::string> expected = {
            lookupWord("TIP_TIP") + "/" +
            lookupWordFilled("PARA_FIX_NUMBER", {lookupWord("TIP_HEIGHT"), r.typed, "10.0"})};
        EXPECT_EQ(said, r.refused ? expected : std::vector<std::string>{});
    }
    // Cleared because the factory's lambda refers to the local vector, which ends with this test.
    BaseScene::setMessageBoxFactory(nullptr);
}

TEST_F(LayerColorDialog, TypedColourRecoloursOnlyThatExtrudersBars) {
    open(20);
    click("Button_3");  // bar 0 right, bar 1 left, bar 9 right
    ui::TextField* red = dynamic_cast<ui::TextField*>(named("TextField_R"));
    // 300 is clamped to 255, and only the left extruder's bars take the new colour.
    enterInto(red, "300");
    EXPECT_EQ(dlg->leftColour().r, 255);
    EXPECT_EQ(dlg->bar(1)->getColor(), dlg->leftColour());
    EXPECT_EQ(dlg->bar(0)->getColor(), dlg->rightColour());
    dynamic_cast<ui::TextField*>(named("TextField_G"))->setString("10");
    // Enter in the blue field also takes the green field's text, which was set with setString and
    // raised no event of its own.
    enterInto(dynamic_cast<ui::TextField*>(named("TextField_B")), "");
    EXPECT_EQ(dlg->leftColour(), Color3B(255, 10, 0));
    EXPECT_EQ(dlg->bar(1)->getColor(), Color3B(255, 10, 0));
    EXPECT_EQ(dlg->bar(9)->getColor(), dlg->rightColour());
}

TEST_F(LayerColorDialog, OkKeepsTheDivisionAndCancelDoesNot) {
    open(40);
    click("Button_3");
    dlg->stepper(1)->setValue(24.0);  // 60 %
    dlg->stepper(0)->setValue(8.0);   // 20 %
    ok();
    // A second opening at 80 mm changes the mode and cancels, which must neither call the owner
    // nor keep the change.
    open(80);
    click("Button_2");
    cancel();
    EXPECT_EQ(owner.calls, 0);
    open(80);
    // Mode 2 is the three bands picked with Button_3; the division is kept as percentages, not
    // millimetres: 20 % and 60 % of 80 mm are 16.0 and 48.0.
    EXPECT_EQ(dlg->mode(), 2);
    EXPECT_EQ(dlg->rowField(0)->getString(), "16.0");
    EXPECT_EQ(dlg->rowField(1)->getString(), "48.0");
    EXPECT_EQ(dlg->bandExtruder(1), 1);
    EXPECT_EQ(dlg->bandExtruder(0), 0);
}

}  // namespace
}  // namespace qv
