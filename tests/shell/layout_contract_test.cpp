// Every layout the screens load, against every node they look up in it: the node path
// (each step a direct child), its widget type and, where the screens rely on it, its tag.
// Names are the ones the screens use, odd spellings included.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "platform/scene_graph.h"
#include "platform/ui/ui.h"
#include "testkit/scene_kit.h"

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One contract entry: the layout's base name, a slash-separated path of direct-child names from
// the root, and the type the node must have. The JSON checks resolve the name under
// resources/layouts/ with ".json"; the loader test passes it with ".csb".
struct Expected {
    const char* layout;
    const char* path;  // "A/B/C" by names from the root
    // Panels are spelled "Layout" here because typeOf reports "Panel" as "Layout". The value must
    // also be one of the names isOfType recognises, or the loader test fails for that entry.
    const char* type;
};

// clang-format off
const Expected kContract[] = {
    // Start screen.
    {"qidongye", "LoadingBar", "LoadingBar"}, {"qidongye", "loadingbg", "ImageView"}, {"qidongye", "TextCompany", "Text"},
    // Message box and About dialog.
    {"messageDlg", "TextTitle", "Text"}, {"messageDlg", "TextContent", "Text"}, {"messageDlg", "ButtonOK", "Button"},
    {"messageDlg", "ButtonCancel", "Button"},
    {"AboutLayer", "TextTitle", "Text"}, {"AboutLayer", "TextVersion", "Text"}, {"AboutLayer", "TextTel", "Text"},
    {"AboutLayer", "TextCopyRight", "Text"}, {"AboutLayer", "Text_1", "Text"}, {"AboutLayer", "ButtonClose", "Button"},
    {"AboutLayer", "ButtonGuanWang", "Button"}, {"AboutLayer", "ButtonWeibo", "Button"},
    // Outline export dialog.
    {"outlineExport", "CheckBox_Up1", "CheckBox"}, {"outlineExport", "CheckBox_Up2", "CheckBox"},
    {"outlineExport", "CheckBox_Down1", "CheckBox"}, {"outlineExport", "CheckBox_Down2", "CheckBox"},
    {"outlineExport", "Text_Outline", "Text"}, {"outlineExport", "Text_Up", "Text"}, {"outlineExport", "Text_up1", "Text"},
    {"outlineExport", "Text_up2", "Text"}, {"outlineExport", "Text_Down", "Text"}, {"outlineExport", "Text_down1", "Text"},
    {"outlineExport", "Text_down2", "Text"}, {"outlineExport", "Text_scale", "Text"}, {"outlineExport", "ButtonDir", "Button"},
    {"outlineExport", "TextField_Scale", "TextField"}, {"outlineExport", "ImageTextPlatBg", "ImageView"},
    {"outlineExport", "ButtonOK", "Button"}, {"outlineExport", "ButtonCancel", "Button"},
    // Design screen.
    {"mainlayer", "PanelMenu", "Layout"}, {"mainlayer", "PanelMenu/BtnUndo", "Button"}, {"mainlayer", "PanelMenu/BtnRedo", "Button"},
    {"mainlayer", "PanelMenu/BtnTransRot", "Button"}, {"mainlayer", "PanelMenu/BtnTransMove", "Button"},
    {"mainlayer", "PanelMenu/BtnTransScale", "Button"}, {"mainlayer", "PanelMenu/BtnDel", "Button"},
    {"mainlayer", "RightPannel/BtnView", "Button"}, {"mainlayer", "RightPannel/PanelView", "Layout"},
    {"mainlayer", "RightPannel/PanelView/ButtonFront", "Button"}, {"mainlayer", "RightPannel/PanelView/ButtonBack", "Button"},
    {"mainlayer", "RightPannel/PanelView/ButtonLeft", "Button"}, {"mainlayer", "RightPannel/PanelView/ButtonRight", "Button"},
    {"mainlayer", "RightPannel/PanelView/ButtonBottom", "Button"}, {"mainlayer", "RightPannel/PanelView/ButtonUp", "Button"},
    {"mainlayer", "RightPannel/PanelView/ButtonAsixView", "Button"}, {"mainlayer", "RightPannel/PanelView/ButtonOri", "Button"},
    {"mainlayer", "BtnMore", "Button"}, {"mainlayer", "Button_Login", "Button"}, {"mainlayer", "Text_Username", "Text"},
    {"mainlayer", "PanelMore/BtnNew", "Button"}, {"mainlayer", "PanelMore/Text_new", "Text"},
    {"mainlayer", "PanelMore/BtnOpen", "Button"}, {"mainlayer", "PanelMore/Text_open", "Text"},
    {"mainlayer", "PanelMore/BtnSave", "Button"}, {"mainlayer", "PanelMore/Text_save", "Text"},
    {"mainlayer", "PanelMore/BtnExport", "Button"}, {"mainlayer", "PanelMore/BtnImport", "Button"},
    {"mainlayer", "PanelMore/Text_import", "Text"}, {"mainlayer", "PanelMore/BtnHelp", "Button"},
    {"mainlayer", "PanelMore/Text_help", "Text"}, {"mainlayer", "PanelMore/BtnAbout", "Button"},
    {"mainlayer", "PanelMore/Text_about", "Text"},
    {"mainlayer", "PanelMore/Panel_lan/BtnLanEn/ImageSelect", "ImageView"}, {"mainlayer", "PanelMore/Panel_lan/BtnLanCh/ImageSelect", "ImageView"},
    {"mainlayer", "PanelMore/Panel_lan/BtnLanJa/ImageSelect", "ImageView"}, {"mainlayer", "PanelMore/Panel_lan/BtnLanKr/ImageSelect", "ImageView"},
    {"mainlayer", "PanelSize/Text_ScaleTile", "Text"}, {"mainlayer", "PanelSize/TextWidth", "Text"},
    {"mainlayer", "PanelSize/TextLength", "Text"}, {"mainlayer", "PanelSize/TextHeight", "Text"},
    {"mainlayer", "PanelSize/Text_KeepRatio", "Text"}, {"mainlayer", "PanelSize/TextField_Len", "TextField"},
    {"mainlayer", "PanelSize/TextField_w", "TextField"}, {"mainlayer", "PanelSize/TextField_h", "TextField"},
    {"mainlayer", "PanelSize/CheckBox_1", "CheckBox"},
    {"mainlayer", "PanelInput/ButtonText", "Button"}, {"mainlayer", "PanelInput/ButtonImport", "Button"},
    {"mainlayer", "PanelDarw2/ButtonExportOutline", "Button"}, {"mainlayer", "PanelDarw2/BtnPrint", "Button"},
    {"mainlayer", "PanelDraw/ButtonMirrorOutline", "Button"}, {"mainlayer", "PanelDraw/ButtonExtrude", "Button"},
    {"mainlayer", "PanelDraw/ButtonLayerColor", "Button"}, {"mainlayer", "PanelDraw/Slider_Len", "Slider"},
    {"mainlayer", "PanelDraw/CheckBoxDownSupport", "CheckBox"}, {"mainlayer", "PanelDraw/TextCloseUp", "Text"},
    {"mainlayer", "PanelDraw/TextCloseDown", "Text"}, {"mainlayer", "PanelDraw/Text_Unit", "Text"},
    {"mainlayer", "PanelDraw/TFLength", "TextField"}, {"mainlayer", "PanelDraw/TFWidth", "TextField"},
    {"mainlayer", "PanelDraw/TFPen", "TextField"}, {"mainlayer", "PanelDraw/TFHeight", "TextField"},
    {"mainlayer", "PanelDraw/TFWallWidth", "TextField"}, {"mainlayer", "PanelDraw/TFTextOuterUp", "TextField"},
    {"mainlayer", "PanelDraw/TFTextOuterUpBg", "ImageView"}, {"mainlayer", "PanelDraw/BtnOuterUp", "Button"},
    {"mainlayer", "PanelDraw/BtnUpStep", "Button"}, {"mainlayer", "PanelDraw/BtnUpFill", "Button"},
    {"mainlayer", "PanelDraw/BtnUpFiled", "Button"}, {"mainlayer", "PanelDraw/BtnDownFill", "Button"},
    {"mainlayer", "PanelDraw/BtnDownWiden", "Button"}, {"mainlayer", "PanelDraw/BtnDownStep", "Button"},
    {"mainlayer", "PanelDraw/BtnLean", "Button"}, {"mainlayer", "PanelDraw/BtnUpBump", "Button"},
    {"mainlayer", "PanelDraw/BtnSideBumpArc", "Button"}, {"mainlayer", "PanelDraw/BtnSideBumpTri", "Button"},
    {"mainlayer", "PanelDraw/BtnSlope", "Button"}, {"mainlayer", "PanelDraw/BtnSteepleArc", "Button"},
    {"mainlayer", "PanelDraw/BtnSteepleTri", "Button"},
    {"mainlayer", "PanelDraw/TabUpStep/TFUpStepH", "TextField"}, {"mainlayer", "PanelDraw/TabUpStep/TFUpStepW", "TextField"},
    {"mainlayer", "PanelDraw/TabUpFill/TFUpFill", "TextField"}, {"mainlayer", "PanelDraw/TabUpField/TFUpFiled", "TextField"},
    {"mainlayer", "PanelDraw/TabDownFill/TFDownFillH", "TextField"}, {"mainlayer", "PanelDraw/TabDownWiden/TFDownWiden", "TextField"},
    {"mainlayer", "PanelDraw/TabDownWiden/BtnDownWidenDir", "Button"},
    {"mainlayer", "PanelDraw/TabDownStep/TFDownStepH", "TextField"}, {"mainlayer", "PanelDraw/TabDownStep/TFDownStepWidth", "TextField"},
    {"mainlayer", "PanelDraw/TabLean/TFLeanAngle", "TextField"}, {"mainlayer", "PanelDraw/TabLean/TFTextLeanDis", "TextField"},
    {"mainlayer", "PanelDraw/TabLean/BtnLeanDir", "Button"}, {"mainlayer", "PanelDraw/TabLean/TextLeanPlace", "Text"},
    {"mainlayer", "PanelDraw/TabUpBump/TFUpBump", "TextField"},
    {"mainlayer", "PanelDraw/TabSideBump/TFArcR", "TextField"}, {"mainlayer", "PanelDraw/TabSideBump/TFTextUpH", "TextField"},
    {"mainlayer", "PanelDraw/TabSideBump/TFTextDownH", "TextField"},
    {"mainlayer", "PanelDraw/TabSideBumpTri/TFArcR", "TextField"}, {"mainlayer", "PanelDraw/TabSideBumpTri/TFTextUpH", "TextField"},
    {"mainlayer", "PanelDraw/TabSideBumpTri/TFTextDownH", "TextField"},
    {"mainlayer", "PanelDraw/TabSlope/TFSlopeH", "TextField"}, {"mainlayer", "PanelDraw/TabSlope/BtnSlopeDir", "Button"},
    {"mainlayer", "PanelDraw/TabSteepleArc/TFSteepleArc", "TextField"}, {"mainlayer", "PanelDraw/TabSteepleTri/TFSteepleTri", "TextField"},
    // Typed-text dialog.
    {"Text3D", "Panel/TextTile", "Text"}, {"Text3D", "Panel/Textword", "Text"}, {"Text3D", "Panel/TextFont", "Text"},
    {"Text3D", "Panel/TextFontSize", "Text"}, {"Text3D", "Panel/TextFontSpace", "Text"}, {"Text3D", "Panel/TextInput", "TextField"},
    {"Text3D", "Panel/ImageInputBg", "ImageView"}, {"Text3D", "Panel/Text_Size", "Text"}, {"Text3D", "Panel/Text_Space", "Text"},
    {"Text3D", "Panel/ButtonOK", "Button"}, {"Text3D", "Panel/ButtonCancel", "Button"},
    // Print-parameter dialog.
    {"PrintParalayer", "PanelSetUp/Sprtbg", "Sprite"}, {"PrintParalayer", "PanelSetUp/BtnOK", "Button"},
    {"PrintParalayer", "PanelSetUp/BtnCancel", "Button"}, {"PrintParalayer", "Panel_Tab", "Layout"},
    {"PrintParalayer", "Text_5", "Text"}, {"PrintParalayer", "TextPrinterType", "Text"}, {"PrintParalayer", "TextMaterial", "Text"},
    {"PrintParalayer", "TextPrintQuality", "Text"}, {"PrintParalayer", "TextFilename", "Text"}, {"PrintParalayer", "TextPlatForm", "Text"},
    {"PrintParalayer", "TextExtrudeTemp", "Text"}, {"PrintParalayer", "TextPlatFormMesh", "Text"}, {"PrintParalayer", "TextMeshTri_2", "Text"},
    {"PrintParalayer", "TextPath", "Text"}, {"PrintParalayer", "TextFan", "Text"}, {"PrintParalayer", "TextBrim", "Text"},
    {"PrintParalayer", "TextFieldFileName", "TextField"}, {"PrintParalayer", "ImageTextBg", "ImageView"},
    {"PrintParalayer", "TextPrinterName", "Text"}, {"PrintParalayer", "CheckBox_Lining", "CheckBox"},
    {"PrintParalayer", "CheckBoxBrim", "CheckBox"}, {"PrintParalayer", "CheckBoxFan", "CheckBox"},
    {"PrintParalayer", "ButtonDefault", "Button"}, {"PrintParalayer", "CheckBoxSlicer", "CheckBox"},
    {"PrintParalayer", "ImageTextPlatBg", "ImageView"}, {"PrintParalayer", "ImageTextExtrudeBg", "ImageView"},
    {"PrintParalayer", "TextFieldPlatform", "TextField"}, {"PrintParalayer", "TextFieldExtrude", "TextField"},
    {"PrintParalayer", "SprtZhiliangBg", "Sprite"}, {"PrintParalayer", "BtnLow", "Button"}, {"PrintParalayer", "BtnMid", "Button"},
    {"PrintParalayer", "BtnHigh", "Button"}, {"PrintParalayer", "ButtonAdv", "Button"},
    {"PrintParalayer", "CheckBoxMeshTri", "CheckBox"}, {"PrintParalayer", "CheckBoxMeshHex", "CheckBox"},
    {"PrintParalayer", "CheckBoxMeshSin", "CheckBox"}, {"PrintParalayer", "TextFieldDensity", "TextField"},
    {"PrintParalayer", "ImageDensityBg", "ImageView"},
    {"PrintParalayer", "Panel_Tab/BtnNormal", "Button"}, {"PrintParalayer", "Panel_Tab/BtnRetract", "Button"},
    {"PrintParalayer", "Panel_Tab/BtnCColor", "Button"}, {"PrintParalayer", "Panel_Tab/BtnOther", "Button"},
    {"PrintParalayer", "Panel_Tab/TabNormal/TFLayerH", "TextField"}, {"PrintParalayer", "Panel_Tab/TabNormal/ImageLayerH", "ImageView"},
    {"PrintParalayer", "Panel_Tab/TabNormal/TextLayerH", "Text"}, {"PrintParalayer", "Panel_Tab/TabNormal/TFFirstSpeed", "TextField"},
    {"PrintParalayer", "Panel_Tab/TabNormal/ImageBGFirstSpeed", "ImageView"},
    {"PrintParalayer", "Panel_Tab/TabRetract/TFReExtrudeS", "TextField"}, {"PrintParalayer", "Panel_Tab/TabRetract/TextReExturdeS", "Text"},
    {"PrintParalayer", "Panel_Tab/TabRetract/TextREExtrudeL", "Text"}, {"PrintParalayer", "Panel_Tab/TabRetract/TFRetractExtrude", "TextField"},
    {"PrintParalayer", "Panel_Tab/TabChangeColor/TFColorSpeed", "TextField"},
    {"PrintParalayer", "Panel_Tab/TabChangeColor/ImageColorSppedBG", "ImageView"},
    {"PrintParalayer", "Panel_Tab/TabChangeColor/ImageBGWasteZ", "ImageView"},
    {"PrintParalayer", "Panel_Tab/TabChangeColor/ImageBGWasteOff", "ImageView"},
    {"PrintParalayer", "Panel_Tab/TabChangeColor/TFWasteWallY", "TextField"},
    {"PrintParalayer", "Panel_Tab/TabChangeColor/TextWasteMod", "Text"},
    {"PrintParalayer", "Panel_Tab/TabOther/TFDecelate", "TextField"}, {"PrintParalayer", "Panel_Tab/TabOther/TFZAcc", "TextField"},
    {"PrintParalayer", "Panel_Tab/TabOther/ImageZACCBG", "ImageView"}, {"PrintParalayer", "Panel_Tab/TabOther/TextIdleAcc", "Text"},
    // Slicing result dialog.
    {"SliceResultLayerNew", "PanelResult/Sprtbg", "Sprite"}, {"SliceResultLayerNew", "PanelResult/TextTitle", "Text"},
    {"SliceResultLayerNew", "PanelResult/TextPrintFileName", "Text"}, {"SliceResultLayerNew", "PanelResult/TextPrintTime", "Text"},
    {"SliceResultLayerNew", "PanelResult/TextPrintMaterial", "Text"}, {"SliceResultLayerNew", "PanelResult/TextName", "Text"},
    {"SliceResultLayerNew", "PanelResult/TextTime", "Text"}, {"SliceResultLayerNew", "PanelResult/TextMaterial", "Text"},
    {"SliceResultLayerNew", "PanelResult/ImageFinsh", "ImageView"}, {"SliceResultLayerNew", "PanelResult/LoadingBar_Process", "LoadingBar"},
    {"SliceResultLayerNew", "PanelResult/Text_Tip", "Text"}, {"SliceResultLayerNew", "PanelResult/ButtonSend", "Button"},
    {"SliceResultLayerNew", "PanelResult/ButtonCancel", "Button"}, {"SliceResultLayerNew", "PanelResult/ButtonExportGcode", "Button"},
    {"SliceResultLayerNew", "PanelResult/ButtonPreview", "Button"}, {"SliceResultLayerNew", "SliderLayer", "Slider"},
    // Layer colour dialog.
    {"layerSetting", "Text_Title", "Text"}, {"layerSetting", "Text_Left", "Text"}, {"layerSetting", "Text_Right", "Text"},
    {"layerSetting", "Button_1", "Button"}, {"layerSetting", "Button_5", "Button"}, {"layerSetting", "Panel_1", "Layout"},
    {"layerSetting", "Panel_1/Button_l0", "Button"}, {"layerSetting", "Panel_1/Button_l9", "Button"},
    {"layerSetting", "Panel_1/Check0_0", "CheckBox"}, {"layerSetting", "Panel_1/Check0_9", "CheckBox"},
    {"layerSetting", "Panel_1/TextField_0", "TextField"}, {"layerSetting", "Panel_1/TextField_8", "TextField"},
    {"layerSetting", "Panel_1/TextField_9", "TextField"}, {"layerSetting", "TextField_R", "TextField"},
    {"layerSetting", "TextField_G", "TextField"}, {"layerSetting", "TextField_B", "TextField"},
    {"layerSetting", "Button_Left", "Button"}, {"layerSetting", "Button_Right", "Button"},
    {"layerSetting", "ButtonOK", "Button"}, {"layerSetting", "ButtonCancel", "Button"},
    // Print screen.
    {"printlayer", "BtnReturn", "Button"}, {"printlayer", "BtnModelPrint", "Button"}, {"printlayer", "Panel_1/BtnMove", "Button"},
    {"printlayer", "Panel_1/BtnRotate", "Button"}, {"printlayer", "Panel_1/BtnFace", "Button"},
    {"printlayer", "Panel_Printer/Button_Add", "Button"}, {"printlayer", "Panel_Printer/Button_Cloud", "Button"},
    {"printlayer", "Panel_Printer/ListPrinters", "ListView"}, {"printlayer", "Panel_Printer/ListJob", "ListView"},
    {"printlayer", "Panel_Printer/Panel_CurPrinter/Text_job", "Text"}, {"printlayer", "Panel_Printer/Panel_CurPrinter/Text_Time", "Text"},
    {"printlayer", "Panel_Printer/Panel_CurPrinter/Text_remainTime", "Text"},
    {"printlayer", "Panel_Printer/Panel_CurPrinter/Text_ExtrueTmp", "Text"},
    {"printlayer", "Panel_Printer/Panel_CurPrinter/Text_PlatTmp", "Text"}, {"printlayer", "Panel_Printer/Panel_CurPrinter/Text_JobID", "Text"},
    {"printlayer", "Panel_Printer/Panel_CurPrinter/Button_Stop", "Button"},
    {"printlayer", "Panel_Printer/Panel_CurPrinter/Button_Cancel", "Button"},
    {"printlayer", "Panel_Printer/Panel_CurPrinter/Button_Job", "Button"},
    {"printlayer", "Btn_BreakUp", "Button"}, {"printlayer", "Btn_OneWord", "Button"}, {"printlayer", "PannelModelTree", "Layout"},
    {"printlayer", "PannelPrintTaskList", "Layout"}, {"printlayer", "PanelSize/TextLength", "Text"},
    {"printlayer", "PanelSize/TextWidth", "Text"}, {"printlayer", "PanelSize/TextHeight", "Text"},
    {"printlayer", "PanelSize/ButtonL", "Button"}, {"printlayer", "PanelSize/ButtonW", "Button"},
    {"printlayer", "PanelSize/ButtonH", "Button"}, {"printlayer", "Button_Login", "Button"}, {"printlayer", "Text_Username", "Text"},
    // Account, printer and update dialogs.
    {"UserLoginDlg", "Text_Title", "Text"}, {"UserLoginDlg", "Text_Name", "Text"}, {"UserLoginDlg", "Text_psw", "Text"},
    {"UserLoginDlg", "TextField_Name", "TextField"}, {"UserLoginDlg", "TextField_psw", "TextField"},
    {"UserLoginDlg", "Text_Tip", "Text"}, {"UserLoginDlg", "Button_Login", "Button"}, {"UserLoginDlg", "Button_Reg", "Button"},
    {"UserLoginDlg", "ButtonClose", "Button"},
    {"AddPrinterDlg", "Text_Title", "Text"}, {"AddPrinterDlg", "Text_RegName", "Text"}, {"AddPrinterDlg", "Text_name", "Text"},
    {"AddPrinterDlg", "TextField_RegName", "TextField"}, {"AddPrinterDlg", "TextField_Name", "TextField"},
    {"AddPrinterDlg", "Text_Tip", "Text"}, {"AddPrinterDlg", "Button_OK", "Button"}, {"AddPrinterDlg", "Button_Cancel", "Button"},
    {"UpdateDlg", "Text_1", "Text"}, {"UpdateDlg", "xzdyj_bg_1", "ImageView"}, {"UpdateDlg", "ScrollView_1", "ScrollView"},
    {"UpdateDlg", "ScrollView_1/TextLog", "Text"}, {"UpdateDlg", "ScrollView_1/TextLogVer", "Text"},
    {"UpdateDlg", "ScrollView_1/TextLogDetail", "Text"}, {"UpdateDlg", "ButtonOK", "Button"}, {"UpdateDlg", "ButtonCancel", "Button"},
};
// clang-format on

