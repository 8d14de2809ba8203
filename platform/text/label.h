#pragma once
// A text node drawn with FreeType. Its content size is the laid-out text's size (or the
// dimensions, when set), known without GL; the text is rendered into a texture at the
// first draw after a change.
//
// Fonts: a TTF file through the resource search path, or an installed family through
// fontconfig; characters the font lacks (CJK in a Latin font) come from a fallback face.

#include <memory>
#include <string>

#include "platform/math/color.h"
#include "platform/math/rect.h"
#include "platform/renderer/blend_func.h"
#include "platform/renderer/renderer.h"
#include "platform/scene/node.h"
#include "platform/text/font.h"

namespace qv {

class Texture2D;

enum class TextVAlignment { TOP, CENTER, BOTTOM };

class Label : public Node {
public:
    // Null when the font file cannot be found or read.
    static Label* createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                                const Size& dimensions = Size::ZERO,
                                TextHAlignment hAlignment = TextHAlignment::LEFT,
                                TextVAlignment vAlignment = TextVAlignment::TOP);
    // An installed font family (fontconfig's best match; any sans font when unknown).
    static Label* createWithSystemFont(const std::string& text, const std::string& fontName, float fontSize,
                                       const Size& dimensions = Size::ZERO,
                                       TextHAlignment hAlignment = TextHAlignment::LEFT,
                                       TextVAlignment vAlignment = TextVAlignment::TOP);
    ~Label() override;

    bool initWithFace(const std::shared_ptr<FontFace>& face, const std::string& text, float fontSize,
                      const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment);

    void setString(const std::string& text);
    const std::string& getString() const { return _text; }
    void setTextColor(const Color4B& color);
    const Color4B& getTextColor() const { return _textColor; }
    void setFontSize(float size);
    float getFontSize() const { return _fontSize; }
    // Zero width: no wrapping; zero height: as tall as the text.
    void setDimensions(float width, float height);
    const Size& getDimensions() const { return _dimensions; }
    void setAlignment(TextHAlignment h, TextVAlignment v);
    TextHAlignment getHorizontalAlignment() const { return _hAlignment; }
    TextVAlignment getVerticalAlignment() const { return _vAlignment; }
    int getStringNumLines() const { return _layout.lineCount; }
    const TextLayout& getLayout() const { return _layout; }
    const std::shared_ptr<FontFace>& getFontFace() const { return _face; }
    void setBlendFunc(const BlendFunc& blend) { _blend = blend; }

    void draw(Renderer& renderer, const Mat4& transform, std::uint32_t flags) override;

protected:
    Label() = default;
    // A label set up on face; null when face is null or the set-up fails.
    static Label* createWithFace(const std::shared_ptr<FontFace>& face, const std::string& text, float fontSize,
                                 const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment);
    void relayout();
    void onDraw(const Mat4& transform);

    std::shared_ptr<FontFace> _face;
    std::string _text;
    float _fontSize = 12.0f;
    Size _dimensions;
    TextHAlignment _hAlignment = TextHAlignment::LEFT;
    TextVAlignment _vAlignment = TextVAlignment::TOP;
    Color4B _textColor = Color4B::WHITE;
    BlendFunc _blend = BlendFunc::ALPHA_PREMULTIPLIED;
    TextLayout _layout;
    Texture2D* _texture = nullptr;  // retained; remade after a change
    bool _textureDirty = true;
    CustomCommand _command;
};

}  // namespace qv
