// The dialog base, the message box, the About dialog and the drop-down list, driven
// through their named widgets and the view's input entry points.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

#include <string>
#include <vector>

#include "document/design_editor.h"
#include "document/version.h"
#include "platform/application.h"
#include "platform/text/label.h"
#include "platform/ui/ui.h"
#include "shell/ui/dialog_layer.h"
#include "shell/ui/drop_down_list.h"
#include "shell/ui/message_dlg.h"
#include "shell/view3d/base_scene.h"
#include "shell/word_table.h"
#include "testkit/process.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

// Fixture for every dialog test: each test gets a fresh scene that is run through the test kit, so
// added nodes get their enter and layout calls and receive the taps and touches the kit sends.
class Dialogs : public testkit::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // Base SetUp runs first, so the kit is ready before the scene is created and run; the
        // scene must be running before any tap is sent.
        scene = Scene::create();
        testkit::runScene(scene);
    }
    // A touch-enabled button under everything, counting its clicks.
    ui::Button* addButtonBelow() {
        auto* b = ui::Button::create();
        // Lets the explicit content size below take effect, giving the button a touch box even
        // though it has no artwork.
        b->ignoreContentAdaptWithSize(false);
        b->setContentSize(Size(100, 40));
        // With the widget's centre anchor the box spans x 150..250 and y 180..220, so the taps at
        // (250, 220) in the tests land on its top-right corner, outside any dialog centred at
        // (960, 540).
        b->setPosition(Vec2(200, 200));
        b->addClickEventListener([this](Ref*) { ++clicksBelow; });
        scene->addChild(b);
        return b;
    }
    // The owner's side of the protocol: records the sender's tag and the data pointer.
    struct Owner : Ref {
        Owner() = default;
        std::vector<DialogAnswer> answers;
        void onButton(DialogAnswer answer) { answers.push_back(answer); }
    };
    Scene* scene = nullptr;
    // Only addButtonBelow's listener raises this; a test that expects zero proves a touch was
    // swallowed above it.
    int clicksBelow = 0;
};