const std::set<std::string> kTypes = {"Node", "Layout", "Panel", "Button", "Text", "TextField", "CheckBox", "RadioButton",
                                      "RadioButtonGroup", "Slider", "LoadingBar", "ImageView", "Sprite", "ScrollView",
                                      "ListView"};

// Resolves against the compile-time macro QV_SOURCE_DIR, so the path does not depend on the
// working directory; e.g. "mainlayer" gives QV_SOURCE_DIR + "/resources/layouts/mainlayer.json".
std::string layoutPath(const std::string& layout) {
    return std::string(QV_SOURCE_DIR) + "/resources/layouts/" + layout + ".json";
}

// Reads the whole file into one string and parses it into doc. The result is false when the file
// is missing or empty (text stays empty), is not valid JSON, or has a root that is not an object.
// doc is parsed even when false is returned, so callers must check the result before using it.
bool readLayout(const std::string& layout, rapidjson::Document& doc) {
    std::ifstream in(layoutPath(layout));
    // The extra parentheses around the first iterator keep this a variable definition rather than
    // a function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    doc.Parse(text.c_str());
    return !text.empty() && !doc.HasParseError() && doc.IsObject();
}

// Returns the first child whose "name" equals name. It returns nullptr when the node has no
// "children" member or no child matches, and children without a "name" are skipped. Only one level
// is searched, matching getChildByName in the loader test. It expects "children" to be an array
// and names to be strings.
const rapidjson::Value* child(const rapidjson::Value& node, const std::string& name) {
    if (!node.HasMember("children")) return nullptr;
    for (const auto& c : node["children"].GetArray()) {
        if (c.HasMember("name") && name == c["name"].GetString()) return &c;
    }
    return nullptr;
}

