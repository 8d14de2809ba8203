/*
 * Builds the program's save question and the save-as step on top of DialogLayer, FileDialogs and
 * the design editor. allowCloseOrAsk handles the window's close button. It finds the running
 * screen and shows the question through askToSaveFirst. On the answer it either runs saveDesignAs
 * and ends the director when the file is written, ends the director at once, or does nothing. The
 * open question is found by its name on the host, so a second question is never stacked on the
 * first.
 */
#include "design/save_question.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "document/design_editor.h"
#include "platform/scene_graph.h"
#include "platform/text/label.h"
#include "platform/ui/image_view.h"
#include "platform/ui/menu.h"
#include "platform/ui/sprite.h"
#include "shell/file_dialogs.h"
#include "shell/ui/dialog_layer.h"
#include "shell/view3d/base_scene.h"
#include "shell/word_table.h"

namespace qv {

namespace {

constexpr float kDialogWidth = 400.0f;
constexpr float kButtonWidth = 92.0f, kButtonHeight = 34.0f;
const Color3B kDialogTextColor(50, 50, 50);

// tail is compared as given against the lowered characters of text, so it must be written in lower
// case: "chair.QVP" ends with ".qvp", but nothing ends with ".QVP".
bool endsWithNoCase(const std::string& text, const std::string& tail) {
    if (text.size() < tail.size()) return false;
    return std::equal(tail.begin(), tail.end(), text.end() - static_cast<std::ptrdiff_t>(tail.size()),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// The screen that shows the running scene: the first child that is a screen, else none.
BaseScene* runningScreen(Node** hostOut) {
    Scene* scene = Director::getInstance()->getRunningScene();
    *hostOut = scene;
    // hostOut already holds the scene here, so a scene with no screen child leaves the scene as
    // host while null is returned.
    if (!scene) return nullptr;
    // The scene itself may be a screen; its children are searched only when it is not.
    if (auto* screen = dynamic_cast<BaseScene*>(static_cast<Node*>(scene))) return screen;
    for (Node* child : scene->getChildren()) {
        if (auto* screen = dynamic_cast<BaseScene*>(child)) {
            *hostOut = screen;
            return screen;
        }
    }
    return nullptr;
}

}  // namespace

DialogLayer* makeBoxDialog(const std::string& title, const std::string& text, float height) {
    DialogLayer* dialog = DialogLayer::create("image/tishikuang.png", Size(kDialogWidth, height));
    if (!dialog) return nullptr;
    // Nine-slice stretching keeps the art's corners at their size while the box grows to the
    // requested height.
    if (ui::ImageView* background = dialog->getBackground()) {
        background->setScale9Enabled(true);
        background->setContentSize(Size(kDialogWidth, height));
    }
    dialog->setTitleText(20, kDialogTextColor, title);
    dialog->setMessageText(16, 20, 100, kDialogTextColor, text);
    return dialog;
}

void addBoxButton(DialogLayer* dialog, const std::string& title, DialogAnswer answer) {
    dialog->addMenuButton("image/btn1.png", "image/btn1_p.png", title, answer);
    // The button is found again by the tag that dialogTag derives from the answer; if it is not
    // found, the button keeps its default size.
    auto* item = dynamic_cast<MenuItemImage*>(dialog->getMenu()->getChildByTag(dialogTag(answer)));
    if (!item) return;
    // Each image is anchored at its corner and scaled to exactly kButtonWidth by kButtonHeight, so
    // art 184 wide is scaled by 0.5; images with no size are skipped, so nothing is divided by
    // zero.
    for (Sprite* art : {item->getNormalImage(), item->getSelectedImage()}) {
        if (!art || art->getContentSize().width <= 0.0f || art->getContentSize().height <= 0.0f) continue;
        art->setAnchorPoint(Vec2());
        art->setPosition(Vec2());
        art->setScaleX(kButtonWidth / art->getContentSize().width);
        art->setScaleY(kButtonHeight / art->getContentSize().height);
    }
    item->setContentSize(Size(kButtonWidth, kButtonHeight));
    // The label is recentred because the item's size changed after the label was placed.
    for (Node* child : item->getChildren()) {
        if (dynamic_cast<Label*>(child)) child->setPosition(Vec2(kButtonWidth / 2.0f, kButtonHeight / 2.0f));
    }
}

void askToSaveFirst(Node* host, std::function<void(SaveAnswer)> then) {
    // The name set below marks an open question, so a second call while it waits shows nothing and
    // its handler is never called.
    if (!host || host->getChildByName(kSaveQuestionName)) return;
    DialogLayer* dialog = makeBoxDialog(lookupWord("TIP_SAVE"), lookupWord("FILE_SAVE"));
    if (!dialog) return;
    addBoxButton(dialog, lookupWord("TIP_OK"), DialogAnswer::Save);
    addBoxButton(dialog, lookupWord("FILE_NOSAVE"), DialogAnswer::DontSave);
    addBoxButton(dialog, lookupWord("TIP_CANCEL"), DialogAnswer::Cancel);
    dialog->callbackTarget = host;
    // Any other answer, Cancel included, becomes KeepEditing.
    dialog->callback = [then = std::move(then)](DialogAnswer answer) {
        if (answer == DialogAnswer::Save) then(SaveAnswer::SaveFirst);
        else if (answer == DialogAnswer::DontSave) then(SaveAnswer::Discard);
        else then(SaveAnswer::KeepEditing);
    };
    dialog->setName(kSaveQuestionName);
    dialog->setPosition(Vec2());
    // Z order 100 puts the question above the host's other children.
    host->addChild(dialog, 100);
}

bool saveDesignAs(DesignEditor& editor, BaseScene* host) {
    static const std::vector<FileFilter> filters = {{"QVP File(*.qvp)", {"*.qvp"}}};
    const std::string& name = editor.session().designName;
    const std::size_t slash = name.find_last_of('/');
    // Only the last path part is suggested: a design named "work/chair" suggests "chair.qvp".
    const std::string suggested = (slash == std::string::npos ? name : name.substr(slash + 1)) + ".qvp";
    const FileDialogResult result = FileDialogs::instance().saveFile(lookupWord("FILEDLG_SAVE"), filters, suggested);
    if (result.status == FileDialogResult::Status::Failed && host) {
        // A dialog that could not be shown (no dialog program) is told; a cancelled one is not.
        host->showMessage(lookupWord("TIP_WARNING"), result.error.empty() ? lookupWord("FILEDLG_NOTOOL") : result.error);
    }
    // Cancelled and failed dialogs both return false with nothing written.
    if (!result.chosen()) return false;
    std::string path = result.path;
    // A chosen "chair" becomes "chair.qvp"; "chair.QVP" is kept as it is.
    if (!endsWithNoCase(path, ".qvp")) path += ".qvp";
    if (!editor.save(path)) {
        if (host) host->showMessage(lookupWord("TIP_WARNING"), lookupWord("TIP_SAVEFAIL"));
        return false;
    }
    return true;
}

bool allowCloseOrAsk(DesignEditor& editor) {
    if (!editor.hasUnsavedWork()) return true;
    Node* host = nullptr;
    // screen can be null while host is set, and then saveDesignAs saves without showing messages.
    BaseScene* screen = runningScreen(&host);
    // With no screen to ask on there is no one to answer: the window closes.
    if (!host) return true;
    // Pressed again while the question is open: it still waits for its answer.
    askToSaveFirst(host, [&editor, screen](SaveAnswer answer) {
        // The handler holds editor by reference, so the editor must outlive the open question. The
        // program ends only after a save that wrote the file; a cancelled or failed save leaves it
        // running with the design.
        if (answer == SaveAnswer::SaveFirst) {
            if (saveDesignAs(editor, screen)) Director::getInstance()->end();
        } else if (answer == SaveAnswer::Discard) {
            Director::getInstance()->end();
        }
    });
    // false keeps the window open for now; the close happens later in the answer's handler, or
    // never on KeepEditing.
    return false;
}

}  // namespace qv
