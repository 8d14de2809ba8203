// Titles of the screen's buttons and captions of its value fields, in the current language.
// Without them the bars show rows of identical boxes that a user cannot tell apart.
#include "design/main_scene.h"
#include "platform/scene_graph.h"
#include "platform/ui/button.h"
#include "platform/ui/layout.h"
#include "platform/ui/text.h"
#include "shell/account_state.h"
#include "shell/word_table.h"

namespace qv {

namespace {

// Button name -> title word. Names are unique in the layout except the three direction
// toggles, which share one word.
const std::pair<const char*, const char*> kButtonTitles[] = {
    {"BtnUndo", "BTN_UNDO"},         {"BtnRedo", "BTN_REDO"},           {"BtnTransRot", "BTN_ROTATE"},
    {"BtnTransMove", "BTN_MOVE"},    {"BtnTransScale", "BTN_SCALE"},    {"BtnDel", "BTN_DELETE"},
    {"BtnDragCtrl", "BTN_CURVE"},    {"BtnView", "BTN_VIEW"},           {"ButtonFront", "BTN_FRONT"},
    {"ButtonBack", "BTN_BACK"},      {"ButtonLeft", "BTN_LEFT"},        {"ButtonRight", "BTN_RIGHT"},
    {"ButtonBottom", "BTN_BOTTOM"},  {"ButtonUp", "BTN_TOP"},           {"ButtonAsixView", "BTN_3D"},
    {"ButtonOri", "BTN_RESET"},      {"BtnMore", "BTN_MORE"},           {"Button_Login", "BTN_LOGIN"},
    {"BtnUpStep", "BTN_STEP"},       {"BtnUpFill", "BTN_BOARD"},        {"BtnUpFiled", "BTN_FILLET"},
    {"BtnDownFill", "BTN_BOARD"},    {"BtnDownWiden", "BTN_WIDEN"},     {"BtnDownStep", "BTN_STEP"},
    {"BtnLean", "BTN_LEAN"},         {"BtnUpBump", "BTN_UPBUMP"},       {"BtnSideBumpArc", "BTN_SIDEARC"},
    {"BtnSideBumpTri", "BTN_SIDETRI"}, {"BtnSlope", "BTN_SLOPE"},       {"BtnSteepleArc", "BTN_STEEPLEARC"},
    {"BtnSteepleTri", "BTN_STEEPLETRI"}, {"ButtonLayerColor", "BTN_LAYERCOLOR"}, {"BtnExport", "BTN_EXPORTSTL"},
    {"BtnLeanDir", "BTN_DIR"},       {"BtnSlopeDir", "BTN_DIR"},        {"BtnDownWidenDir", "BTN_DIR"},
    {"BtnOuterUp", "BTN_OUTERUP"},
};

const char* titleWordOf(const std::string& name) {
    for (const auto& [button, word] : kButtonTitles)
        if (name == button) return word;
    return nullptr;
}

void labelTree(Node* node) {
    if (!node) return;
    const std::string& name = node->getName();
    if (auto* button = dynamic_cast<ui::Button*>(node)) {
        if (const char* word = titleWordOf(name)) button->setTitleText(lookupWord(word));
    } else if (auto* text = dynamic_cast<ui::Text*>(node)) {
        // Captions are named after their word: "Cap_" + key.
        if (name.rfind("Cap_", 0) == 0) text->setString(lookupWord(name.substr(4).c_str()));
    }
    for (Node* child : node->getChildren()) labelTree(child);
}

}  // namespace

void MainScene::labelControls() {
    labelTree(_layoutRoot);
    // The login button says what a press does now: logged in on either screen, it logs out.
    if (_loginButton && accountState().loggedIn) _loginButton->setTitleText(lookupWord("BTN_LOGOUT"));
    // The bar's colour is set, but the layout gives the bar no fill: its buttons stand on
    // the 3D view like the other screen buttons, with no coloured strip behind them.
    if (_menuBar) _menuBar->setBackGroundColor(Color3B::BLUE);
}

}  // namespace qv