// Expects "type" to be a string member of node. "Panel" and "Layout" both come back as "Layout",
// so the contract can spell panels one way whichever name the file uses.
std::string typeOf(const rapidjson::Value& node) {
    const std::string t = node["type"].GetString();
    return t == "Panel" ? "Layout" : t;
}

// Every node of the tree: a known type, a name, numbers where numbers belong, and only
// image files that exist below resources/.
void checkTree(const rapidjson::Value& node, const std::string& where) {
    // An ASSERT inside a void helper returns from this call only. A node without a string type or
    // name is therefore reported and its subtree skipped, while the caller's loop goes on with the
    // node's siblings.
    ASSERT_TRUE(node.HasMember("type") && node["type"].IsString()) << where;
    // An unknown type is reported with its value, and the rest of the node is still checked.
    EXPECT_TRUE(kTypes.count(node["type"].GetString())) << where << ": " << node["type"].GetString();
    ASSERT_TRUE(node.HasMember("name") && node["name"].IsString()) << where;
    // here is the path shown in messages. It starts with the layout name and then includes the
    // root's own name, e.g. "mainlayer/<root name>/PanelMenu" for a child of the root.
    const std::string here = where + "/" + node["name"].GetString();
    if (node.HasMember("tag")) {
        // A tag is optional, but when present it must be an integer.
        EXPECT_TRUE(node["tag"].IsInt()) << here;
    }
    for (const char* key : {"position", "size", "anchor"}) {
        if (!node.HasMember(key)) continue;
        // Only the shape is checked: a two-element array.
        EXPECT_TRUE(node[key].IsArray() && node[key].Size() == 2) << here << " " << key;
    }
    for (const char* key : {"image", "normal", "pressed", "disabled", "box", "boxSelected", "cross", "bar", "progress",
                            "ball", "bgImage"}) {
        if (!node.HasMember(key)) continue;
        // Image keys resolve under resources/, not resources/layouts/, and the value is expected
        // to be a string. The file counts as existing if it can be opened for reading.
        const std::string file = std::string(QV_SOURCE_DIR) + "/resources/" + node[key].GetString();
        EXPECT_TRUE(std::ifstream(file).good()) << here << " " << key << ": " << node[key].GetString();
    }
    // Recursion is depth-first, with each child checked before its name is recorded.
    if (node.HasMember("children")) {
        // One set per sibling group, so the same name may appear under different parents, e.g.
        // TFArcR under both TabSideBump and TabSideBumpTri.
        std::set<std::string> names;
        for (const auto& c : node["children"].GetArray()) {
            checkTree(c, here);
            // A look-up by name takes the first match: a repeated sibling name would hide one.
            if (c.HasMember("name")) {
                // insert(...).second is false when this name was already seen among these
                // siblings.
                EXPECT_TRUE(names.insert(c["name"].GetString()).second) << here << " repeats " << c["name"].GetString();
            }
        }
    }
}

}  // namespace

