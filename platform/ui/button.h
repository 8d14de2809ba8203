#pragma once
// ui::Button: a touch-enabled widget drawn with a normal, a pressed and a disabled image
// and an optional title. Its size is the normal image's size until a size of its own is
// given (ignoreContentAdaptWithSize(false)); the images stretch (or nine-slice) over it.
// While pressed it shows the pressed image (the normal one when it has none); while not
// bright (disabled) the disabled image (again the normal one when missing).

#include <string>

#include "platform/text/label.h"
#include "platform/ui/widget.h"

namespace qv::ui {

class Scale9Sprite;

class Button : public Widget {
public:
    static Button* create();
    static Button* create(const std::string& normal, const std::string& selected = "",
                          const std::string& disabled = "", TextureResType type = TextureResType::LOCAL);
    bool init() override;

    void loadTextures(const std::string& normal, const std::string& selected, const std::string& disabled = "",
                      TextureResType type = TextureResType::LOCAL);
    void loadTextureNormal(const std::string& file, TextureResType type = TextureResType::LOCAL);
    void loadTexturePressed(const std::string& file, TextureResType type = TextureResType::LOCAL);
    void loadTextureDisabled(const std::string& file, TextureResType type = TextureResType::LOCAL);
    const std::string& getNormalFile() const { return _normalFile; }
    const std::string& getPressedFile() const { return _pressedFile; }
    const std::string& getDisabledFile() const { return _disabledFile; }

    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return _scale9; }
    void setCapInsets(const Rect& insets);

    void setTitleText(const std::string& text);
    std::string getTitleText() const { return _titleText; }
    void setTitleColor(const Color3B& color);
    Color3B getTitleColor() const { return _titleColor; }
    void setTitleFontSize(float size);
    float getTitleFontSize() const { return _titleFontSize; }
    void setTitleFontName(const std::string& name);
    const std::string& getTitleFontName() const { return _titleFontName; }
    void setTitleAlignment(TextHAlignment h, TextVAlignment v = TextVAlignment::CENTER);
    // The title's label; null until a title is set.
    Label* getTitleRenderer() const { return _title; }
    Label* getTitleLabel() const { return _title; }
    void setPressedActionEnabled(bool enabled) { _pressedAction = enabled; }
    void setZoomScale(float scale) { _zoomScale = scale; }

    // Which image is shown now: 0 normal, 1 pressed, 2 disabled.
    int getShownImage() const { return _shown; }
    Size getVirtualRendererSize() const override;

protected:
    Button() = default;
    void onSizeChanged() override;
    void onPressStateChangedToNormal() override;
    void onPressStateChangedToPressed() override;
    void onPressStateChangedToDisabled() override;
    void show(int which);
    void ensureTitle();
    void placeTitle();
    Widget* createCloneInstance() override { return Button::create(); }
    void copySpecialProperties(Widget* model) override;

    Scale9Sprite* _normal = nullptr;  // renderers
    Scale9Sprite* _pressed = nullptr;
    Scale9Sprite* _disabled = nullptr;
    std::string _normalFile, _pressedFile, _disabledFile;
    bool _scale9 = false;
    Rect _capInsets;
    Label* _title = nullptr;  // a renderer, made with the first title
    std::string _titleText;
    Color3B _titleColor = Color3B::WHITE;
    float _titleFontSize = 14.0f;
    std::string _titleFontName;
    TextHAlignment _titleH = TextHAlignment::CENTER;
    TextVAlignment _titleV = TextVAlignment::CENTER;
    bool _pressedAction = false;
    float _zoomScale = 0.1f;
    int _shown = 0;
};

}  // namespace qv::ui
