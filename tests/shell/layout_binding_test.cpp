// Typed layout binding: a control the screen needs that the layout lacks, or that is
// another kind of node, is an error that names it; an optional node is simply absent.

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/ui.h"
#include "shell/ui/layout_binding.h"
#include "testkit/scene_kit.h"

namespace qv {
namespace {

// Builds a panel named "panel" with two direct children: the Button "okBtn" and the Text
// "caption". The panel is never added to a scene, and the retain here is balanced by the release
// in TearDown.
class LayoutBinding : public testkit::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        panel = Node::create();
        panel->setName("panel");
        auto* ok = ui::Button::create();
        ok->setName("okBtn");
        panel->addChild(ok);
        auto* caption = ui::Text::create();
        caption->setName("caption");
        panel->addChild(caption);
        panel->retain();
    }
    void TearDown() override {
        panel->release();
        SceneTest::TearDown();
    }
    Node* panel = nullptr;
};

TEST_F(LayoutBinding, FindsTheKindItNeedsAndWiresItsClick) {
    int clicks = 0;
    // onClick returns the widget it wired, and the check below proves that widget is the very
    // child node; the click counter is only wired here, never fired.
    ui::Widget& ok = layout::onClick(panel, "okBtn", [&](Ref*) { ++clicks; });
    EXPECT_EQ(&ok, panel->getChildByName("okBtn"));
    EXPECT_EQ(&layout::need<ui::Text>(panel, "caption"), panel->getChildByName("caption"));
    // An optional look-up of an absent name yields nullptr instead of throwing.
    EXPECT_EQ(layout::optionalNode<ui::Button>(panel, "gone"), nullptr);
}

TEST_F(LayoutBinding, AMissingOrMistypedNodeIsAnErrorThatNamesIt) {
    struct Case {
        const char* name;
        const char* said;
    };
    // The first case names a node the panel lacks; the second names "caption", which exists but is
    // a Text, so a Button binding must reject it. Each expected text only has to appear somewhere
    // within what().
    for (const Case& c : {Case{"okButton", "\"panel\" has no node \"okButton\""},
                          Case{"caption", "node \"caption\" under \"panel\" is not of the kind"}}) {
        try {
            layout::need<ui::Button>(panel, c.name);
            // Reached only if need returned without throwing.
            ADD_FAILURE() << c.name << " was bound";
        } catch (const LayoutError& e) {
            EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
        }
    }
    // A null root is also reported as a LayoutError, not dereferenced.
    EXPECT_THROW(layout::onClick(nullptr, "okBtn", [](Ref*) {}), LayoutError);
}

}  // namespace
}  // namespace qv