// Walks every contract entry through the parsed JSON of its layout. An unreadable layout or a
// missing path stops the whole test at the first failure; a type mismatch is reported and the walk
// goes on.
TEST(LayoutContract, EveryLookedUpNodeExistsWithItsType) {
    std::map<std::string, rapidjson::Document> docs;
    for (const auto& e : kContract) {
        // try_emplace default-constructs a Document in place only the first time a layout appears.
        // fresh says whether to read it, so each file is parsed once however many entries name it.
        auto [it, fresh] = docs.try_emplace(e.layout);
        if (fresh) {
            ASSERT_TRUE(readLayout(e.layout, it->second)) << layoutPath(e.layout);
        }
        // The Document is itself the root Value, so the walk starts there.
        const rapidjson::Value* node = &it->second;
        std::stringstream path(e.path);
        std::string step;
        while (node && std::getline(path, step, '/')) node = child(*node, step);
        // Stops the test here because typeOf below would dereference a null node.
        ASSERT_TRUE(node) << e.layout << ": " << e.path;
        EXPECT_EQ(typeOf(*node), e.type) << e.layout << ": " << e.path;
    }
}

// These are the thirteen layouts kContract names. A new layout must also be listed here to get the
// structural checks.
TEST(LayoutContract, EveryLayoutIsWellFormed) {
    for (const char* layout : {"qidongye", "messageDlg", "AboutLayer", "outlineExport", "mainlayer", "Text3D", "PrintParalayer", "SliceResultLayerNew",
                               "layerSetting", "printlayer", "UserLoginDlg", "AddPrinterDlg", "UpdateDlg"}) {
        rapidjson::Document doc;
        ASSERT_TRUE(readLayout(layout, doc)) << layout;
        // where starts as the layout name, so every message begins with it.
        checkTree(doc, layout);
        // Only the root must have a size; children are checked for shape, not presence.
        EXPECT_TRUE(doc.HasMember("size")) << layout << ": the root needs a size (the screens centre it)";
    }
}

