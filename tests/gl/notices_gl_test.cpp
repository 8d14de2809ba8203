// The program's long notices drawn for real in the boxes that show them, in Chinese with
// Japanese and English beside it, saved under gl_frames/ for a person to look at: the
// message box of every screen (import refusals, the print screen's bed notices, the cloud
// session notice, a build refusal) and the code-built box of the design and print screens
// (the face limit, the off-bed question). Each notice is filled as its screen fills it.
// Every line keeps the line-breaking rules, and the text stays inside its box, clear of the
// title and the buttons.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "design/save_question.h"
#include "gl_kit.h"
#include "platform/ui/ui.h"
#include "platform/user_default.h"
#include "shell/ui/dialog_layer.h"
#include "shell/ui/message_dlg.h"
#include "shell/word_table.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"
#include "testkit/text_lines.h"

namespace qv {
namespace {

using namespace glkit;

class NoticeShots : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        saved = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
    }
    void TearDown() override {
        UserDefault::getInstance()->setFilePath(saved);
        WordTable::reset();
        GlTest::TearDown();
    }
    static void setLanguage(int language) {
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", language);
        WordTable::reset();
    }
    // A node's content rectangle in world coordinates.
    static Rect worldRect(const Node* node) {
        const Vec2 a = node->convertToWorldSpace(Vec2::ZERO);
        const Vec2 b = node->convertToWorldSpace(Vec2(node->getContentSize().width, node->getContentSize().height));
        return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
    }
    // The rectangle the label's text is drawn in (its layout placed by its alignments), in
    // world coordinates; owner: the node whose space the label stands in (a widget draws
    // its label as a renderer, without making it a child).
    static Rect textRect(const Label* label, const Node* owner) {
        const Rect local = label->getBoundingBox();
        const Vec2 a = owner->convertToWorldSpace(local.origin);
        const Vec2 b = owner->convertToWorldSpace(Vec2(local.getMaxX(), local.getMaxY()));
        const Rect box(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
        const TextLayout& layout = label->getLayout();
        const float w = static_cast<float>(layout.width), h = static_cast<float>(layout.height);
        float x = box.getMinX();
        if (label->getHorizontalAlignment() == TextHAlignment::CENTER) x += (box.size.width - w) / 2.0f;
        else if (label->getHorizontalAlignment() == TextHAlignment::RIGHT) x += box.size.width - w;
        float top = box.getMaxY();
        if (label->getVerticalAlignment() == TextVAlignment::CENTER) top = box.getMidY() + h / 2.0f;
        else if (label->getVerticalAlignment() == TextVAlignment::BOTTOM) top = box.getMinY() + h;
        return Rect(x, top - h, w, h);
    }
    testkit::TempDir dir;
    std::string saved;
};

// The names a screen puts into a notice: the print screen lists bodies by name, eight at
// most, then the count left.
std::string bodyNames(int count) {
    std::string names;
    for (int i = 0; i < count && i < 8; ++i) names += (names.empty() ? "" : ", ") + lookupWord("STR_MODE_NAME") + std::to_string(i);
    if (count > 8) names += ", ... (+" + std::to_string(count - 8) + ")";
    return names;
}

TEST_F(NoticeShots, LongNoticesKeepTheLineRulesInsideTheirBoxes) {
    enum class Box { Message, Code };
    const struct {
        const char* name;
        Box box;
        std::function<std::string()> text;
    } notices[] = {
        {"stl_no_faces", Box::Message, [] { return lookupWord("IMPORT_STL_NOFACES"); }},
        {"stl_too_big", Box::Message, [] { return lookupWord("IMPORT_STL_TOOBIG"); }},
        {"only_text", Box::Message, [] { return lookupWord("IMPORT_ONLYTEXT"); }},
        {"bed_nofit", Box::Message, [] { return lookupWordFilled("PRINT_BED_NOFIT", {bodyNames(12), "230 x 150"}); }},
        {"out_all", Box::Message, [] { return lookupWordFilled("PRINT_OUT_ALL", {bodyNames(3), "230 x 150"}); }},
        {"session_lost", Box::Message, [] { return lookupWord("CLOUD_SESSION_LOST"); }},
        {"build_refused", Box::Message,
         [] {
             return lookupWordFilled("BUILDERR_NOROOM", {"\u201cQ\u201d"}) + "\n" +
                    lookupWordFilled("BUILDWARN_REPAIRED", {"\u201cR\u201d", "12"});
         }},
        {"face_limit", Box::Code, [] { return lookupWord("MODEL_OUTOF"); }},
        {"out_named", Box::Code, [] { return lookupWordFilled("PRINT_OUT_NAMED", {bodyNames(9), "230 x 150"}); }},
    };
    const struct {
        int language;
        const char* suffix;
    } languages[] = {{1, "zh"}, {2, "ja"}, {0, "en"}};
    for (const auto& l : languages) {
        setLanguage(l.language);
        for (const auto& n : notices) {
            const std::string what = std::string(n.name) + "_" + l.suffix;
            Scene* scene = runPlainScreen();
            const std::string text = n.text();
            ASSERT_FALSE(text.empty()) << what;
            DialogLayer* dialog = nullptr;
            const Label* content = nullptr;
            const Node* owner = nullptr;
            Rect room;  // where the text must stay
            if (n.box == Box::Message) {
                MessageDlg* box = MessageDlg::create(lookupWord("TIP_TIP"), text);
                ASSERT_NE(box, nullptr);
                const Size size = box->getContentSize();
                box->setPosition(Vec2((kViewWidth - size.width) / 2, (kViewHeight - size.height) / 2));
                scene->addChild(box);
                dialog = box;
                auto* field = box->getLayoutRoot()->getChildByName<ui::Text*>("TextContent");
                ASSERT_NE(field, nullptr);
                content = field->getVirtualRenderer();
                owner = field;
                // Between the title strip and the buttons' strip, inside the frame.
                const Rect title = worldRect(box->getLayoutRoot()->getChildByName("PanelTitle"));
                const Rect ok = worldRect(box->getLayoutRoot()->getChildByName("PanelOK"));
                const Rect frame = worldRect(box->getLayoutRoot()->getChildByName("PanelBg"));
                room = Rect(frame.getMinX(), ok.getMaxY(), frame.size.width, title.getMinY() - ok.getMaxY());
            } else {
                DialogLayer* box = makeBoxDialog(lookupWord("TIP_WARNING"), text);
                ASSERT_NE(box, nullptr);
                addBoxButton(box, lookupWord("TIP_OK"), DialogAnswer::Ok);
                addBoxButton(box, lookupWord("TIP_CANCEL"), DialogAnswer::Cancel);
                scene->addChild(box);
                dialog = box;
                content = box->getContentLabel();
                ASSERT_NE(content, nullptr);
                owner = box;
                testkit::stepFrames(1, 0.0f);  // laid out on enter
                const Rect frame = worldRect(box->getBackground());
                float buttonsTop = frame.getMinY();
                for (Node* item : box->getMenu()->getChildren()) buttonsTop = std::max(buttonsTop, worldRect(item).getMaxY());
                const float titleBottom = worldRect(box->getTitleLabel()).getMinY();
                room = Rect(frame.getMinX(), buttonsTop, frame.size.width, titleBottom - buttonsTop);
            }
            const Image frame = renderFrame();
            saveFrame(frame, "notice_" + what);
            EXPECT_EQ(testkit::brokenLineRule(content->getLayout()), "") << what << ": " << text;
            const Rect drawn = textRect(content, owner);
            EXPECT_GE(drawn.getMinX(), room.getMinX()) << what;
            EXPECT_LE(drawn.getMaxX(), room.getMaxX()) << what;
            EXPECT_GE(drawn.getMinY(), room.getMinY()) << what << ": the text runs into the buttons";
            EXPECT_LE(drawn.getMaxY(), room.getMaxY()) << what << ": the text runs into the title";
            dialog->removeFromParent();
        }
    }
}

}  // namespace
}  // namespace qv
