/*
 * Turns a JSON layout file into a node tree. createNode maps a layout name to layouts/<stem>.json,
 * and createNodeFromJson parses it with rapidjson and gives the root object to a new Reader.
 * Reader::build works recursively: make builds the node for its "type" and records the keys that
 * type reads, build applies the keys common to every type, logs keys nothing read, and then builds
 * the "children" array. A RadioButton child of a RadioButtonGroup is also added to that group. A
 * node that is malformed, too deep or of an unknown type is logged and left out, and its siblings
 * are still built.
 */
#include "platform/ui/cs_loader.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <set>

#include "platform/file_utils.h"
#include "platform/log.h"
#include "platform/ui/button.h"
#include "platform/ui/check_box.h"
#include "platform/ui/image_view.h"
#include "platform/ui/layout.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/slider.h"
#include "platform/ui/sprite.h"
#include "platform/ui/text.h"
#include "platform/ui/text_field.h"

namespace qv {

namespace {

using Value = rapidjson::Value;

// One Reader is used per file; source names that file in log lines.
struct Reader {
    std::string source;
    std::set<std::string> reported;  // unknown keys already logged for this file

    // The keys build itself handles for every type; make adds the keys each type uses on top of
    // these.
    static const std::set<std::string>& commonKeys() {
        static const std::set<std::string> keys = {"type", "name", "tag", "position", "anchor", "size", "scale",
                                                   "rotation", "visible", "opacity", "color", "zOrder",
                                                   "touchEnabled", "enabled", "swallowTouches", "children"};
        return keys;
    }

    // Like each getter below, this returns false and leaves *out untouched when the key is missing
    // or has the wrong JSON type, so callers keep their defaults (for example the Button's font
    // size of 16).
    bool num(const Value& o, const char* key, float* out) const {
        auto it = o.FindMember(key);
        if (it == o.MemberEnd() || !it->value.IsNumber()) return false;
        *out = it->value.GetFloat();
        return true;
    }
    bool integer(const Value& o, const char* key, int* out) const {
        auto it = o.FindMember(key);
        if (it == o.MemberEnd() || !it->value.IsNumber()) return false;
        *out = it->value.IsInt() ? it->value.GetInt() : static_cast<int>(it->value.GetDouble());
        return true;
    }
    bool boolean(const Value& o, const char* key, bool* out) const {
        auto it = o.FindMember(key);
        if (it == o.MemberEnd() || !it->value.IsBool()) return false;
        *out = it->value.GetBool();
        return true;
    }
    bool str(const Value& o, const char* key, std::string* out) const {
        auto it = o.FindMember(key);
        if (it == o.MemberEnd() || !it->value.IsString()) return false;
        *out = std::string(it->value.GetString(), it->value.GetStringLength());
        return true;
    }
    // An array of n numbers.
    bool numbers(const Value& o, const char* key, float* out, unsigned n) const {
        auto it = o.FindMember(key);
        // The array must have exactly n items. out may be partly written before a non-number item
        // fails, which is why the callers below read into local arrays first.
        if (it == o.MemberEnd() || !it->value.IsArray() || it->value.Size() != n) return false;
        for (unsigned i = 0; i < n; ++i) {
            if (!it->value[i].IsNumber()) return false;
            out[i] = it->value[i].GetFloat();
        }
        return true;
    }
    bool vec2(const Value& o, const char* key, Vec2* out) const {
        float v[2];
        if (!numbers(o, key, v, 2)) return false;
        *out = Vec2(v[0], v[1]);
        return true;
    }
    bool size(const Value& o, const char* key, Size* out) const {
        float v[2];
        if (!numbers(o, key, v, 2)) return false;
        *out = Size(v[0], v[1]);
        return true;
    }
    bool color(const Value& o, const char* key, Color3B* out) const {
        float v[3];
        if (!numbers(o, key, v, 3)) return false;
        // Values are clamped to 0..255 and then cut: 127.9 gives 127, and -5 gives 0.
        auto c = [](float x) { return static_cast<std::uint8_t>(x < 0.0f ? 0 : (x > 255.0f ? 255 : x)); };
        *out = Color3B(c(v[0]), c(v[1]), c(v[2]));
        return true;
    }
    bool rect(const Value& o, const char* key, Rect* out) const {
        float v[4];
        if (!numbers(o, key, v, 4)) return false;
        *out = Rect(v[0], v[1], v[2], v[3]);
        return true;
    }