namespace {

// Whether the loaded node is the widget class the screens cast it to.
bool isOfType(qv::Node* node, const std::string& type) {
    using namespace qv;
    // dynamic_cast also accepts subclasses. The second cast keeps a node that is also a ScrollView
    // from counting as a Layout, so Layout and ScrollView entries name distinct kinds.
    if (type == "Layout") return dynamic_cast<ui::Layout*>(node) && !dynamic_cast<ui::ScrollView*>(node);
    if (type == "Button") return dynamic_cast<ui::Button*>(node);
    if (type == "Text") return dynamic_cast<ui::Text*>(node);
    if (type == "TextField") return dynamic_cast<ui::TextField*>(node);
    if (type == "CheckBox") return dynamic_cast<ui::CheckBox*>(node);
    if (type == "Slider") return dynamic_cast<ui::Slider*>(node);
    if (type == "LoadingBar") return dynamic_cast<ui::LoadingBar*>(node);
    if (type == "ImageView") return dynamic_cast<ui::ImageView*>(node);
    // Sprite is qv::Sprite, not a ui widget.
    if (type == "Sprite") return dynamic_cast<Sprite*>(node);
    // As with Layout, a node that is also a ListView is not counted as a plain ScrollView.
    if (type == "ScrollView") return dynamic_cast<ui::ScrollView*>(node) && !dynamic_cast<ui::ListView*>(node);
    if (type == "ListView") return dynamic_cast<ui::ListView*>(node);
    // Any other name returns false, including "Node", "Panel", "RadioButton" and
    // "RadioButtonGroup", which checkTree allows in files. A contract entry may only use the
    // eleven names handled above.
    return false;
}

// No members of its own; it only wraps each test in SceneTest's SetUp and TearDown.
class LayoutLoading : public qv::testkit::SceneTest {};

}  // namespace

