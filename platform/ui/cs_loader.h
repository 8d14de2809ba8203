#pragma once
// CSLoader: builds a node tree from one of our layout files.
//
// Layout files (shared contract between the two UI-kit engineers): `CSLoader::createNode("name.csb")`
// loads `resources/layouts/name.json` (the ".csb"/".csd" stem maps to the JSON file). A layout file is
// one JSON object, the root node. A node object has:
// - "type": one of "Node", "Layout", "Panel" (= Layout), "Button", "Text", "TextField", "CheckBox",
//   "RadioButton", "RadioButtonGroup", "Slider", "LoadingBar", "ImageView", "Sprite", "ScrollView",
//   "ListView" ("PageView" is not supported: nothing uses it);
// - "name": string (exactly as the program spells it, misspellings included); "tag": integer (default -1
//   when absent; never 0 by default);
// - "position": [x, y] in the parent's space, origin bottom-left (the framework's node convention;
//   view/touch locations are top-left); "anchor": [ax, ay] (default [0,0] for Node/Layout/Panel,
//   [0.5,0.5] for every other type); "size": [w, h]; "scale": [sx, sy]; "rotation": degrees; "visible":
//   bool (default true); "opacity": 0-255; "color": [r, g, b]; "zOrder": int;
// - "touchEnabled": bool (default false for Node/Layout/Text/ImageView (and Sprite, LoadingBar,
//   RadioButtonGroup), true for Button/TextField/CheckBox/RadioButton/Slider/ScrollView/ListView);
//   "enabled": bool; "swallowTouches": bool;
// - text widgets (Text, Button title, TextField): "text", "font" (resource path such as
//   "fonts/arial.ttf"), "fontSize", "textColor": [r,g,b], "hAlign": "left"|"center"|"right", "vAlign":
//   "top"|"center"|"bottom", "areaSize": [w,h] (text box, wraps); TextField also "placeholder",
//   "maxLength", "password": bool, "numbersOnly": bool;
// - images: "image" (ImageView/Sprite), Button "normal"/"pressed"/"disabled", CheckBox
//   "box"/"boxSelected"/"cross", Slider "bar"/"progress"/"ball", LoadingBar "image" and "percent",
//   "scale9": bool with "capInsets": [x,y,w,h]; image paths are relative to resources/ (e.g.
//   "image/btn_ok.png");
// - Layout: "bgColor": [r,g,b], "bgOpacity", "bgImage", "clipping": bool; ScrollView/ListView:
//   "direction": "vertical"|"horizontal", "innerSize": [w,h], "itemMargin";
// - "children": [ ... ].
// Unknown keys are ignored with one log line; a missing file or malformed JSON returns null with a log
// line.
//
// Details of this implementation:
// - "size" on a Button, ImageView, TextField, CheckBox, Slider or LoadingBar fixes the widget's size
//   (the images stretch over it); without it the widget takes its image's size. A Text with a "size"
//   (and no "areaSize") keeps its text in that box by its alignments.
// - Also read: "selected" (CheckBox, RadioButton), "percent" and "maxPercent" (Slider), "placeholder"
//   colour "placeholderColor": [r,g,b] (TextField).
// - The RadioButton children of a RadioButtonGroup join the group; ListView children become items.
// - A missing image is logged and leaves the widget without that image (the layout still loads).

#include <string>

namespace qv {

class Node;

class CSLoader {
public:
    // "x.csb", "x.csd" or "x.json" (a folder part is kept: "ui/x.csb" -> layouts/ui/x.json);
    // null (with a log line) when the file is missing or not a layout.
    static Node* createNode(const std::string& filename);
    // A layout given as JSON text (tests, tools); null on malformed JSON.
    static Node* createNodeFromJson(const std::string& json, const std::string& sourceName = "<text>");
    // The resource name createNode reads for filename ("layouts/x.json").
    static std::string layoutFileFor(const std::string& filename);
};

}  // namespace qv
