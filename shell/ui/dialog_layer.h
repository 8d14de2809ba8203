#pragma once
// The base of every dialog: a modal layer and the button protocol.
//
// While the dialog is visible its touch listener claims every touch, wherever it lands,
// and swallows it, so nothing below the dialog hears it; its own widgets and menu sit
// above that listener and still work. Once hidden it claims nothing.
//
// A button press goes to onDialogButton: the input method is detached first (a value
// still being typed passes its field's leave handler before anyone reads it), then the
// owner's callback runs with the pressed button's answer (DialogAnswer) when both the
// target and the callback are set, then the dialog removes itself.
//
// Built in code (create with a background image and/or a size), the dialog lays itself
// out on entering: background at the window centre, buttons in one row, title on top,
// message below the centre. Dialogs built from a layout file (MessageDlg, AboutLayer and
// the later ones) keep their layout and only use the touch handling and the protocol.
//
// While on screen a dialog also holds the keyboard (platform/scene/keyboard.h): keys typed
// then never reach the screen's own key actions.
//
// While visible, a dialog draws a dark veil over the whole visible area under itself, so
// that the screen behind reads as out of reach while the dialog holds the input. When the
// window changes width the dialog moves by half the change, staying where it was placed
// relative to the middle of the screen.

#include <functional>
#include <string>

#include "platform/math/color.h"
#include "platform/renderer/renderer.h"
#include "platform/scene/layer.h"

namespace qv {

class Label;
class Menu;
namespace ui {
class ImageView;
}

// What a dialog's button answers. Each answer is its own button tag (dialogTag), so two
// buttons that mean different things never share a tag, whichever dialog they sit in.
enum class DialogAnswer : int {
    None = 0,  // not one of the answers below (a node without a dialog button's tag)
    Ok = 1001,
    Cancel,
    Close,
    WebSite,
    SocialPage,
    Send,
    Export,
    Preview,
    Save,      // save first, then go on
    DontSave,  // go on without saving
};

// The tag a button with this answer carries.
constexpr int dialogTag(DialogAnswer answer) { return static_cast<int>(answer); }
// The answer of a pressed button, by its tag; None for anything else (or null).
DialogAnswer dialogAnswerOf(const Ref* button);

class DialogLayer : public Layer {
public:
    using Callback = std::function<void(DialogAnswer answer)>;

    // Null when the dialog cannot be made.
    static DialogLayer* create(const std::string& background, const Size& size);
    virtual bool initWithBackground(const std::string& background, const Size& size);
    ~DialogLayer() override;

    // The owner's target and callback, written by the owner after creating the dialog;
    // the target is not owned and must outlive the dialog.
    Ref* callbackTarget = nullptr;
    Callback callback;
    template <class T>
    void setCallback(T* target, void (T::*method)(DialogAnswer)) {
        callbackTarget = target;
        callback = [target, method](DialogAnswer answer) { (target->*method)(answer); };
    }

    virtual void attachModalTouch();
    virtual void onDialogButton(Ref* sender);

    virtual Menu* getMenu() const { return _menu; }
    virtual void setMenu(Menu* menu);
    virtual ui::ImageView* getBackground() const { return _background; }
    virtual void setBackground(ui::ImageView* background);
    virtual Label* getTitleLabel() const { return _titleLabel; }
    virtual void setTitleLabel(Label* label);
    virtual Label* getContentLabel() const { return _contentLabel; }
    virtual void setContentLabel(Label* label);

    void setTitleText(int fontSize, const Color3B& color, const std::string& text);
    // Wraps at 20 x the font size, also between characters without blanks (CJK).
    void setMessageText(int fontSize, int offsetX, int offsetY, const Color3B& color, const std::string& text);
    // Always true.
    bool addMenuButton(const std::string& normal, const std::string& selected, const std::string& title,
                       DialogAnswer answer);
    int getContentOffsetX() const { return _contentOffsetX; }
    int getContentOffsetY() const { return _contentOffsetY; }

    void onEnter() override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void draw(Renderer& renderer, const Mat4& transform, std::uint32_t flags) override;

    // Opacity (0..1) of the veil drawn over the screen behind the visible dialog.
    static constexpr float kVeilOpacity = 0.35f;

protected:
    DialogLayer();
    // The visible width changed by dx design points; the base moves the dialog by dx / 2.
    virtual void onVisibleWidthChanged(float dx);
    // Escape pressed while the dialog is the topmost on screen and no field holds the
    // keyboard: presses its Cancel button, else its Close button, else (a notice) its only
    // OK; a dialog with other buttons and none of those ignores it.
    virtual void onEscape();
    // Presses the button as the person's press would (nothing for null).
    void pressButton(Node* button);
    // Runs the owner's callback (when both are set), input method detached first.
    void notifyOwner(Ref* sender);

    int _contentOffsetX = 0, _contentOffsetY = 0;
    Menu* _menu = nullptr;                 // retained
    ui::ImageView* _background = nullptr;  // retained; null without an image
    Label* _titleLabel = nullptr;          // retained
    Label* _contentLabel = nullptr;        // retained
    CustomCommand _veilCommand;
    float _placedForWidth = 0.0f;  // the visible width the dialog was placed for
};

}  // namespace qv