// The same contract through the program's own loader: the name look-ups the screens make
// (direct children only) find widgets of the classes they cast to.
TEST_F(LayoutLoading, TheLoaderGivesEveryLookedUpWidget) {
    // One loaded root per layout, keyed like docs in the JSON test. Inserting nullptr marks the
    // first sight of a layout, which then triggers the load.
    std::map<std::string, qv::Node*> roots;
    for (const auto& e : kContract) {
        auto [it, fresh] = roots.try_emplace(e.layout, nullptr);
        if (fresh) {
            // The loader is given the layout's base name with ".csb" appended. A null result stops
            // the test.
            it->second = qv::CSLoader::createNode(std::string(e.layout) + ".csb");
            ASSERT_NE(it->second, nullptr) << e.layout;
            // The retain keeps each root alive across the loop and is balanced by the release
            // after it.
            it->second->retain();
        }
        qv::Node* node = it->second;
        std::stringstream path(e.path);
        std::string step;
        while (node && std::getline(path, step, '/')) node = node->getChildByName(step);
        ASSERT_NE(node, nullptr) << e.layout << ": " << e.path;
        // Checks the class the screens cast to, not the type name in the file.
        EXPECT_TRUE(isOfType(node, e.type)) << e.layout << ": " << e.path << " is not a " << e.type;
    }
    // Releases every root this test loaded and retained.
    for (auto& [name, root] : roots) root->release();
}