// Each case builds one dialog and checks where its menu buttons, title and text land, with the
// dialog centred at (960, 540).
TEST_F(Dialogs, ButtonRowPositions) {
    struct Case {
        Size size;
        int buttons;
        std::vector<float> xs;
        float y;
    };
    // For a 400x228 box the left edge is 760 and n buttons sit at 760 + 400*(i+1)/(n+1): for two,
    // 760 + 133.333 = 893.333 and 1026.667. The row's y is the bottom edge 426 plus 0.14 of the
    // height (31.92), giving 457.92. A zero size collapses every button onto the centre (960,
    // 540).
    const Case cases[] = {
        {Size(400, 228), 1, {960.0f}, 457.92f},
        {Size(400, 228), 2, {893.333f, 1026.667f}, 457.92f},
        {Size(400, 228), 3, {860.0f, 960.0f, 1060.0f}, 457.92f},
        // Neither a background nor a size: all on the centre line.
        {Size(0, 0), 2, {960.0f, 960.0f}, 540.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        DialogLayer* dialog = DialogLayer::create("", c.size);
        ASSERT_NE(dialog, nullptr);
        const DialogAnswer answers[] = {DialogAnswer::Ok, DialogAnswer::Cancel, DialogAnswer::Close};
        // The answers table has three entries, which caps the button count a case may ask for at
        // three.
        for (int i = 0; i < c.buttons; ++i) dialog->addMenuButton("image/none.png", "image/none.png", "B", answers[i]);
        dialog->setTitleText(20, Color3B::BLACK, "Title");
        dialog->setMessageText(18, 20, 100, Color3B::BLACK, "Text");
        scene->addChild(dialog);  // lays out on entering; no background is no crash
        const auto& items = dialog->getMenu()->getChildren();
        ASSERT_EQ(items.size(), c.xs.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_NEAR(items[i]->getPositionX(), c.xs[i], 0.01f);
            EXPECT_NEAR(items[i]->getPositionY(), c.y, 0.01f);
        }
        // The title sits 5 below the box's top edge: for height 228 that is 540 + 114 - 5 = 649.
        // The content label stays at (960, 560) for every case.
        EXPECT_EQ(dialog->getTitleLabel()->getPosition(), Vec2(960.0f, 540.0f + c.size.height / 2.0f - 5.0f));
        EXPECT_EQ(dialog->getContentLabel()->getPosition(), Vec2(960.0f, 560.0f));
        EXPECT_EQ(dialog->getContentOffsetX(), 20);
        // Removing the dialog leaves the scene empty for the next case, whose menu count is
        // checked from scratch.
        dialog->removeFromParent();
    }
}

// Sixty letters with no blanks cannot break at a word boundary, so more than one line proves the
// label breaks inside a word.
TEST_F(Dialogs, MessageTextWrapsAtTwentyCharactersWidthWithoutBlanks) {
    DialogLayer* dialog = DialogLayer::create("", Size(400, 228));
    dialog->setMessageText(16, 20, 100, Color3B::BLACK, std::string(60, 'W'));
    // For a 400-wide box the label wraps at 320, whatever the text.
    EXPECT_EQ(dialog->getContentLabel()->getDimensions().width, 320.0f);
    EXPECT_GT(dialog->getContentLabel()->getStringNumLines(), 1);
    // The same check for a run of CJK characters, which has no spaces either.
    dialog->setMessageText(16, 20, 100, Color3B::BLACK, "字体文件无法读取请检查文件是否存在以及是否有读取权限然后再试一次");
    EXPECT_GT(dialog->getContentLabel()->getStringNumLines(), 1);
}

// The dialog's box covers 760..1160 by 426..654, so the tap at (250, 220) falls outside it and
// only the dialog's swallowing of touches keeps it from the button.
TEST_F(Dialogs, AVisibleDialogTakesEveryTouch) {
    addButtonBelow();
    DialogLayer* dialog = DialogLayer::create("", Size(400, 228));
    scene->addChild(dialog);
    testkit::tapAt(Vec2(250, 220));  // outside the dialog's box, on the button below
    EXPECT_EQ(clicksBelow, 0);
    // A second finger while one is already down still reaches nothing below.
    testkit::touchBegin(1, Vec2(960, 540));
    testkit::tapAt(Vec2(250, 220));
    testkit::touchEnd(1, Vec2(960, 540));
    EXPECT_EQ(clicksBelow, 0);
    // Hiding the dialog lets the same tap through, and the count of 1 shows the earlier taps were
    // swallowed rather than missed.
    dialog->setVisible(false);
    testkit::tapAt(Vec2(250, 220));
    EXPECT_EQ(clicksBelow, 1);
}

// A tap on a menu item reports its answer through setCallback's target and member, then removes
// the dialog from the scene.
TEST_F(Dialogs, ButtonCallsTheOwnerOnceThenTheDialogIsGone) {
    Owner owner;
    DialogLayer* dialog = DialogLayer::create("", Size(400, 228));
    dialog->addMenuButton("", "", "OK", DialogAnswer::Ok);
    dialog->addMenuButton("", "", "Cancel", DialogAnswer::Cancel);
    // Items without artwork get a size so that they can be tapped.
    for (Node* item : dialog->getMenu()->getChildren()) item->setContentSize(Size(80, 30));
    dialog->setCallback(&owner, &Owner::onButton);
    dialog->setName("confirm");
    scene->addChild(dialog);
    // Menu items are found by the tag of their answer, which is how the dialog reads which button
    // was pressed.
    const Node* cancel = dialog->getMenu()->getChildByTag(dialogTag(DialogAnswer::Cancel));
    ASSERT_TRUE(testkit::tapNode(cancel));
    EXPECT_EQ(owner.answers, std::vector<DialogAnswer>{DialogAnswer::Cancel});
    EXPECT_EQ(scene->getChildByName("confirm"), nullptr);

    // Without a target the press only closes.
    DialogLayer* plain = DialogLayer::create("", Size(400, 228));
    // Only the callback is set here and callbackTarget stays empty, unlike the first dialog.
    plain->callback = [&owner](DialogAnswer answer) { owner.onButton(answer); };
    plain->setName("plain");
    scene->addChild(plain);
    // The sender is a bare node with no answer tag. The callback is not run, since the count stays
    // at 1, yet the dialog still removes itself.
    plain->onDialogButton(Node::create());
    EXPECT_EQ(owner.answers.size(), 1u);
    EXPECT_EQ(scene->getChildByName("plain"), nullptr);
}

// Every answer is its own tag, and a pressed node's tag reads back as its answer: the
// message box's OK and the About dialog's Close can no longer be taken for each other.
TEST_F(Dialogs, EachAnswerHasItsOwnTagAndReadsBack) {
    // All ten answers; each must map to a tag no other answer uses.
    const DialogAnswer answers[] = {DialogAnswer::Ok,      DialogAnswer::Cancel,  DialogAnswer::Close,
                                    DialogAnswer::WebSite, DialogAnswer::SocialPage, DialogAnswer::Send,
                                    DialogAnswer::Export,  DialogAnswer::Preview, DialogAnswer::Save,
                                    DialogAnswer::DontSave};
    std::set<int> tags;
    for (DialogAnswer answer : answers) {
        // insert(...).second is false when a tag is already taken, and the message then prints the
        // clashing tag.
        EXPECT_TRUE(tags.insert(dialogTag(answer)).second) << dialogTag(answer);
        Node* button = Node::create();
        button->setTag(dialogTag(answer));
        EXPECT_EQ(dialogAnswerOf(button), answer);
    }
    Node* other = Node::create();
    // None of these tags is an answer's tag, so each must read back as None rather than the
    // nearest answer.
    for (int tag : {-1, 0, 1, 5, 101, 102}) {
        other->setTag(tag);
        EXPECT_EQ(dialogAnswerOf(other), DialogAnswer::None) << tag;
    }
    // A null sender is read as None, not dereferenced.
    EXPECT_EQ(dialogAnswerOf(nullptr), DialogAnswer::None);

    MessageDlg* box = MessageDlg::create("T", "X");
    AboutLayer* about = AboutLayer::create("", Size(400, 370));
    ASSERT_TRUE(box && about);
    // The two layouts' buttons are looked up by name and must carry different tags.
    EXPECT_NE(box->getLayoutRoot()->getChildByName("ButtonOK")->getTag(),
              about->getLayoutRoot()->getChildByName("ButtonClose")->getTag());
}

// The dialog must end text input in a field before it calls the owner, so the owner reads the
// field's final text.
TEST_F(Dialogs, FieldBeingTypedIsLeftBeforeTheOwnerReadsIt) {
    std::vector<std::string> order;
    DialogLayer* dialog = DialogLayer::create("", Size(400, 228));
    scene->addChild(dialog);
    auto* field = ui::TextField::create("", "", 20);
    field->addEventListener([&order](Ref*, ui::TextField::EventType t) {
        if (t == ui::TextField::EventType::DETACH_WITH_IME) order.push_back("left field");
    });
    dialog->addChild(field);
    // The field is put into IME input so that the button press has to detach it.
    field->attachWithIME();
    Owner owner;
    // A target is set so that the callback runs, unlike the bare-callback case in the owner test.
    dialog->callbackTarget = &owner;
    dialog->callback = [&order](DialogAnswer) { order.push_back("owner"); };
    dialog->onDialogButton(Node::create());
    // The detach event must come before the owner call; the reverse order fails.
    EXPECT_EQ(order, (std::vector<std::string>{"left field", "owner"}));
}

TEST_F(Dialogs, MessageBoxButtonsAndTexts) {
    MessageDlg* box = MessageDlg::create("Title", "Something happened");
    ASSERT_NE(box, nullptr);
    Node* root = box->getLayoutRoot();
    // The box takes its size from its loaded layout root.
    EXPECT_EQ(box->getContentSize(), root->getContentSize());
    EXPECT_EQ(root->getChildByName<ui::Text*>("TextTitle")->getString(), "Title");
    EXPECT_EQ(root->getChildByName<ui::Text*>("TextContent")->getString(), "Something happened");
    auto* ok = root->getChildByName<ui::Button*>("ButtonOK");
    auto* cancel = root->getChildByName<ui::Button*>("ButtonCancel");
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(ok->getTag(), dialogTag(DialogAnswer::Ok));
    EXPECT_EQ(cancel->getTag(), dialogTag(DialogAnswer::Cancel));
    // The button titles come from the word table, not from the layout file.
    EXPECT_EQ(ok->getTitleText(), lookupWord("TIP_OK"));
    EXPECT_EQ(cancel->getTitleText(), lookupWord("TIP_CANCEL"));

    addButtonBelow();
    Owner owner;
    box->setCallback(&owner, &Owner::onButton);
    // Moving the box elsewhere does not change modality: the tap at (250, 220) still never reaches
    // the button.
    box->setPosition(Vec2(750, 420));
    scene->addChild(box);
    testkit::tapAt(Vec2(250, 220));  // modal
    EXPECT_EQ(clicksBelow, 0);
    ASSERT_TRUE(testkit::tapNode(ok));
    EXPECT_EQ(owner.answers, std::vector<DialogAnswer>{DialogAnswer::Ok});
    EXPECT_EQ(box->getParent(), nullptr);

    // Without a target both buttons just close it.
    for (const char* name : {"ButtonOK", "ButtonCancel"}) {
        MessageDlg* other = MessageDlg::create("T", "X");
        scene->addChild(other);
        ASSERT_TRUE(testkit::tapNode(other->getLayoutRoot()->getChildByName(name))) << name;
        EXPECT_EQ(other->getParent(), nullptr) << name;
    }
    EXPECT_EQ(owner.answers.size(), 1u);
}

// A text longer than the box's text area makes the box taller: the whole text lies
// between the title bar and the buttons, which keep their places at the top and bottom.
TEST_F(Dialogs, MessageBoxGrowsWithALongText) {
    MessageDlg* small = MessageDlg::create("Title", "Something happened");
    ASSERT_NE(small, nullptr);
    const Size base = small->getContentSize();
    std::string text;
    // Eight copies of a long sentence, far more than the box's text area holds.
    for (int i = 0; i < 8; ++i) text += "The strokes of this letter are far too narrow for the walls of this profile. ";
    MessageDlg* box = MessageDlg::create("Title", text);
    ASSERT_NE(box, nullptr);
    Node* root = box->getLayoutRoot();
    EXPECT_EQ(box->getContentSize(), root->getContentSize());
    // Only the height grows; the width stays that of the short-text box.
    EXPECT_EQ(box->getContentSize().width, base.width);
    const float grow = box->getContentSize().height - base.height;
    EXPECT_GT(grow, 0.0f);
    auto* content = root->getChildByName<ui::Text*>("TextContent");
    // The renderer's height with the area as laid out is the room the text was given.
    const float needed = content->getVirtualRenderer()->getContentSize().height;
    // A text-area height of 0 lets the label measure the natural height of its lines alone.
    content->setTextAreaSize(Size(content->getTextAreaSize().width, 0.0f));
    const float lines = content->getVirtualRendererSize().height;
    // The room given must hold every line, or the text would be cut.
    EXPECT_GE(needed, lines);
    // The text's top and bottom edges, taking the label as centred on its position.
    const float textTop = content->getPositionY() + 0.5f * needed;
    const float textBottom = content->getPositionY() - 0.5f * needed;
    Node* title = root->getChildByName("PanelTitle");
    auto* ok = root->getChildByName<ui::Button*>("ButtonOK");
    EXPECT_GE(title->getPositionY(), textTop);
    EXPECT_LE(ok->getPositionY() + 0.5f * ok->getContentSize().height, textBottom);
    // The title bar keeps its place at the top: its top edge is within 2 of the grown root's
    // height.
    EXPECT_NEAR(title->getPositionY() + title->getContentSize().height, root->getContentSize().height, 2.0f);
}

TEST_F(Dialogs, AboutDialogLinksStayOpenAndCloseLeaves) {
    std::vector<std::string> opened;
    // The spawner stands in for starting a process; it records the last argument, the address
    // being opened, and reports success.
    Application::setSpawner([&opened](const std::string&, const std::vector<std::string>& argv) {
        opened.push_back(argv.back());
        return true;
    });
    AboutLayer* about = AboutLayer::create("", Size(400, 370));
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->getContentSize(), Size(400, 370));
    Node* root = about->getLayoutRoot();
    EXPECT_EQ(root->getChildByName<ui::Text*>("Text_1")->getString(), "Quorvel");
    EXPECT_EQ(root->getChildByName<ui::Text*>("TextVersion")->getString(),
              lookupWord("ABOUT_VERSION") + kProgramVersionLabel);
    EXPECT_EQ(root->getChildByName<ui::Text*>("TextTitle")->getString(), lookupWord("ABOUT_TITLE"));
    EXPECT_EQ(root->getChildByName<ui::Text*>("TextTel")->getString(), lookupWord("ABOUT_TEL"));
    EXPECT_EQ(root->getChildByName<ui::Text*>("TextCopyRight")->getString(), lookupWord("ABOUT_RIGHT"));
    // The version line is aligned with the program name above it.
    EXPECT_EQ(root->getChildByName("TextVersion")->getPositionX(), root->getChildByName("Text_1")->getPositionX());

    Owner owner;
    about->setCallback(&owner, &Owner::onButton);
    scene->addChild(about);
    ASSERT_TRUE(testkit::tapNode(root->getChildByName("ButtonGuanWang")));
    ASSERT_TRUE(testkit::tapNode(root->getChildByName("ButtonWeibo")));
    // The link buttons leave the dialog open; only Close removes it.
    EXPECT_EQ(about->getParent(), scene);
    EXPECT_EQ(opened, (std::vector<std::string>{aboutWebSiteAddress(), aboutSocialPageAddress()}));
    ASSERT_TRUE(testkit::tapNode(root->getChildByName("ButtonClose")));
    EXPECT_EQ(about->getParent(), nullptr);
    // Each button, links included, reports its answer to the owner in press order.
    EXPECT_EQ(owner.answers,
              (std::vector<DialogAnswer>{DialogAnswer::WebSite, DialogAnswer::SocialPage, DialogAnswer::Close}));
    // Resetting the spawner returns later tests to the real process start.
    Application::setSpawner({});
}