    void reportUnknown(const Value& o, const std::set<std::string>& known, const std::string& type) {
        for (auto it = o.MemberBegin(); it != o.MemberEnd(); ++it) {
            const std::string key(it->name.GetString(), it->name.GetStringLength());
            if (commonKeys().count(key) || known.count(key)) continue;
            // Logged once per type.key pair for each file: two Buttons that both have "foo" give
            // one line.
            if (!reported.insert(type + "." + key).second) continue;
            qvLog("CSLoader: %s: key \"%s\" of a %s is not used", source.c_str(), key.c_str(), type.c_str());
        }
    }

    // The comparison is exact and case-sensitive; any other string, "left" included, gives LEFT.
    static TextHAlignment hAlign(const std::string& s) {
        if (s == "center") return TextHAlignment::CENTER;
        if (s == "right") return TextHAlignment::RIGHT;
        return TextHAlignment::LEFT;
    }
    static TextVAlignment vAlign(const std::string& s) {
        // Any unrecognised string, "top" included, gives TOP.
        if (s == "center") return TextVAlignment::CENTER;
        if (s == "bottom") return TextVAlignment::BOTTOM;
        return TextVAlignment::TOP;
    }

    Node* build(const Value& o, int depth);
    Node* make(const std::string& type, const Value& o, std::set<std::string>* known);
    void applyLayout(ui::Layout* layout, const Value& o, std::set<std::string>* known);
};

void Reader::applyLayout(ui::Layout* layout, const Value& o, std::set<std::string>* known) {
    // These count as known even when absent or of the wrong JSON type, so they are never reported
    // as unused.
    known->insert({"bgColor", "bgOpacity", "bgImage", "clipping", "scale9", "capInsets"});
    Color3B c;
    // Only a valid bgColor switches the background to SOLID; without it the colour type is not
    // set.
    if (color(o, "bgColor", &c)) {
        layout->setBackGroundColorType(ui::Layout::BackGroundColorType::SOLID);
        layout->setBackGroundColor(c);
    }
    int opacity = 255;
    // Clamped before the cast, so 300 gives 255 and -1 gives 0 instead of wrapping round.
    if (integer(o, "bgOpacity", &opacity)) layout->setBackGroundColorOpacity(static_cast<std::uint8_t>(std::clamp(opacity, 0, 255)));
    bool flag = false;
    if (boolean(o, "scale9", &flag)) layout->setBackGroundImageScale9Enabled(flag);
    Rect insets;
    if (rect(o, "capInsets", &insets)) layout->setBackGroundImageCapInsets(insets);
    std::string image;
    if (str(o, "bgImage", &image)) layout->setBackGroundImage(image);
    // flag is shared with scale9, but boolean only writes it when clipping is present and a bool.
    if (boolean(o, "clipping", &flag)) layout->setClippingEnabled(flag);
}

Node* Reader::make(const std::string& type, const Value& o, std::set<std::string>* known) {
    using namespace ui;
    // hasSize is true even when "size" is malformed; sz then keeps its default-constructed value
    // and is still applied below.
    const bool hasSize = o.HasMember("size");
    Size sz;
    size(o, "size", &sz);
    std::string s;
    float f = 0.0f;
    bool b = false;
    Color3B c;
    Rect r;

    // The text keys are marked known for Button, Text and TextField alike, even where a type reads
    // only some of them.
    auto textKeys = [&]() { known->insert({"text", "font", "fontSize", "textColor", "hAlign", "vAlign", "areaSize"}); };

    if (type == "Node") return Node::create();
    if (type == "Layout" || type == "Panel") {
        Layout* layout = Layout::create();
        if (hasSize) layout->setContentSize(sz);
        applyLayout(layout, o, known);
        return layout;
    }
    if (type == "ScrollView" || type == "ListView") {
        // itemMargin counts as known for both types but is read only for a ListView.
        ScrollView* view = type == "ListView" ? ListView::create() : ScrollView::create();
        known->insert({"direction", "innerSize", "itemMargin"});
        if (hasSize) view->setContentSize(sz);
        applyLayout(view, o, known);
        if (str(o, "direction", &s))
            view->setDirection(s == "horizontal" ? ScrollView::Direction::HORIZONTAL : ScrollView::Direction::VERTICAL);
        Size inner;
        if (size(o, "innerSize", &inner)) view->setInnerContainerSize(inner);
        if (auto* list = dynamic_cast<ListView*>(view); list && num(o, "itemMargin", &f)) list->setItemsMargin(f);
        return view;
    }
    if (type == "Button") {
        known->insert({"normal", "pressed", "disabled", "scale9", "capInsets"});
        textKeys();
        Button* button = Button::create();
        bool scale9 = false;
        boolean(o, "scale9", &scale9);
        if (scale9) button->setScale9Enabled(true);
        if (rect(o, "capInsets", &r)) button->setCapInsets(r);
        std::string normal, pressed, disabled;
        str(o, "normal", &normal);
        str(o, "pressed", &pressed);
        str(o, "disabled", &disabled);
        // Called even when some or all of the names are empty.
        button->loadTextures(normal, pressed, disabled);
        if (str(o, "font", &s)) button->setTitleFontName(s);
        float fontSize = 16.0f;
        // Unlike Text and TextField, a Button's font size defaults to 16 and is always set.
        num(o, "fontSize", &fontSize);
        button->setTitleFontSize(fontSize);
        if (color(o, "textColor", &c)) button->setTitleColor(c);
        if (str(o, "text", &s)) {
            button->setTitleText(s);
        }
        // The title is centred both ways unless the keys say otherwise.
        std::string h = "center", v = "center";
        str(o, "hAlign", &h);
        str(o, "vAlign", &v);
        button->setTitleAlignment(hAlign(h), vAlign(v));
        if (hasSize) {
            // Adapting to content is turned off first, so the widget takes the given size rather
            // than one adapted to its content.
            button->ignoreContentAdaptWithSize(false);
            button->setContentSize(sz);
        }
        return button;
    }
    if (type == "Text") {
        textKeys();
        std::string text, font;
        float fontSize = 20.0f;
        str(o, "text", &text);
        str(o, "font", &font);
        num(o, "fontSize", &fontSize);
        Text* label = Text::create(text, font, fontSize);
        if (color(o, "textColor", &c)) label->setTextColor(Color4B(c));
        if (str(o, "hAlign", &s)) label->setTextHorizontalAlignment(hAlign(s));
        if (str(o, "vAlign", &s)) label->setTextVerticalAlignment(vAlign(s));
        Size area;
        // areaSize takes precedence; a Text with both keys ignores "size", and build does not
        // apply it either because the label is a widget.
        if (size(o, "areaSize", &area)) {
            label->setTextAreaSize(area);
        } else if (hasSize) {
            label->ignoreContentAdaptWithSize(false);
            label->setContentSize(sz);
        }
        return label;
    }
    if (type == "TextField") {
        textKeys();
        known->insert({"placeholder", "placeholderColor", "maxLength", "password", "numbersOnly"});
        std::string placeholder, font;
        float fontSize = 20.0f;
        str(o, "placeholder", &placeholder);
        str(o, "font", &font);
        num(o, "fontSize", &fontSize);
        TextField* field = TextField::create(placeholder, font, fontSize);
        if (color(o, "textColor", &c)) field->setTextColor(Color4B(c));
        if (color(o, "placeholderColor", &c)) field->setPlaceHolderColor(Color4B(c));
        if (str(o, "hAlign", &s)) field->setTextHorizontalAlignment(hAlign(s));
        if (str(o, "vAlign", &s)) field->setTextVerticalAlignment(vAlign(s));
        Size area;
        if (size(o, "areaSize", &area)) field->setTextAreaSize(area);
        int maxLength = 0;
        // A maxLength of zero or less leaves the limit off.
        if (integer(o, "maxLength", &maxLength) && maxLength > 0) {
            field->setMaxLengthEnabled(true);
            field->setMaxLength(maxLength);
        }
        if (boolean(o, "password", &b)) field->setPasswordEnabled(b);
        if (boolean(o, "numbersOnly", &b)) field->setNumberOnly(b);
        if (str(o, "text", &s)) field->setString(s);
        if (hasSize) {
            field->ignoreContentAdaptWithSize(false);
            field->setContentSize(sz);
        }
        return field;
    }
    if (type == "CheckBox" || type == "RadioButton") {
        known->insert({"box", "boxSelected", "cross", "selected"});
        std::string box, boxSelected, cross;
        str(o, "box", &box);
        str(o, "boxSelected", &boxSelected);
        str(o, "cross", &cross);
        AbstractCheckButton* button = nullptr;
        if (type == "CheckBox")
            button = CheckBox::create(box, boxSelected, cross);
        else
            button = RadioButton::create(box, boxSelected, cross);
        // setSelected raises no selection event, so loading a layout runs no handlers.
        if (boolean(o, "selected", &b)) button->setSelected(b);
        if (hasSize) {
            button->ignoreContentAdaptWithSize(false);
            button->setContentSize(sz);
        }
        return button;
    }
    if (type == "RadioButtonGroup") {
        // The buttons are attached in build, once the children have been made.
        RadioButtonGroup* group = RadioButtonGroup::create();
        if (hasSize) group->setContentSize(sz);
        return group;
    }
    if (type == "Slider") {
        known->insert({"bar", "progress", "ball", "scale9", "capInsets", "percent", "maxPercent"});
        Slider* slider = Slider::create();
        if (boolean(o, "scale9", &b)) slider->setScale9Enabled(b);
        if (rect(o, "capInsets", &r)) slider->setCapInsets(r);
        if (str(o, "bar", &s)) slider->loadBarTexture(s);
        if (str(o, "progress", &s)) slider->loadProgressBarTexture(s);
        if (str(o, "ball", &s)) slider->loadSlidBallTextures(s);
        int percent = 0;
        // Both percents go through integer, so fractional values are cut. If only maxPercent is
        // present, setPercent is not called.
        if (integer(o, "maxPercent", &percent)) slider->setMaxPercent(percent);
        if (integer(o, "percent", &percent)) slider->setPercent(percent);
        if (hasSize) {
            slider->ignoreContentAdaptWithSize(false);
            slider->setContentSize(sz);
        }
        return slider;
    }
    if (type == "LoadingBar") {
        known->insert({"image", "percent", "scale9", "capInsets"});
        LoadingBar* bar = LoadingBar::create();
        if (boolean(o, "scale9", &b)) bar->setScale9Enabled(b);
        if (rect(o, "capInsets", &r)) bar->setCapInsets(r);
        if (str(o, "image", &s)) bar->loadTexture(s);
        // Unlike the Slider, the bar's percent is read as a float.
        if (num(o, "percent", &f)) bar->setPercent(f);
        if (hasSize) {
            bar->ignoreContentAdaptWithSize(false);
            bar->setContentSize(sz);
        }
        return bar;
    }
    if (type == "ImageView") {
        known->insert({"image", "scale9", "capInsets"});
        ImageView* view = ImageView::create();
        if (boolean(o, "scale9", &b)) view->setScale9Enabled(b);
        if (rect(o, "capInsets", &r)) view->setCapInsets(r);
        if (str(o, "image", &s)) view->loadTexture(s);
        if (hasSize) {
            view->ignoreContentAdaptWithSize(false);
            view->setContentSize(sz);
        }
        return view;
    }
    if (type == "Sprite") {
        known->insert({"image"});
        str(o, "image", &s);
        Sprite* sprite = Sprite::create(s);
        // If the image cannot be loaded, Sprite::create gives null; build then logs it as an
        // unknown type and leaves it out.
        if (hasSize && sprite) sprite->setContentSize(sz);
        return sprite;
    }
    // Unknown types give null, and the caller logs them.
    return nullptr;
}

Node* Reader::build(const Value& o, int depth) {
    if (!o.IsObject()) {
        qvLog("CSLoader: %s: a node is not a JSON object", source.c_str());
        return nullptr;
    }
    // The root is depth 0, so at most 65 levels are built; a deeper subtree is dropped and logged,
    // and its parent keeps its other children.
    if (depth > 64) {
        qvLog("CSLoader: %s: nodes nested too deeply", source.c_str());
        return nullptr;
    }
    // A missing or non-string type builds a plain Node.
    std::string type = "Node";
    str(o, "type", &type);
    std::set<std::string> known;
    Node* node = make(type, o, &known);
    if (!node) {
        qvLog("CSLoader: %s: unknown node type \"%s\"", source.c_str(), type.c_str());
        return nullptr;
    }
    // Must come after make, which fills known for this type.
    reportUnknown(o, known, type);
    auto* widget = dynamic_cast<ui::Widget*>(node);
    std::string s;
    if (str(o, "name", &s)) node->setName(s);
    int i = Node::INVALID_TAG;
    // The tag is always set, so a node without one gets INVALID_TAG.
    node->setTag(integer(o, "tag", &i) ? i : Node::INVALID_TAG);
    Size sz;
    // Only plain nodes take their size here; widgets and sprites got theirs in make.
    if (!widget && size(o, "size", &sz) && !dynamic_cast<Sprite*>(node)) node->setContentSize(sz);
    const bool layoutLike = type == "Node" || type == "Layout" || type == "Panel";
    // Node, Layout and Panel are anchored at the bottom-left and every other type at the centre,
    // unless "anchor" says otherwise. The anchor is set before the position.
    Vec2 v = layoutLike ? Vec2::ZERO : Vec2(0.5f, 0.5f);
    vec2(o, "anchor", &v);
    node->setAnchorPoint(v);
    if (vec2(o, "position", &v)) node->setPosition(v);
    if (vec2(o, "scale", &v)) node->setScale(v.x, v.y);
    float f = 0.0f;
    if (num(o, "rotation", &f)) node->setRotation(f);
    bool b = true;
    if (boolean(o, "visible", &b)) node->setVisible(b);
    // Clamped like bgOpacity, so 300 gives 255.
    if (integer(o, "opacity", &i)) node->setOpacity(static_cast<std::uint8_t>(std::clamp(i, 0, 255)));
    Color3B c;
    if (color(o, "color", &c)) node->setColor(c);
    // addChild below passes the node's own local z-order back, so this value is kept when the node
    // is attached.
    if (integer(o, "zOrder", &i)) node->setLocalZOrder(i);
    if (widget) {
        if (boolean(o, "touchEnabled", &b)) widget->setTouchEnabled(b);
        if (boolean(o, "enabled", &b)) widget->setEnabled(b);
        if (boolean(o, "swallowTouches", &b)) widget->setSwallowTouches(b);
    }
    auto children = o.FindMember("children");
    if (children != o.MemberEnd()) {
        if (!children->value.IsArray()) {
            qvLog("CSLoader: %s: \"children\" is not an array", source.c_str());
        } else {
            // group is null unless this node is a RadioButtonGroup; other children of a group are
            // added as plain children.
            auto* group = dynamic_cast<ui::RadioButtonGroup*>(node);
            for (const Value& child : children->value.GetArray()) {
                Node* built = build(child, depth + 1);
                // A child that failed is skipped; the rest of the array is still built.
                if (!built) continue;
                node->addChild(built, built->getLocalZOrder());
                if (auto* radio = dynamic_cast<ui::RadioButton*>(built); radio && group) group->addRadioButton(radio);
            }
        }
    }
    return node;
}

}  // namespace

std::string CSLoader::layoutFileFor(const std::string& filename) {
    std::string stem = filename;
    // At most one extension is removed: "a.json.csb" becomes "a.json" and then
    // "layouts/a.json.json".
    for (const char* ext : {".csb", ".csd", ".json"}) {
        const std::string e(ext);
        // The name must be longer than the extension, so a name that is only ".json" keeps it.
        if (stem.size() > e.size() && stem.compare(stem.size() - e.size(), e.size(), e) == 0) {
            stem.resize(stem.size() - e.size());
            break;
        }
    }
    // A prefix test, so "layouts/menu.csb" and "menu" both give "layouts/menu.json" and the folder
    // is never doubled.
    if (stem.rfind("layouts/", 0) == 0) stem = stem.substr(8);
    return "layouts/" + stem + ".json";
}

Node* CSLoader::createNode(const std::string& filename) {
    const std::string file = layoutFileFor(filename);
    if (!FileUtils::getInstance()->isFileExist(file)) {
        // Both the given name and the path tried are logged.
        qvLog("CSLoader: layout \"%s\" not found (%s)", filename.c_str(), file.c_str());
        return nullptr;
    }
    return createNodeFromJson(FileUtils::getInstance()->getStringFromFile(file), file);
}

Node* CSLoader::createNodeFromJson(const std::string& json, const std::string& sourceName) {
    rapidjson::Document doc;
    // Parsed with an explicit length, so the text need not end at the first NUL.
    doc.Parse(json.c_str(), json.size());
    if (doc.HasParseError()) {
        qvLog("CSLoader: %s: malformed JSON at offset %zu: %s", sourceName.c_str(), doc.GetErrorOffset(),
              rapidjson::GetParseError_En(doc.GetParseError()));
        return nullptr;
    }
    // A fresh Reader per file, so each file logs its own unused keys.
    Reader reader;
    reader.source = sourceName;
    return reader.build(doc, 0);
}

}  // namespace qv