// When no browser can be started the person is told the address instead, in the message
// box the program uses (its own factory): with the opener missing from the machine, with an
// opener that does not start and with one that starts and finds no browser (xdg-open's
// "no method available", told once it has ended). Where the browser opens, nothing is shown.
TEST_F(Dialogs, WithoutABrowserTheLinkTellsTheAddress) {
    // The installed factory lets the scene build its address-telling box as a MessageDlg, which
    // the boxes lambda then finds by dynamic_cast among the scene's children.
    BaseScene::setMessageBoxFactory([](const std::string& title, const std::string& text) -> Node* {
        return MessageDlg::create(title, text);
    });
    const auto boxes = [this] {
        std::vector<MessageDlg*> found;
        for (Node* child : scene->getChildren())
            if (auto* box = dynamic_cast<MessageDlg*>(child)) found.push_back(box);
        return found;
    };
    testkit::TempDir dir;
    // Writes a shell script into the temporary directory and gives the owner read, write and
    // execute rights, so it can be run as the opener.
    const auto fakeOpener = [&dir](const std::string& name, const std::string& body) {
        const std::string path = dir.write(name, "#!/bin/sh\n" + body + "\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    };
    const struct {
        const char* way;
        std::string opener;
        // Only cases with a value replace the spawner; the others run the opener for real.
        std::optional<bool> spawnStarts;  // none: the real spawn
        bool told;
    } cases[] = {
        {"no opener on the machine", "/nonexistent/xdg-open", std::nullopt, true},
        {"the opener does not start", "/usr/bin/xdg-open", false, true},
        {"the opener finds no browser",
         fakeOpener("no-browser", "echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3"), std::nullopt,
         true},
        {"the opener opens the browser", fakeOpener("browser", "exit 0"), std::nullopt, false},
        {"the browser starts", "/usr/bin/xdg-open", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        Application::setOpenerPath(c.opener);
        if (c.spawnStarts) {
            const bool starts = *c.spawnStarts;
            Application::setSpawner([starts](const std::string&, const std::vector<std::string>&) { return starts; });
        }
        AboutLayer* about = AboutLayer::create("", Size(400, 370));
        ASSERT_NE(about, nullptr);
        scene->addChild(about);
        ASSERT_TRUE(testkit::tapNode(about->getLayoutRoot()->getChildByName("ButtonGuanWang")));
        // Frames until the opener has ended and been reaped.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The loop also stops after 60 seconds, so an opener that never ends fails the assertion
        // below instead of hanging the test.
        while (!testkit::childProcesses().empty() && std::chrono::steady_clock::now() < until) {
            testkit::stepFrames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(testkit::childProcesses().empty());
        const auto shown = boxes();
        // Exactly one box when the address must be told, none when the browser opened.
        ASSERT_EQ(shown.size(), c.told ? 1u : 0u);
        if (c.told) {
            Node* root = shown[0]->getLayoutRoot();
            const std::string text = root->getChildByName<ui::Text*>("TextContent")->getString();
            // The text is the word-table message filled with the web-site address, and the address
            // must appear literally in it.
            EXPECT_EQ(text, lookupWordFilled("OPEN_NOBROWSER", {aboutWebSiteAddress()}));
            EXPECT_NE(text.find(aboutWebSiteAddress()), std::string::npos);
            EXPECT_GT(shown[0]->getLocalZOrder(), about->getLocalZOrder()) << "over the dialog that asked";
            // Pressing OK must close the box, leaving no message box in the scene for the next
            // case.
            ASSERT_TRUE(testkit::tapNode(root->getChildByName("ButtonOK")));
            EXPECT_TRUE(boxes().empty());
        }
        // Removing the About dialog and resetting the spawner keeps each case from seeing the
        // state of the one before.
        about->removeFromParentAndCleanup(true);
        Application::setSpawner({});
    }
    // Clears the opener path and the factory so that other tests get the defaults.
    Application::setOpenerPath("");
    BaseScene::setMessageBoxFactory(nullptr);
}

class DropDown : public Dialogs {
protected:
    DropDownList* make(int rows) {
        // "Arial" is the text shown until a row is chosen; selectIndex falls back to it for an
        // empty list.
        DropDownList* list = DropDownList::create("Arial", "image/none.png", "image/none.png");
        list->setPosition(Vec2(600, 700));
        for (int i = 0; i < rows; ++i) list->addItem("Font " + std::to_string(i), "", 16);
        list->callbackTarget = &target;
        // Counts each choice the list reports to its owner.
        list->changeCallback = [this] { ++changes; };
        scene->addChild(list);
        return list;
    }
    // The row is tapped through its item in the list, as a person would tap it.
    void tapRow(DropDownList* list, int row) { testkit::tapNode(list->getList()->getItem(row)); }
    Owner target;
    int changes = 0;
};

TEST_F(DropDown, OpensChoosesAndCloses) {
    DropDownList* list = make(3);
    EXPECT_EQ(list->getName(), "DropDown");
    ASSERT_TRUE(testkit::tapNode(list->getButton()));
    EXPECT_TRUE(list->isOpen());
    EXPECT_TRUE(list->getList()->isVisible());
    EXPECT_TRUE(list->getButton()->isHighlighted());
    // When open, the current row, here row 0, is drawn in the current-row colour.
    EXPECT_EQ(list->rowText(0)->getTextColor(), Color4B(DropDownList::kCurrentRowColor));
    testkit::tapNode(list->getButton());  // a second click while open changes nothing
    EXPECT_TRUE(list->isOpen());

    tapRow(list, 2);
    EXPECT_FALSE(list->isOpen());
    EXPECT_FALSE(list->getList()->isVisible());
    EXPECT_FALSE(list->getButton()->isHighlighted());
    EXPECT_EQ(list->getSelectedText(), "Font 2");
    EXPECT_EQ(list->getCurrentIndex(), 2);
    // Once the choice is made the old current row returns to the plain row colour.
    EXPECT_EQ(list->rowText(0)->getTextColor(), Color4B(DropDownList::kRowColor));
    EXPECT_EQ(changes, 1);

    // Choosing the current row again still tells the owner, and the list can reopen.
    testkit::tapNode(list->getButton());
    EXPECT_TRUE(list->isOpen());
    // Reopening marks the newly chosen row 2 as current.
    EXPECT_EQ(list->rowText(2)->getTextColor(), Color4B(DropDownList::kCurrentRowColor));
    tapRow(list, 2);
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(list->isOpen());
    testkit::tapNode(list->getButton());
    EXPECT_TRUE(list->isOpen());
}

TEST_F(DropDown, SelectIndexAndEmptyList) {
    DropDownList* list = make(2);
    struct Row {
        int index;
        const char* label;
        int current;
    };
    // Indices 5 and -1 are out of range for two rows and leave the text and index as they were;
    // valid indices update both.
    const Row rows[] = {{5, "Arial", 0}, {-1, "Arial", 0}, {1, "Font 1", 1}, {0, "Font 0", 0}};
    for (const Row& r : rows) {
        list->selectIndex(r.index);
        EXPECT_EQ(list->getSelectedText(), r.label) << r.index;
        EXPECT_EQ(list->getCurrentIndex(), r.current) << r.index;
    }
    // Selecting from code never reports a change to the owner.
    EXPECT_EQ(changes, 0);

    DropDownList* empty = make(0);
    // Moves the empty list off the first list's spot, so the tap reaches this list's button.
    empty->setPositionX(100);
    testkit::tapNode(empty->getButton());
    EXPECT_TRUE(empty->isOpen());
    // An empty list still opens, and it has no rows to show.
    EXPECT_TRUE(empty->getList()->getItems().empty());
    EXPECT_EQ(empty->getSelectedText(), "Arial");
}

TEST_F(DropDown, FocusLeavingItsButtonClosesIt) {
    DropDownList* list = make(2);
    auto* other = addButtonBelow();
    // The other button is placed well away from the list and its rows, so tapping it only moves
    // focus.
    other->setPosition(Vec2(1500, 200));
    testkit::tapNode(list->getButton());
    ASSERT_TRUE(list->isOpen());
    testkit::tapNode(other);
    // Losing focus closes the list without choosing anything.
    EXPECT_FALSE(list->isOpen());
    EXPECT_EQ(changes, 0);
    // Only the selection-end event counts.
    testkit::tapNode(list->getButton());
    // The handler is called directly, with no selection-end event, so the list stays open.
    list->onItemClicked(list->getList(), 0);
    EXPECT_TRUE(list->isOpen());
}

}  // namespace
}  // namespace qv
