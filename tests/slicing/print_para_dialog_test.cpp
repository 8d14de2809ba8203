// The print-parameter dialog driven through its named widgets: what a store opens with,
// what OK and Cancel hand over and store, the leave-field rules and the presets.
#include "slicing/ui/print_para_setting_dlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/event/ime_dispatcher.h"
#include "platform/random.h"
#include "platform/ui/ui.h"
#include "platform/user_default.h"
#include "shell/ui/drop_down_list.h"
#include "shell/word_table.h"
#include "slicing/gcode_parser.h"
#include "slicing/print_estimate.h"
#include "testkit/print_check.h"
#include "testkit/scene_kit.h"
#include "slice_job_fixture.h"
#include "testkit/temp_dir.h"

namespace qv {
namespace {

class PrintParaDialog : public testkit::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        saved = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
    }
    void TearDown() override {
        IMEDispatcher::getInstance()->detachAll();
        SceneTest::TearDown();
        UserDefault::getInstance()->setFilePath(saved);
    }
    void open(const std::vector<std::string>& materials = {"PLA", "QVF"}, const std::string& project = "shop") {
        owner.calls = 0;
        owner.tag = -1;
        owner.last = PrintParams();
        scene = Scene::create();
        testkit::runScene(scene);
        dlg = PrintParaSettingDlg::create(materials, "", "QUORVEL1", "default", Size(500, 760), project);
        ASSERT_NE(dlg, nullptr);
        dlg->setName("paraDlg");
        dlg->onChosen = [this](PrintParaButton button, const PrintParams& params) { owner.onChosen(button, params); };
        scene->addChild(dlg);
        testkit::stepFrames(1, 0.0f);
    }
    template <class T = ui::Widget>
    T* find(const char* name) {
        std::vector<Node*> todo{dlg->getLayoutRoot()};
        while (!todo.empty()) {
            Node* n = todo.back();
            todo.pop_back();
            if (n->getName() == name) return dynamic_cast<T*>(n);
            for (Node* c : n->getChildren()) todo.push_back(c);
        }
        return nullptr;
    }
    ui::TextField* field(const char* name) { return find<ui::TextField>(name); }
    std::string text(const char* name) { return field(name) ? field(name)->getString() : "<missing>"; }
    // Types into a field as a user does: focus, clear, type, leave.
    void type(const char* name, const std::string& what) {
        typeStillFocused(name, what);
        if (ui::TextField* f = field(name)) f->detachWithIME();
    }
    // The same, but the field keeps the focus (the next press, say OK, comes while typing).
    void typeStillFocused(const char* name, const std::string& what) {
        ui::TextField* f = field(name);
        ASSERT_NE(f, nullptr) << name;
        f->attachWithIME();
        while (!f->getString().empty()) f->deleteBackward();
        testkit::typeText(what);
    }
    // Brings a field onto the screen as a person would: the advanced panel opened, its tab
    // chosen and, for the purge rows, the purge mode they belong to.
    void showField(const std::string& name) {
        static const char* const tabs[] = {"BtnNormal", "BtnRetract", "BtnCColor", "BtnOther"};
        for (const AdvancedRow& r : kAdvancedRows) {
            if (name != r.field) continue;
            if (!find("advPannel")->isVisible()) click("ButtonAdv");
            click(tabs[r.tab]);
            if (name == "TFWasteZ" || name == "TFWasteOff") click("RadioWasteSpin");
            if (name == "TFWasteWallX" || name == "TFWasteWallY") click("RadioWasteWall");
        }
    }
    // A tap into the field, keys that empty it, the typing; the field keeps the keyboard.
    void tapAndType(const std::string& name, const std::string& what) {
        showField(name);
        ui::TextField* f = field(name.c_str());
        ASSERT_NE(f, nullptr) << name;
        ASSERT_TRUE(testkit::tapNode(f));
        ASSERT_TRUE(f->isAttachedWithIME()) << name << ": the tap did not reach the field";
        testkit::typeKey(KeyCode::KEY_END);
        for (int i = 0; i < 32 && !f->getString().empty(); ++i) testkit::typeKey(KeyCode::KEY_BACKSPACE);
        testkit::typeText(what);
    }
    void click(const char* name) {
        auto* w = find(name);
        ASSERT_NE(w, nullptr) << name;
        ASSERT_TRUE(testkit::tapNode(w)) << name;
    }
    bool selected(const char* name) {
        auto* b = find<ui::CheckBox>(name);
        return b && b->isSelected();
    }
    void chooseMaterialRow(int index) {
        DropDownList* list = dlg->materialList();
        ASSERT_TRUE(testkit::tapNode(list->getButton()));
        testkit::stepFrames(1, 0.0f);
        ASSERT_TRUE(list->isOpen());
        ASSERT_TRUE(testkit::tapNode(list->rowText(index)));
        testkit::stepFrames(1, 0.0f);
    }
    std::string storeText() {
        std::ifstream in(dir.file("settings.json"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    struct Owner {
        int calls = 0;
        int tag = -1;
        PrintParams last;
        void onChosen(PrintParaButton button, const PrintParams& params) {
            ++calls;
            tag = button == PrintParaButton::Ok ? PrintParaTag::kOk : PrintParaTag::kCancel;
            last = params;
        }
    };

    testkit::TempDir dir;
    std::string saved;
    Scene* scene = nullptr;
    PrintParaSettingDlg* dlg = nullptr;
    Owner owner;
};

TEST_F(PrintParaDialog, FreshStoreOpensWithTheDocumentedState) {
    open();
    EXPECT_EQ(dlg->materialList()->getSelectedText(), lookupWord("PRINT_MATRIAL_PLA"));
    EXPECT_EQ(dlg->quality(), 1);
    EXPECT_EQ(text("TextFieldPlatform"), "55");
    // The layout's first value (190) is always replaced by the stored or default one.
    EXPECT_EQ(text("TextFieldExtrude"), "220");
    EXPECT_EQ(dlg->meshShape(), -1);
    for (const char* box : {"CheckBoxMeshTri", "CheckBoxMeshHex", "CheckBoxMeshSin"}) EXPECT_FALSE(selected(box));
    EXPECT_EQ(dlg->wasteGroup()->getSelectedButtonIndex(), 1);
    EXPECT_TRUE(selected("CheckBoxBrim"));
    EXPECT_TRUE(selected("CheckBoxFan"));
    EXPECT_TRUE(selected("CheckBoxSlicer"));
    EXPECT_FALSE(selected("CheckBox_Lining"));
    EXPECT_EQ(text("TextFieldDensity"), "0.07");
    for (int i = 0; i < kAdvancedRowCount; ++i) {
        EXPECT_EQ(dlg->advancedField(i)->getString(), kAdvancedRows[i].defaultText) << i;
        EXPECT_EQ(dlg->advancedField(i)->getTag(), kFirstAdvancedTag + i);
    }
    EXPECT_FALSE(find("advPannel")->isVisible());
    EXPECT_EQ(dlg->currentTab(), 0);
    EXPECT_EQ(find<ui::Text>("TextPrinterName")->getString(), "default");
    EXPECT_EQ(text("TextFieldFileName").substr(0, 4), "shop");
    EXPECT_EQ(text("TextFieldFileName").size(), 6u);
}

TEST_F(PrintParaDialog, OkStoresEveryKeyAndHandsOverTheRecord) {
    open();
    type("TFDac", "75");
    type("TFExtrude", "120");
    type("TextFieldFileName", "  sign01 ");
    click("CheckBoxFan");
    dlg->onDialogButton(find("BtnOK"));
    ASSERT_EQ(owner.calls, 1);
    EXPECT_EQ(owner.tag, PrintParaTag::kOk);
    EXPECT_EQ(owner.last.fileName, "sign01");
    EXPECT_FLOAT_EQ(owner.last.startSpeedRatio, 0.75f);
    EXPECT_FLOAT_EQ(owner.last.extrudeRatio, 1.2f);
    EXPECT_FALSE(owner.last.fan);
    EXPECT_FALSE(owner.last.lining);
    EXPECT_EQ(owner.last.slicerMode, 0);
    EXPECT_EQ(owner.last.printerType, "QUORVEL1");
    EXPECT_EQ(scene->getChildByName("paraDlg"), nullptr);

    const std::string stored = storeText();
    int keys = 0;
    for (size_t at = 0; (at = stored.find("\"PRINT_PARA_", at)) != std::string::npos; ++at) ++keys;
    EXPECT_EQ(keys, 36);
    EXPECT_EQ(UserDefault::getInstance()->getStringForKey("PRINT_PARA_SRATIO "), "75");
    EXPECT_FALSE(UserDefault::getInstance()->getBoolForKey("PRINT_PARA_FAN", true));

    // Reopened, the dialog shows what was confirmed.
    open();
    EXPECT_EQ(text("TFDac"), "75");
    EXPECT_FALSE(selected("CheckBoxFan"));
}

TEST_F(PrintParaDialog, CancelHandsOverTheRecordButStoresNothing) {
    open();
    type("TextFieldDensity", "0.5");
    dlg->onDialogButton(find("BtnCancel"));
    ASSERT_EQ(owner.calls, 1);
    EXPECT_EQ(owner.tag, PrintParaTag::kCancel);
    EXPECT_FLOAT_EQ(owner.last.density, 0.5f);
    EXPECT_EQ(storeText().find("PRINT_PARA_"), std::string::npos);
}

// Every value the dialog cannot take is replaced by the one the field held before, and its
// line says so: the field by its caption, what was typed, the range and the value now in the
// field. A text is a number only as it reads on the screen: "2e2" is not 200, and is said
// to be no plain number rather than to lie outside a range that holds 200.
TEST_F(PrintParaDialog, LeavingAFieldOutOfRangePutsItsValueBackAndSaysSo) {
    const struct {
        const char* quality;
        const char* field;
        const char* typed;
        const char* expected;
        const char* caption;  // empty: the value is taken and nothing is said
        const char *minText, *maxText;  // empty with a caption: a fraction where whole numbers are asked
        bool plain = true;               // false: the text is no plain number
    } cases[] = {
        {"BtnHigh", "TFLayerH", "0.05", "0.18", "TABNORMAL_LAYER", "0.1", "0.4"},
        {"BtnLow", "TFLayerH", "2", "0.3", "TABNORMAL_LAYER", "0.1", "0.4"},
        {"BtnMid", "TFLayerH", "", "0.25", "TABNORMAL_LAYER", "0.1", "0.4"},
        // Above what the slicer takes: said, not sliced at 0.4 unsaid.
        {"BtnMid", "TFLayerH", "0.6", "0.25", "TABNORMAL_LAYER", "0.1", "0.4"},
        {"BtnMid", "TFLayerH", "0.4", "0.4", "", "", ""},
        {"BtnLow", "TFExtrude", "250", "120", "TABNORMAL_EXTRUDE", "50", "200"},
        {"BtnHigh", "TFExtrude", "1", "120", "TABNORMAL_EXTRUDE", "50", "200"},
        // A text that is no number is refused whole, not filtered while typed.
        {"BtnMid", "TFExtrude", "x", "120", "TABNORMAL_EXTRUDE", "", "", false},
        {"BtnMid", "TFZAcc", "900", "500", "TABOTHER_ZACC", "100", "500"},
        {"BtnMid", "TFWasteOff", "30", "10", "TABCC_OFFSET", "5", "25"},
        {"BtnMid", "TFSpeed", "99999", "50", "TABNORMAL_SPEED", "10", "250"},
        {"BtnMid", "TFSpeed", "5", "50", "TABNORMAL_SPEED", "10", "250"},
        {"BtnMid", "TFSpeed", "60", "60", "", "", ""},
        {"BtnMid", "TFSpeed", "10.5", "10.5", "", "", ""},
        // Taken, and written plainly: the same value.
        {"BtnMid", "TFSpeed", " 65 ", "65", "", "", ""},
        {"BtnMid", "TFSpeed", "+65.", "65", "", "", ""},
        {"BtnMid", "TFSpeed", "2e2", "50", "TABNORMAL_SPEED", "", "", false},
        {"BtnMid", "TFSpeed", "12,5", "50", "TABNORMAL_SPEED", "", "", false},
        {"BtnMid", "TFSpeed", "1.2.3", "50", "TABNORMAL_SPEED", "", "", false},
        {"BtnMid", "TFReExtrudeL", "-3", "10", "TAB2_RE_LEN", "0", "50"},
        {"BtnMid", "TextFieldExtrude", "", "220", "PARA_ExtrudeTemp", "170", "260"},
        {"BtnMid", "TextFieldExtrude", "999", "220", "PARA_ExtrudeTemp", "170", "260"},
        // Texts that strtod would read as 200, 100 or 9 and atoi as 2, 1 or 0.
        {"BtnMid", "TextFieldExtrude", "2e2", "220", "PARA_ExtrudeTemp", "", "", false},
        {"BtnMid", "TextFieldExtrude", "1e2", "220", "PARA_ExtrudeTemp", "", "", false},
        {"BtnMid", "TextFieldPlatform", "4e1", "55", "PARA_PlatForm", "", "", false},
        {"BtnMid", "TextFieldPlatform", "0x9", "55", "PARA_PlatForm", "", "", false},
        {"BtnMid", "TextFieldDensity", "nan", "0.07", "PARA_PlatFormMesh2", "", "", false},
        {"BtnMid", "TFZAcc", "\xef\xbc\x93\xef\xbc\x90\xef\xbc\x90", "500", "TABOTHER_ZACC", "", "", false},  // full-width 300
        // A nozzle that is not heated cannot print.
        {"BtnMid", "TextFieldExtrude", "0", "220", "PARA_ExtrudeTemp", "170", "260"},
        {"BtnMid", "TextFieldPlatform", "201", "55", "PARA_PlatForm", "0", "200"},
        // A minus sign is no longer dropped while typing: -5 is refused and said, never 5.
        {"BtnMid", "TextFieldPlatform", "-5", "55", "PARA_PlatForm", "0", "200"},
        {"BtnMid", "TextFieldPlatform", "5.5", "55", "PARA_PlatForm", "", ""},
        // The engine rounds a retraction speed to whole mm/s.
        {"BtnMid", "TFReExtrudeS", "40.5", "300", "TAB2_RE_SPEED", "", ""},
        {"BtnMid", "TFReExtrudeS", "41", "41", "", "", ""},
        // So does a refill's speed; the printer takes whole accelerations, and the slow-down
        // area and the start distance are whole in the slicer settings.
        {"BtnMid", "TFExtrudeS", "40.5", "200", "TAB2_RE_SSPEED", "", ""},
        {"BtnMid", "TFITravelAcc", "2000.5", "2000", "TABOTHER_ACC", "", ""},
        {"BtnMid", "TFZAcc", "300.5", "500", "TABOTHER_ZACC", "", ""},
        {"BtnMid", "TFDecelate", "99.9", "200", "TABOTHER_AREA", "", ""},
        {"BtnMid", "TFDacDis", "20.5", "20", "TABOTHER_STARTDIS", "", ""},
        {"BtnMid", "TFExtrudeL", "2.5", "2.5", "", "", ""},
        {"BtnMid", "TextFieldPlatform", "0", "0", "", "", ""},
        {"BtnMid", "TextFieldPlatform", "80", "80", "", "", ""},
        // A density is a share, 0 to 1: 5 is refused and the one before comes back.
        {"BtnMid", "TextFieldDensity", "5", "0.07", "PARA_PlatFormMesh2", "0", "1"},
        {"BtnMid", "TextFieldDensity", "0.2", "0.2", "", "", ""},
    };
    for (const auto& c : cases) {
        open();
        click(c.quality);
        type(c.field, c.typed);
        const std::string what = std::string(c.quality) + ' ' + c.field + " '" + c.typed + "'";
        EXPECT_EQ(text(c.field), c.expected) << what;
        std::string tip;
        if (!c.plain) {
            tip = lookupWordFilled("PARA_FIX_NUMBER", {lookupWord(c.caption), c.typed, c.expected});
        } else if (*c.caption && *c.typed && !*c.minText) {
            tip = lookupWordFilled("PARA_FIX_WHOLE", {lookupWord(c.caption), c.typed, c.expected});
        } else if (*c.caption && *c.typed) {
            tip = lookupWordFilled("PARA_FIX_RANGE", {lookupWord(c.caption), c.typed, c.minText, c.maxText, c.expected});
        } else if (*c.caption) {
            tip = lookupWordFilled("PARA_FIX_EMPTY", {lookupWord(c.caption), c.minText, c.maxText, c.expected});
        }
        EXPECT_EQ(dlg->tipText(), tip) << what;
    }
}

// Every keystroke typed into a number field reaches the check made when it is left: none is
// cut away unsaid for a length, so a typed value never becomes another one ("205" on the
// bed must not become 20, a nozzle's 55.5 not 55.). The sentence names the value as typed.
TEST_F(PrintParaDialog, NoKeystrokeOfANumberFieldIsCutAway) {
    const struct {
        const char* field;
        const char* typed;
        const char* expected;  // the field's text afterwards
        const char* sentence;  // the tip in English; empty: taken without a word
    } cases[] = {
        {"TextFieldPlatform", " 205", "55", "Bed temp.: 205 is outside 0 to 200. It is set back to 55."},
        {"TextFieldPlatform", "+205", "55", "Bed temp.: +205 is outside 0 to 200. It is set back to 55."},
        {"TextFieldPlatform", "0100", "100", ""},  // 100, not 10, and written plainly
        {"TextFieldPlatform", "00", "0", ""},
        {"TextFieldPlatform", "-0", "0", ""},
        {"TextFieldDensity", ".5", "0.5", ""},
        {"TextFieldDensity", "-.0", "0.0", ""},
        {"TextFieldPlatform", "+60", "60", ""},
        {"TextFieldExtrude", "55.5", "220", "Nozzle temp.: 55.5 is outside 170 to 260. It is set back to 220."},
        {"TextFieldExtrude", "200.5", "220", "Nozzle temp.: 200.5 is not a whole number. It is set back to 220."},
        {"TextFieldExtrude", "210.", "210", ""},
        {"TextFieldExtrude", "2e2",  "220",
         "Nozzle temp.: 2e2 is not a plain number. It is set back to 220."},
        {"TextFieldDensity", "0.075", "0.075", ""},
        {"TextFieldDensity", "0.0755", "0.0755", ""},
    };
    for (const auto& c : cases) {
        open();
        type(c.field, c.typed);
        EXPECT_EQ(text(c.field), c.expected) << c.field << " '" << c.typed << "'";
        EXPECT_EQ(dlg->tipText(), c.sentence) << c.field << " '" << c.typed << "'";
    }
    // A value the field took comes back plainly in a later sentence: "210", not "210.",
    // "0", not "00.".
    open();
    type("TextFieldExtrude", "210.");
    type("TextFieldExtrude", "999");
    EXPECT_EQ(dlg->tipText(), "Nozzle temp.: 999 is outside 170 to 260. It is set back to 210.");
    type("TextFieldPlatform", "00");
    type("TextFieldPlatform", "999");
    EXPECT_EQ(dlg->tipText(), "Bed temp.: 999 is outside 0 to 200. It is set back to 0.");
}

// Both ends of every range are taken as typed, without a word, and OK hands over a record
// the slicing job takes (its own range check passes it) holding exactly those ends. The
// lower end of the layer height, 0.1, read as a double lies below the float 0.1f.
TEST_F(PrintParaDialog, BothEndsOfEveryRangeAreTakenAsTyped) {
    auto number = [](float v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
        return std::string(text);
    };
    for (bool upper : {false, true}) {
        SCOPED_TRACE(upper ? "upper ends" : "lower ends");
        open();
        click("CheckBoxMeshTri");  // a hole fill, so that the density is used
        const PrintParams ends = slicingtest::paramsAtEnds(upper);
        type("TextFieldPlatform", std::to_string(ends.platformTemp));
        type("TextFieldExtrude", std::to_string(ends.extruderTemp));
        type("TextFieldDensity", number(ends.density));
        for (int row = 0; row < kAdvancedRowCount; ++row) {
            const AdvancedRow& r = kAdvancedRows[row];
            const std::string typed = number(upper ? r.maxVal : r.minVal);
            type(r.field, typed);
            EXPECT_EQ(text(r.field), typed) << r.field;
            // The fastest print speed is taken; the tip says what the outer walls get.
            const bool faster = row == kSpeedRow && upper;
            EXPECT_EQ(dlg->tipText(), faster ? lookupWordFilled("PARA_NOTE_OUTER", {lookupWord(r.word), typed, "200", "70"}) : "")
                << r.field << " '" << typed << "'";
        }
        EXPECT_EQ(dlg->tipText(), "");
        dlg->onDialogButton(find("BtnOK"));
        ASSERT_EQ(owner.calls, 1);
        const PrintParams& got = owner.last;
        EXPECT_EQ(printValueOutsideRange(got).captionWord, std::string());
        EXPECT_EQ(got.platformTemp, ends.platformTemp);
        EXPECT_EQ(got.extruderTemp, ends.extruderTemp);
        EXPECT_EQ(got.density, ends.density);
        for (int row = 0; row < kAdvancedRowCount; ++row)
            EXPECT_EQ(advancedValue(got, row), advancedValue(ends, row)) << kAdvancedRows[row].field;
        EXPECT_EQ(got.layerHeight, upper ? 0.4f : 0.1f);
    }
}

// The value that comes back is the one the field showed before the keyboard came, not a
// default the person never saw; a value taken clears what the tip said of an earlier one,
// and the file name's own reason comes back while it stands.
TEST_F(PrintParaDialog, ARefusalPutsBackTheValueBeforeAndATakenValueClearsItsTip) {
    open();
    ASSERT_EQ(text("TextFieldPlatform"), "55");
    type("TextFieldPlatform", "-5");
    EXPECT_EQ(text("TextFieldPlatform"), "55");
    EXPECT_EQ(dlg->tipText(), "Bed temp.: -5 is outside 0 to 200. It is set back to 55.");
    type("TextFieldPlatform", "80");
    EXPECT_EQ(dlg->tipText(), "");
    type("TextFieldPlatform", "2e2");
    EXPECT_EQ(text("TextFieldPlatform"), "80");
    EXPECT_EQ(dlg->tipText(),
              "Bed temp.: 2e2 is not a plain number. It is set back to 80.");
    type("TFLayerH", "0.3");
    EXPECT_EQ(dlg->tipText(), "") << "a value taken in another field";
    type("TFLayerH", "0.05");
    EXPECT_EQ(text("TFLayerH"), "0.3");

    type("TextFieldFileName", "a/b");
    type("TextFieldExtrude", "0");
    EXPECT_EQ(dlg->tipText(), "Nozzle temp.: 0 is outside 170 to 260. It is set back to 220.");
    type("TextFieldExtrude", "230");
    EXPECT_EQ(dlg->tipText(), lookupWord("PARA_NAME_BAD"));
    EXPECT_FALSE(find("BtnOK")->isEnabled());
}

// A print speed above what the top layers or the outer walls take is kept (the rest of the
// print gets it) and said before anything is sliced: OK with it still in the field stays
// open once.
TEST_F(PrintParaDialog, APrintSpeedTheTopLayersOrOuterWallsDoNotReachIsKeptAndSaid) {
    const std::string said =
        "Speed (mm/s): 230 is kept, but the outer walls print at 200 at most and the top layers at 70.";
    UserDefault::getInstance()->setStringForKey("PRINT_PARA_SPEED", "230");
    open();
    EXPECT_EQ(text("TFSpeed"), "230");
    EXPECT_EQ(dlg->tipText(), said) << "a stored speed is said as the dialog opens";
    const struct {
        const char* typed;
        const char* said;
    } speeds[] = {
        {"70", ""},
        {"70.5", "Speed (mm/s): 70.5 is kept, but the top layers print at 70 at most."},
        {"200", "Speed (mm/s): 200 is kept, but the top layers print at 70 at most."},
        {"215", "Speed (mm/s): 215 is kept, but the outer walls print at 200 at most and the top layers at 70."},
        {"50", ""},
    };
    for (const auto& s : speeds) {
        type("TFSpeed", s.typed);
        EXPECT_EQ(text("TFSpeed"), s.typed);
        EXPECT_EQ(dlg->tipText(), s.said) << s.typed;
    }
    typeStillFocused("TFSpeed", "230");
    dlg->onDialogButton(find("BtnOK"));
    ASSERT_EQ(owner.calls, 0) << "OK went on without saying what the outer walls get";
    EXPECT_EQ(dlg->tipText(), said);
    dlg->onDialogButton(find("BtnOK"));
    ASSERT_EQ(owner.calls, 1);
    EXPECT_FLOAT_EQ(owner.last.printSpeed, 230.0f);
}

// The G-code's lines without their comments, each as often as it occurs, and the lines one
// G-code has beyond another's.
using GcodeLines = std::multiset<std::string>;
GcodeLines gcodeLines(const std::string& gcode) {
    GcodeLines out;
    std::istringstream in(gcode);
    for (std::string line; std::getline(in, line);) {
        line = line.substr(0, line.find(';'));
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) out.insert(line);
    }
    return out;
}
GcodeLines beyond(const GcodeLines& a, const GcodeLines& b) {
    GcodeLines out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}
bool anyStarts(const GcodeLines& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}
bool allStart(const GcodeLines& lines, std::initializer_list<const char*> prefixes) {
    return std::all_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return std::any_of(prefixes.begin(), prefixes.end(), [&](const char* p) { return l.rfind(p, 0) == 0; });
    });
}
// The G-code's text layer by layer (from each ";layer:" mark to the next).
std::vector<std::string> gcodeLayers(const std::string& gcode) {
    std::vector<std::string> out;
    for (std::size_t at = gcode.find(";layer:"); at != std::string::npos;) {
        const std::size_t next = gcode.find(";layer:", at + 1);
        out.push_back(gcode.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return out;
}
// The fastest speed of the moves that lay lines (their own "G1 F" lines), in mm/min.
double fastestLaying(const GcodeLines& lines) {
    double most = 0.0;
    for (const std::string& l : lines)
        if (l.rfind("G1 F", 0) == 0) most = std::max(most, std::strtod(l.c_str() + 4, nullptr));
    return most;
}
// The millimetres of line a layer lays.
double laidLength(const testkit::PrintedLayer& layer) {
    double length = 0.0;
    for (const testkit::PrintedMove& m : layer.moves) length += std::hypot(m.x1 - m.x0, m.y1 - m.y0);
    return length;
}
// Filament per millimetre of line laid, layer by layer.
std::vector<double> filamentPerMm(const std::string& gcode) {
    std::vector<double> out;
    for (const testkit::PrintedLayer& layer : testkit::readPrintedLayers(gcode)) {
        const double length = laidLength(layer);
        if (length > 0.0) out.push_back(layer.filament / length);
    }
    return out;
}

// The moves of a G-code in order, read on their own: where each goes, the filament it
// pushes (E forward; negative back) and the feed it runs at, with the layer it lies in.
struct GcodeMove {
    int layer = -1;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, filament = 0, feed = 0;
    bool xy = false, z = false;
    double length() const { return std::hypot(x1 - x0, y1 - y0); }
    bool laying() const { return xy && filament > 0.0; }
};
std::vector<GcodeMove> gcodeMoves(const std::string& gcode) {
    std::vector<GcodeMove> out;
    std::istringstream in(gcode);
    double x = 0, y = 0, e = 0, feed = 0;
    int layer = -1;
    auto word = [](const std::string& l, char w, double& v) {
        const std::size_t at = l.find(std::string(" ") + w);
        if (at == std::string::npos) return false;
        v = std::strtod(l.c_str() + at + 2, nullptr);
        return true;
    };
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(";layer:", 0) == 0) ++layer;
        line = line.substr(0, line.find(';'));
        double v = 0;
        if (line.rfind("G92", 0) == 0 && word(line, 'E', v)) e = v;
        if (line.rfind("M108", 0) == 0) e = 0;
        if (line.rfind("G1 ", 0) != 0 && line.rfind("G0 ", 0) != 0) continue;
        GcodeMove m;
        m.layer = layer;
        m.x0 = m.x1 = x;
        m.y0 = m.y1 = y;
        if (word(line, 'F', v)) feed = v;
        m.feed = feed;
        m.xy = word(line, 'X', m.x1) | word(line, 'Y', m.y1);
        m.z = word(line, 'Z', v);
        if (word(line, 'E', v)) {
            m.filament = v - e;
            e = v;
        }
        x = m.x1;
        y = m.y1;
        if (m.xy || m.z || m.filament != 0.0) out.push_back(m);
    }
    return out;
}
// Each run of lines laid after a travel: its moves in order.
std::vector<std::vector<GcodeMove>> layingRuns(const std::vector<GcodeMove>& moves) {
    std::vector<std::vector<GcodeMove>> runs;
    bool open = false;
    for (const GcodeMove& m : moves) {
        if (m.laying()) {
            if (!open) runs.emplace_back();
            runs.back().push_back(m);
            open = true;
        } else if (m.xy || m.z) {
            open = false;
        }
    }
    return runs;
}
// The refills after retractions (E forward without moving): filament and feed.
std::vector<GcodeMove> refills(const std::string& gcode) {
    std::vector<GcodeMove> out;
    for (const GcodeMove& m : gcodeMoves(gcode))
        if (!m.xy && !m.z && m.filament > 0.0) out.push_back(m);
    return out;
}
// The area each layer's lines cover, lines as wide as the jobs' pen.
std::vector<double> layerAreas(const std::string& gcode) {
    std::vector<double> out;
    for (const testkit::PrintedLayer& layer : testkit::readPrintedLayers(gcode)) out.push_back(laidLength(layer) * slicingtest::kJobPen);
    return out;
}
// Every run of lines laid at least startDistance long starts at ratio times its full feed
// and reaches it in even steps, at startDistance. A run that ends at one of purge's points
// (a purge's own line) is no run of the body: it keeps one feed, purgeFeed.
void expectStartRamps(const std::string& gcode, double ratio, double startDistance,
                      const std::set<std::pair<double, double>>& purge = {}, double purgeFeed = 0.0) {
    int checked = 0;
    for (const std::vector<GcodeMove>& run : layingRuns(gcodeMoves(gcode))) {
        if (purge.count({run.back().x1, run.back().y1})) {
            for (const GcodeMove& m : run) EXPECT_EQ(m.feed, purgeFeed) << "a purge's line";
            continue;
        }
        double total = 0.0;
        for (const GcodeMove& m : run) total += m.length();
        if (total < startDistance + 1.0) continue;
        const double full = run.back().feed;
        EXPECT_NEAR(run.front().feed, ratio * full, 0.01) << "a run's first line";
        double at = 0.0, reached = -1.0, last = 0.0;
        for (const GcodeMove& m : run) {
            EXPECT_GE(m.feed, last - 1e-6) << "the feed only rises along a run";
            // The coordinates are written to a thousandth of a mm.
            const double step = std::floor(at / (startDistance / 4) + 1e-3);
            if (step < 4) {
                EXPECT_NEAR(m.feed, full * (ratio + (1.0 - ratio) * step / 4), 0.01) << "at " << at << " mm";
            }
            if (reached < 0 && std::fabs(m.feed - full) < 1e-6) reached = at;
            last = m.feed;
            at += m.length();
        }
        EXPECT_NEAR(reached, startDistance, 0.01) << "the full feed from";
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no run long enough";
}
// The hole fill of the rows' letter (a 24 x 16 mm ring with a 8 x 6 mm counter, walls 1 mm,
// open at the bed and the top): its hollow, from the letter's own numbers, `margin` mm
// smaller all round (negative: larger).
bool inHollow(double x, double y, double margin) {
    x = std::fabs(x);
    y = std::fabs(y);
    return x < 11.0 - margin && y < 7.0 - margin && !(x < 5.0 + margin && y < 4.0 + margin);
}
struct HoleFill {
    bool bodyKept = true;      // every move of the untouched dialog's print is still there, layer by layer
    bool allInHollow = true;   // every added move lies in the hollow (within half a path width)
    std::size_t layers = 0, filledLayers = 0;
    std::vector<double> density;  // per layer: the pattern's lines (more than 0.5 mm from the walls,
                                  // where the engine ties them together) x their spacing / that area
    std::map<int, double> byDirection;  // the pattern's length by direction (degrees mod 180, 5-degree bins)
};
// The moves a print has beyond the untouched dialog's, layer by layer (by their ends).
HoleFill holeFill(const std::string& now, const std::string& before) {
    // The engine's density: the share of the area its lines cover at their spacing (a 0.6 mm
    // line 0.25 mm thick, its sides rounded: 0.6 - 0.25 x (1 - pi / 4)).
    constexpr double kSpacing = 0.6 - 0.25 * (1.0 - M_PI / 4.0), kStep = 0.05;
    const double innerArea = 21.0 * 13.0 - 11.0 * 9.0;
    auto key = [](const testkit::PrintedMove& m) {
        return std::array<long long, 4>{std::llround(m.x0 * 1000), std::llround(m.y0 * 1000), std::llround(m.x1 * 1000),
                                        std::llround(m.y1 * 1000)};
    };
    HoleFill f;
    const auto a = testkit::readPrintedLayers(now), b = testkit::readPrintedLayers(before);
    f.layers = a.size();
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        std::multiset<std::array<long long, 4>> left;
        for (const auto& m : a[i].moves) left.insert(key(m));
        for (const auto& m : b[i].moves) {
            const auto it = left.find(key(m));
            if (it == left.end()) f.bodyKept = false;
            else left.erase(it);
        }
        double inner = 0.0;
        for (const auto& m : a[i].moves) {
            if (!left.count(key(m))) continue;
            const double len = std::hypot(m.x1 - m.x0, m.y1 - m.y0);
            const double degrees = std::fmod(std::atan2(m.y1 - m.y0, m.x1 - m.x0) * 180.0 / M_PI + 360.0, 180.0);
            const int bin = static_cast<int>(std::lround(degrees / 5.0)) * 5 % 180;
            for (double t = 0.0; t <= len; t += kStep) {
                const double x = m.x0 + (m.x1 - m.x0) * t / len, y = m.y0 + (m.y1 - m.y0) * t / len;
                f.allInHollow = f.allInHollow && inHollow(x, y, -0.35);
                if (inHollow(x, y, 0.5)) {
                    inner += kStep;
                    f.byDirection[bin] += kStep;
                }
            }
        }
        f.filledLayers += left.empty() ? 0 : 1;
        f.density.push_back(inner * kSpacing / innerArea);
    }
    f.bodyKept = f.bodyKept && a.size() == b.size();
    return f;
}
// The share of the pattern's length that runs in the given directions (degrees mod 180).
double shareAlong(const HoleFill& f, std::initializer_list<int> directions) {
    double all = 0.0, along = 0.0;
    for (const auto& [bin, len] : f.byDirection) {
        all += len;
        for (int d : directions) along += bin == d ? len : 0.0;
    }
    return all > 0.0 ? along / all : 0.0;
}
// The number after " <w>" on a G-code line (before any comment), else fallback.
double gcodeWord(const std::string& line, char w, double fallback) {
    const std::size_t end = std::min(line.find(';'), line.size());
    for (std::size_t i = 1; i + 1 < end; ++i)
        if (line[i] == w && line[i - 1] == ' ') return std::strtod(line.c_str() + i + 1, nullptr);
    return fallback;
}
std::vector<std::string> textLines(const std::string& gcode) {
    std::vector<std::string> out;
    std::istringstream in(gcode);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}
// The line of the print's first change of extruder (after the start's choice of one).
std::size_t firstChange(const std::vector<std::string>& lines) {
    bool printing = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        printing = printing || lines[i].rfind(";layer:", 0) == 0;
        if (printing && lines[i].rfind("M108 T", 0) == 0) return i;
    }
    return lines.size();
}
// How far the tool left at the first change was drawn back right before it: the drop of E
// on the last E move before the change, when that move goes nowhere in X/Y.
double retractAtChange(const std::string& gcode) {
    const std::vector<std::string> lines = textLines(gcode);
    std::vector<double> e;  // E values before the change, latest first
    bool retract = false;
    for (std::size_t i = firstChange(lines); i-- > 0 && e.size() < 2;) {
        const double v = gcodeWord(lines[i], 'E', NAN);
        if (lines[i].rfind("G1 ", 0) != 0 || std::isnan(v)) continue;
        if (e.empty()) retract = std::isnan(gcodeWord(lines[i], 'X', NAN)) && std::isnan(gcodeWord(lines[i], 'Y', NAN));
        e.push_back(v);
    }
    return retract && e.size() == 2 ? e[1] - e[0] : 0.0;
}
// The purge right after the first change: the moves from the change's "G92 E0" to the next.
struct Purge {
    bool found = false;
    double z = 0.0;        // the nozzle's height while it lays
    double top = 0.0;      // the height of the next line of the body
    double length = 0.0;   // mm of line laid
    double filament = 0.0; // mm of filament laid (primes and their retractions aside)
    double feed = 0.0;     // mm/min of the laying
    std::vector<std::pair<double, double>> points;
};
Purge purgeAtChange(const std::string& gcode) {
    const std::vector<std::string> lines = textLines(gcode);
    Purge p;
    std::size_t i = firstChange(lines) + 2;
    double x = 0.0, y = 0.0, z = 0.0, e = 0.0;
    for (; i < lines.size() && lines[i].rfind("G92", 0) != 0; ++i) {
        const std::string& l = lines[i];
        z = gcodeWord(l, 'Z', z);
        const double nx = gcodeWord(l, 'X', x), ny = gcodeWord(l, 'Y', y), ne = gcodeWord(l, 'E', e);
        if (ne > e && (nx != x || ny != y)) {
            p.found = true;
            p.z = z;
            p.length += std::hypot(nx - x, ny - y);
            p.filament += ne - e;
            if (p.feed == 0.0) p.feed = gcodeWord(l, 'F', 0.0);
            p.points.emplace_back(nx, ny);
        }
        x = nx, y = ny, e = ne;
    }
    for (; i < lines.size(); ++i) {
        z = gcodeWord(lines[i], 'Z', z);
        if (!std::isnan(gcodeWord(lines[i], 'X', NAN)) && gcodeWord(lines[i], 'E', 0.0) > 0.0) break;
    }
    p.top = z;
    return p;
}
// The laying feed rates ("G1 F" lines) in order, each with whether it lies in the layer of
// the first change.
std::vector<std::pair<bool, double>> layingFeeds(const std::string& gcode) {
    const std::vector<std::string> lines = textLines(gcode);
    const std::size_t change = firstChange(lines);
    std::vector<int> layerOf(lines.size());
    for (std::size_t i = 0, layer = 0; i < lines.size(); ++i) layerOf[i] = layer += lines[i].rfind(";layer:", 0) == 0;
    std::vector<std::pair<bool, double>> out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind("G1 F", 0) == 0)
            out.emplace_back(change < lines.size() && layerOf[i] == layerOf[change], std::strtod(lines[i].c_str() + 4, nullptr));
    return out;
}
// Each laying feed rate of the change's layer is share times the untouched dialog's there;
// every other is the same.
void expectFeedsAtChange(const std::string& now, const std::string& before, double share) {
    const auto a = layingFeeds(now), b = layingFeeds(before);
    ASSERT_EQ(a.size(), b.size());
    int changed = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].first, b[i].first);
        EXPECT_NEAR(a[i].second, b[i].second * (a[i].first ? share : 1.0), 1e-3) << "feed rate " << i;
        changed += a[i].first;
    }
    EXPECT_GT(changed, 0) << "no laying in the layer of the change";
}
// The least distance of the purge's points from the box of the body's lines (every laying
// move but the purge's own).
double gapToBody(const std::string& gcode, const Purge& p) {
    const std::set<std::pair<double, double>> purge(p.points.begin(), p.points.end());
    double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
    for (const testkit::PrintedLayer& layer : testkit::readPrintedLayers(gcode))
        for (const testkit::PrintedMove& m : layer.moves)
            if (!purge.count({m.x1, m.y1})) {
                x0 = std::min({x0, m.x0, m.x1}), x1 = std::max({x1, m.x0, m.x1});
                y0 = std::min({y0, m.y0, m.y1}), y1 = std::max({y1, m.y0, m.y1});
            }
    double least = 1e30;
    for (const auto& [x, y] : p.points)
        least = std::min(least, std::hypot(std::max({x0 - x, 0.0, x - x1}), std::max({y0 - y, 0.0, y - y1})));
    return least;
}
// The program's own reading of the G-code and its estimate of time and filament.
PrintEstimate estimateOf(const std::string& gcode) {
    testkit::TempDir d;
    std::ofstream(d.file("g.g")) << gcode;
    std::vector<GcodeLayer> layers;
    GcodeParser parser;
    EXPECT_EQ(parser.loadGcodeFile(d.file("g.g"), layers), 0);
    return estimatePrintTime(layers);
}
// The largest distance of the purge's points from (x, y).
double farthestFrom(const Purge& p, double x, double y) {
    double most = 0.0;
    for (const auto& [px, py] : p.points) most = std::max(most, std::hypot(px - x, py - y));
    return most;
}

// What the dialog hands over is what the printer gets. Each row types values as a person
// does (or opens on a stored one), presses OK and slices the record through qvslicer and the
// engine; its G-code is compared with the untouched dialog's, line by line (comments aside),
// and the lines that differ must be the ones the value makes. A value the dialog refuses
// gives the G-code of the value it puts back: no line differs.
TEST_F(PrintParaDialog, WhatTheDialogTakesIsWhatThePrinterGets) {
    if (!std::filesystem::exists("/usr/bin/prusa-slicer")) GTEST_SKIP() << "prusa-slicer is not installed";
    struct Gcode {
        std::string text, base;
        GcodeLines added, removed;  // beyond the untouched dialog's, and missing from it
    };
    struct Row {
        const char* what;
        std::vector<std::pair<const char*, const char*>> typed;  // field, text, in order
        int storedQuality;                                       // -100: none stored
        void (*check)(const Gcode&);
        int letter = 0;  // the letter sliced: an index into letters below
    };
    // Letters whose walls cover about 670 mm2 a layer (at 200 mm/s a layer takes longer than
    // the engine's least layer time), 430 mm2, the first closed by a board over its hollow (a
    // bridge), a small one whose hollow the hole fill rows measure, the first in two colours, and
    // a large one with a small hole (a loop short enough for the engine's own small-loop speed).
    const struct {
        IntPath outline, hole;
        std::int32_t upMode;
        bool twoColours = false;  // the lower half on one extruder, the upper half on the other
    } letters[] = {{slicingtest::rectPath(-50, -30, 50, 30), slicingtest::rectPath(-40, -20, 40, 20), kUpPlain},
                   {slicingtest::rectPath(-35, -20, 35, 20), slicingtest::rectPath(-25, -10, 25, 10), kUpPlain},
                   {slicingtest::rectPath(-50, -30, 50, 30), slicingtest::rectPath(-40, -20, 40, 20), kUpBoard},
                   {slicingtest::rectPath(-12, -8, 12, 8), slicingtest::rectPath(-4, -3, 4, 3), kUpPlain},
                   {slicingtest::rectPath(-50, -30, 50, 30), slicingtest::rectPath(-40, -20, 40, 20), kUpPlain, true},
                   {slicingtest::rectPath(-50, -30, 50, 30), slicingtest::rectPath(-4, -3, 4, 3), kUpPlain}};
    constexpr int kHoleFillLetter = 3, kTwoColours = 4, kSmallHole = 5;
    const Row rows[] = {
        {"refused texts give the value put back",
         {{"TextFieldExtrude", "2e2"}, {"TextFieldExtrude", "1e2"}, {"TextFieldExtrude", "0"},
          {"TextFieldPlatform", "4e1"}, {"TextFieldPlatform", "0x9"}, {"TFSpeed", "2e2"}, {"TFReExtrudeS", "40.5"}},
         7,
         [](const Gcode& g) {
             EXPECT_TRUE(g.added.empty() && g.removed.empty()) << g.added.size() << " lines differ";
             EXPECT_TRUE(anyStarts(gcodeLines(g.text), "M109 S220"));
             EXPECT_TRUE(anyStarts(gcodeLines(g.text), "M190 S55"));
         }},
        {"a nozzle at 200",
         {{"TextFieldExtrude", "200"}},
         -100,
         [](const Gcode& g) {
             EXPECT_TRUE(anyStarts(g.added, "M109 S200") && anyStarts(g.added, "M104 S200"));
             EXPECT_TRUE(allStart(g.added, {"M104 S200", "M109 S200"}));
             EXPECT_TRUE(allStart(g.removed, {"M104 S220", "M109 S220"}));
         }},
        {"a bed at 60",
         {{"TextFieldPlatform", "60"}},
         -100,
         [](const Gcode& g) {
             EXPECT_TRUE(anyStarts(g.added, "M190 S60"));
             EXPECT_TRUE(allStart(g.added, {"M190 S60", "M140 S60"}));
             EXPECT_TRUE(allStart(g.removed, {"M190 S55", "M140 S55"}));
         }},
        {"250 mm/s: the outer walls at the 200 mm/s the dialog said",
         {{"TFSpeed", "250"}},
         -100,
         [](const Gcode& g) {
             EXPECT_TRUE(g.added.count("G1 F12000"));
             EXPECT_EQ(fastestLaying(gcodeLines(g.text)), 12000.0);
             EXPECT_TRUE(g.removed.count("G1 F3000"));
             // This letter's walls are all outer walls; the engine's record of what it was
             // given shows the 250 kept for every other line.
             EXPECT_NE(g.text.find("\n; perimeter_speed = 250\n"), std::string::npos);
             EXPECT_NE(g.text.find("\n; infill_speed = 250\n"), std::string::npos);
             EXPECT_NE(g.text.find("\n; external_perimeter_speed = 200\n"), std::string::npos);
         }},
        {"250 mm/s on a letter whose layers take less than the engine's least layer time",
         {{"TFSpeed", "250"}},
         -100,
         [](const Gcode& g) {
             // A few seconds a layer at 250 mm/s, above the slow-down area: every layer after
             // the first lays its walls (all outer walls) at the 200 mm/s the dialog said.
             int layers = 0;
             for (const std::string& layer : gcodeLayers(g.text)) {
                 if (++layers == 1) continue;
                 EXPECT_EQ(fastestLaying(gcodeLines(layer)), 12000.0) << "layer " << layers;
             }
             EXPECT_GT(layers, 10);
         },
         1},
        {"10.5 mm/s: a small hole's short loop and the gap fill too",
         {{"TFSpeed", "10.5"}},
         -100,
         [](const Gcode& g) {
             // The hole's loop (28 mm) is short enough for the engine's own small-loop speed
             // of 15 mm/s, and the layers are too large to be slowed down: no line after the
             // first layer (20 mm/s) is laid faster than typed.
             int layers = 0;
             for (const std::string& layer : gcodeLayers(g.text)) {
                 if (++layers > 1) {
                     EXPECT_LE(fastestLaying(gcodeLines(layer)), 630.0) << "layer " << layers;
                 }
             }
             EXPECT_GT(layers, 10);
             EXPECT_NE(g.text.find("\n; small_perimeter_speed = 10.5\n"), std::string::npos);
             EXPECT_NE(g.text.find("\n; gap_fill_speed = 10.5\n"), std::string::npos);
         },
         kSmallHole},
        {"215 mm/s on a board: its top at the 70 mm/s the dialog said",
         {{"TFSpeed", "215"}},
         -100,
         [](const Gcode& g) {
             // The lines the engine marks as the top's, each at the feed it is laid at.
             double fastestTop = 0.0, feed = 0.0;
             bool top = false;
             std::istringstream in(g.text);
             for (std::string l; std::getline(in, l);) {
                 if (l.rfind(";TYPE:", 0) == 0) top = l == ";TYPE:Top solid infill";
                 l = l.substr(0, l.find(';'));
                 const std::size_t f = l.find(" F");
                 if (l.rfind("G1 ", 0) == 0 && f != std::string::npos) feed = std::strtod(l.c_str() + f + 2, nullptr);
                 if (top && l.rfind("G1 X", 0) == 0 && l.find(" E") != std::string::npos)
                     fastestTop = std::max(fastestTop, feed);
             }
             EXPECT_EQ(fastestTop, 4200.0);
             EXPECT_NE(g.text.find("\n; perimeter_speed = 215\n"), std::string::npos);
         },
         2},
        {"10.5 mm/s",
         {{"TFSpeed", "10.5"}},
         -100,
         [](const Gcode& g) {
             EXPECT_TRUE(g.added.count("G1 F630"));
             EXPECT_FALSE(gcodeLines(g.text).count("G1 F600"));
             EXPECT_FALSE(gcodeLines(g.text).count("G1 F3000"));
         }},
        {"a first layer at 10.5 mm/s",
         {{"TFFirstSpeed", "10.5"}},
         -100,
         [](const Gcode& g) {
             EXPECT_TRUE(g.added.count("G1 F630"));
             EXPECT_TRUE(g.removed.count("G1 F1200"));
             // The first lines of each run start slower, in steps up to the 630.
             EXPECT_TRUE(allStart(g.added, {"G1 F630", "M106", "G1 X"}));
             for (const std::string& l : g.added)
                 if (l.rfind("G1 X", 0) == 0) {
                     const double feed = std::strtod(l.c_str() + l.find(" F") + 2, nullptr);
                     EXPECT_TRUE(feed == 378 || feed == 441 || feed == 504 || feed == 567 || feed == 630) << l;
                 }
         }},
        {"travel at 150.5 mm/s",
         {{"TFITravelSpeed", "150.5"}},
         -100,
         [](const Gcode& g) {
             EXPECT_TRUE(anyStarts(g.added, "G1 X") && g.added.size() > 10);
             // Z moves have a speed of their own; the fan follows the layer's time.
             for (const std::string& l : g.added)
                 EXPECT_TRUE((l.find(" F9030") != std::string::npos && l.find(" Z") == std::string::npos) ||
                             l.rfind("M106", 0) == 0)
                     << l;
             for (const std::string& l : gcodeLines(g.text)) EXPECT_EQ(l.find(" F13200"), std::string::npos) << l;
         }},
        {"retraction at 41 mm/s",
         {{"TFReExtrudeS", "41"}},
         -100,
         [](const Gcode& g) {
             // The untouched dialog's 300 mm/s reaches the printer as typed too.
             EXPECT_TRUE(g.removed.count("G1 E-10.00000 F18000"));
             EXPECT_TRUE(g.added.count("G1 E-10.00000 F2460"));
             EXPECT_TRUE(allStart(g.added, {"G1 E", "M106"}));  // the fan follows the layer's time
         }},
        {"first-layer extrusion 200 % (the other layers 120 %)",
         {{"TFFirstExtrude", "200"}},
         -100,
         [](const Gcode& g) {
             const std::vector<double> now = filamentPerMm(g.text), before = filamentPerMm(g.base);
             ASSERT_EQ(now.size(), before.size());
             ASSERT_GT(now.size(), 2u);
             EXPECT_NEAR(now[0] / before[0], 200.0 / 120.0, 1e-3);
             for (std::size_t i = 1; i < now.size(); ++i) EXPECT_NEAR(now[i] / before[i], 1.0, 1e-6) << "layer " << i;
         }},
        {"refills after a retraction at 300 mm/s",
         {{"TFExtrudeS", "300"}},
         -100,
         [](const Gcode& g) {
             const std::vector<GcodeMove> now = refills(g.text), before = refills(g.base);
             ASSERT_EQ(now.size(), before.size());
             ASSERT_FALSE(now.empty());
             for (std::size_t i = 0; i < now.size(); ++i) {
                 EXPECT_EQ(before[i].feed, 200 * 60.0);
                 EXPECT_EQ(now[i].feed, 300 * 60.0);
                 EXPECT_EQ(now[i].filament, before[i].filament);
             }
             EXPECT_TRUE(allStart(g.added, {"G1 E", "M106"}));
         }},
        {"refills after a retraction at 5 mm/s",
         {{"TFExtrudeS", "5"}},
         -100,
         [](const Gcode& g) {
             for (const GcodeMove& m : refills(g.text)) EXPECT_EQ(m.feed, 5 * 60.0);
             EXPECT_FALSE(refills(g.text).empty());
         }},
        {"10 mm pushed in after every retraction of 10 mm",
         {{"TFExtrudeL", "10"}},
         -100,
         [](const Gcode& g) {
             const std::vector<GcodeMove> now = refills(g.text), before = refills(g.base);
             ASSERT_EQ(now.size(), before.size());
             ASSERT_FALSE(now.empty());
             for (std::size_t i = 0; i < now.size(); ++i) {
                 EXPECT_NEAR(before[i].filament, 10.0, 1e-5);
                 EXPECT_NEAR(now[i].filament, 20.0, 1e-5);
             }
         }},
        {"travel acceleration 8000 mm/s2",
         {{"TFITravelAcc", "8000"}},
         -100,
         [](const Gcode& g) {
             EXPECT_EQ(g.added, GcodeLines({"M201 X8000 Y8000 Z500", "M204 T8000"}));
             EXPECT_EQ(g.removed, GcodeLines({"M201 X2000 Y2000 Z500", "M204 T2000"}));
         }},
        {"Z acceleration 100 mm/s2",
         {{"TFZAcc", "100"}},
         -100,
         [](const Gcode& g) {
             EXPECT_EQ(g.added, GcodeLines({"M201 X2000 Y2000 Z100"}));
             EXPECT_EQ(g.removed, GcodeLines({"M201 X2000 Y2000 Z500"}));
         }},
        {"Z moves at 100 mm/s",
         {{"TFLayerHZSpeed", "100"}},
         -100,
         [](const Gcode& g) {
             int zMoves = 0;
             for (const GcodeMove& m : gcodeMoves(g.text)) {
                 if (m.z && !m.xy && m.layer >= 0) {
                     EXPECT_EQ(m.feed, 100 * 60.0);
                     ++zMoves;
                 }
             }
             int before = 0;
             for (const GcodeMove& m : gcodeMoves(g.base)) {
                 if (m.z && !m.xy && m.layer >= 0) {
                     EXPECT_EQ(m.feed, 40 * 60.0);
                     ++before;
                 }
             }
             EXPECT_EQ(zMoves, before);
             EXPECT_GT(zMoves, 10);
             EXPECT_TRUE(allStart(g.added, {"G1 Z", "M106"}));
         }},
        {"runs start at 50 % of their speed",
         {{"TFDac", "50"}},
         -100,
         [](const Gcode& g) {
             expectStartRamps(g.base, 0.6, 20.0);
             expectStartRamps(g.text, 0.5, 20.0);
         }},
        {"runs reach their speed after 150 mm",
         {{"TFDacDis", "150"}},
         -100,
         [](const Gcode& g) { expectStartRamps(g.text, 0.6, 150.0); }},
        {"layers under 500 mm2 slowed by 15 mm/s",
         {{"TFDecelate", "500"}},
         -100,
         [](const Gcode& g) {
             const std::vector<double> areas = layerAreas(g.base);
             const std::vector<GcodeMove> now = gcodeMoves(g.text), before = gcodeMoves(g.base);
             ASSERT_EQ(now.size(), before.size());
             int slowed = 0, kept = 0;
             for (std::size_t i = 0; i < now.size(); ++i) {
                 if (!before[i].laying()) {
                     EXPECT_EQ(now[i].feed, before[i].feed) << "a move that lays nothing, " << i;
                     continue;
                 }
                 // The print speed 50 less 15 mm/s, as a share of every laying speed.
                 const bool small = areas.at(static_cast<std::size_t>(before[i].layer)) < 500.0;
                 EXPECT_NEAR(now[i].feed, before[i].feed * (small ? 35.0 / 50.0 : 1.0), 0.01) << "move " << i;
                 ++(small ? slowed : kept);
             }
             EXPECT_GT(slowed, 100);
             EXPECT_GT(kept, 100);
         },
         1},
        // Refills at the walls' own speed: the engine gives the walls' lines after a refill no
        // feed of their own, and they are slowed all the same.
        {"layers under 500 mm2 slowed by 15 mm/s, refills at the walls' 50 mm/s",
         {{"TFDecelate", "500"}, {"TFExtrudeS", "50"}},
         -100,
         [](const Gcode& g) {
             const std::vector<double> areas = layerAreas(g.base);
             const std::vector<GcodeMove> now = gcodeMoves(g.text), before = gcodeMoves(g.base);
             ASSERT_EQ(now.size(), before.size());
             int slowed = 0, afterRefill = 0;
             for (std::size_t i = 0; i < now.size(); ++i) {
                 if (!before[i].laying()) continue;
                 const bool small = areas.at(static_cast<std::size_t>(before[i].layer)) < 500.0;
                 EXPECT_NEAR(now[i].feed, before[i].feed * (small ? 35.0 / 50.0 : 1.0), 0.01) << "move " << i;
                 slowed += small ? 1 : 0;
                 if (small && i > 0 && !now[i - 1].xy && now[i - 1].filament > 0.0) ++afterRefill;
             }
             EXPECT_GT(slowed, 100);
             EXPECT_GT(afterRefill, 10) << "lines laid right after a refill";
         },
         1},
        {"overhangs at 10 % of the outer walls' 50 mm/s",
         {{"TFHangSpeed", "10"}},
         -100,
         [](const Gcode& g) {
             EXPECT_TRUE(g.removed.count("G1 F1800"));  // 60 %
             EXPECT_EQ(g.added.count("G1 F300"), g.removed.count("G1 F1800"));
             // Their runs start slower still; the fan follows the layer's time.
             EXPECT_TRUE(allStart(g.added, {"G1 F300", "G1 X", "M106"}));
             EXPECT_NE(g.text.find("\n; bridge_speed = 5\n"), std::string::npos);
         },
         2},
        // The hole fill: the pattern chosen at the density typed in the hollow, every layer
        // of the letter (open at the top, so up to its top), the body's own moves kept.
        {"a triangle mesh at density 0.3",
         {{"CheckBoxMeshTri", nullptr}, {"TextFieldDensity", "0.3"}},
         -100,
         [](const Gcode& g) {
             const HoleFill f = holeFill(g.text, g.base);
             EXPECT_TRUE(f.bodyKept && f.allInHollow);
             EXPECT_EQ(f.filledLayers, f.layers);
             for (double d : f.density) EXPECT_NEAR(d, 0.3, 0.03);
             // Straight lines three ways, 60 degrees apart.
             EXPECT_GT(shareAlong(f, {45, 105, 165}), 0.95);
         },
         kHoleFillLetter},
        {"a sine-wave mesh at density 0.5",
         {{"CheckBoxMeshSin", nullptr}, {"TextFieldDensity", "0.5"}},
         -100,
         [](const Gcode& g) {
             const HoleFill f = holeFill(g.text, g.base);
             EXPECT_TRUE(f.bodyKept && f.allInHollow);
             EXPECT_EQ(f.filledLayers, f.layers);
             for (double d : f.density) EXPECT_NEAR(d, 0.5, 0.08);
             // Waves: no direction holds much of them.
             for (const auto& [bin, len] : f.byDirection) EXPECT_LT(shareAlong(f, {bin}), 0.15) << bin << " degrees";
         },
         kHoleFillLetter},
        {"a hexagon mesh at density 1 fills the hollow",
         {{"CheckBoxMeshHex", nullptr}, {"TextFieldDensity", "1"}},
         -100,
         [](const Gcode& g) {
             const HoleFill f = holeFill(g.text, g.base);
             EXPECT_TRUE(f.bodyKept && f.allInHollow);
             EXPECT_EQ(f.filledLayers, f.layers);
             for (double d : f.density) EXPECT_NEAR(d, 1.0, 0.05);
         },
         kHoleFillLetter},
        {"a triangle mesh at density 0 prints nothing more",
         {{"CheckBoxMeshTri", nullptr}, {"TextFieldDensity", "0"}},
         -100,
         [](const Gcode& g) {
             EXPECT_TRUE(g.added.empty() && g.removed.empty()) << g.added.size() << " lines differ";
         },
         kHoleFillLetter},
        {"a density without a mesh",
         {{"TextFieldDensity", "0.5"}},
         -100,
         [](const Gcode& g) {
             EXPECT_TRUE(g.added.empty() && g.removed.empty()) << g.added.size() << " lines differ";
         },
         kHoleFillLetter},
    };
    // Rows of a sign in two colours: the letter's lower half on one extruder, its upper half
    // on the other (a change of extruder half way up). The untouched dialog purges 230 mm at
    // the waste wall's place (X 0 and Y 580 of a 600 mm bed, kept 5 mm inside its left edge:
    // the wall 100 mm long, 6 mm deep, its middle at -245, 283 from the bed's centre) 5 mm
    // above the layer, at 50 mm/s x 60 %.
    constexpr double kWallR = 2.7;  // the purge's circle: half the wall's depth less half a line
    const Row twoColourRows[] = {
        {"two colours, the untouched dialog", {}, -100,
         [](const Gcode& g) {
             EXPECT_TRUE(g.added.empty() && g.removed.empty());
             const Purge p = purgeAtChange(g.text);
             ASSERT_TRUE(p.found);
             EXPECT_NEAR(p.length, 230.0, 0.03);  // points to the thousandth
             EXPECT_EQ(p.feed, 50.0 * 0.6 * 60.0);
             EXPECT_NEAR(p.z - p.top, 5.0, 1e-3);
             EXPECT_LE(farthestFrom(p, -245.0, 283.0), kWallR + 1e-3);
             EXPECT_NEAR(retractAtChange(g.text), 1.3, 1e-4);
             // A line like the body's own: as much filament per mm as the engine's lines.
             const std::vector<double> body = filamentPerMm(g.text);
             ASSERT_GT(body.size(), 3u);
             EXPECT_NEAR(p.filament / p.length, body[2], 0.15 * body[2]);
             // With the dialog's start of runs (60 % rising over 20 mm): the body's runs rise,
             // on the new colour's first layer too, the purge keeps its speed, and the
             // program's own reader takes the whole print on both extruders.
             expectStartRamps(g.text, 0.6, 20.0, {p.points.begin(), p.points.end()}, p.feed);
             const PrintEstimate e = estimateOf(g.text);
             EXPECT_GT(e.minutes, 0.0f);
             EXPECT_GT(e.filament0Metres, 0.0f);
             EXPECT_GT(e.filament1Metres, 0.0f);
         }},
        {"two colours, the upper ends: retract 100 mm, 10 %, 500 mm at X 600 Y 600",
         {{"TFRetractExtrude", "100"}, {"TFColorSpeed", "10"}, {"TFWaste", "500"}, {"TFWasteWallX", "600"},
          {"TFWasteWallY", "600"}},
         -100,
         [](const Gcode& g) {
             EXPECT_NEAR(retractAtChange(g.text), 100.0, 1e-4);
             expectFeedsAtChange(g.text, g.base, 10.0 / 60.0);
             const Purge p = purgeAtChange(g.text);
             EXPECT_NEAR(p.length, 500.0, 0.05);
             EXPECT_EQ(p.feed, 50.0 * 0.1 * 60.0);
             // The program's estimate counts the longer purge on the new colour's extruder (0).
             const PrintEstimate now = estimateOf(g.text), before = estimateOf(g.base);
             EXPECT_NEAR((now.filament0Metres - before.filament0Metres) * 1000.0,
                         p.filament - purgeAtChange(g.base).filament, 1.0);
             EXPECT_GT(now.minutes, before.minutes);
             // The wall kept 5 mm inside the bed's right and far edges.
             EXPECT_LE(farthestFrom(p, 300.0 - 5.0 - 50.0, 300.0 - 3.0), kWallR + 1e-3);
         }},
        {"two colours, the lower ends: no retraction, 100 %, 1 mm at X 0 Y 0",
         {{"TFRetractExtrude", "0"}, {"TFColorSpeed", "100"}, {"TFWaste", "1"}, {"TFWasteWallY", "0"}},
         -100,
         [](const Gcode& g) {
             EXPECT_EQ(retractAtChange(g.text), 0.0);
             expectFeedsAtChange(g.text, g.base, 100.0 / 60.0);
             const Purge p = purgeAtChange(g.text);
             EXPECT_NEAR(p.length, 1.0, 1e-3);
             EXPECT_EQ(p.feed, 50.0 * 60.0);
             // The wall stays on the bed's far half: its front edge at the middle.
             EXPECT_LE(farthestFrom(p, -245.0, 3.0), kWallR + 1e-3);
         }},
        {"two colours, waste extrusion of 40 mm, 8 mm above, 20 mm beside",
         {{"ButtonAdv", nullptr}, {"BtnCColor", nullptr}, {"RadioWasteSpin", nullptr}, {"TFWaste", "40"},
          {"TFWasteZ", "8"}, {"TFWasteOff", "20"}},
         -100,
         [](const Gcode& g) {
             const Purge p = purgeAtChange(g.text);
             ASSERT_TRUE(p.found);
             EXPECT_NEAR(p.length, 40.0, 0.01);
             EXPECT_EQ(p.feed, 15.0 * 60.0);
             EXPECT_NEAR(p.z - p.top, 8.0, 1e-3);
             const double gap = gapToBody(g.text, p);
             EXPECT_GE(gap, 20.0);
             EXPECT_LE(gap, 20.0 + 1.0);
         }},
        {"two colours, waste extrusion 5 mm above, 25 mm beside",
         {{"ButtonAdv", nullptr}, {"BtnCColor", nullptr}, {"RadioWasteSpin", nullptr}, {"TFWasteZ", "5"},
          {"TFWasteOff", "25"}},
         -100,
         [](const Gcode& g) {
             const Purge p = purgeAtChange(g.text);
             EXPECT_NEAR(p.length, 230.0, 0.03);  // points to the thousandth
             EXPECT_NEAR(p.z - p.top, 5.0, 1e-3);
             const double gap = gapToBody(g.text, p);
             EXPECT_GE(gap, 25.0);
             EXPECT_LE(gap, 25.0 + 1.0);
         }},
    };
    auto sliced = [&](const PrintParams& params, int letter) {
        testkit::TempDir jobDir;
        const auto& l = letters[letter];
        ModelItem body = slicingtest::letterBody({l.outline, l.hole}, 4.0f, l.upMode);
        if (l.twoColours)
            for (int i = 0; i < 10; ++i) {
                body.layerBands.tops[i] = 0.1f * static_cast<float>(i + 1);
                body.layerBands.extruders[i] = i < 5 ? 1 : 0;
            }
        SliceJob job = slicingtest::jobOver({body}, jobDir);
        job.params = params;
        const slicingtest::SliceRun run = slicingtest::sliceJob(job, false, {"QVSLICER_SAME_BYTES=1"});
        EXPECT_EQ(run.process.exitCode, 0) << run.process.output;
        std::ifstream in(run.gcodePath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    open();
    dlg->onDialogButton(find("BtnOK"));
    ASSERT_EQ(owner.calls, 1);
    // The untouched dialog's G-code of each letter, sliced once.
    const PrintParams untouched = owner.last;
    std::map<int, std::string> bases;
    bases[0] = sliced(untouched, 0);
    ASSERT_FALSE(bases[0].empty());
    auto check = [&](const Row& row, int letter) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove(dir.file("settings.json"));
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
        if (row.storedQuality != -100) UserDefault::getInstance()->setIntegerForKey("PRINT_PARA__QUAL", row.storedQuality);
        open();
        for (const auto& [name, typed] : row.typed) {
            if (typed) type(name, typed);
            else click(name);  // a check box
        }
        dlg->onDialogButton(find("BtnOK"));
        if (owner.calls == 0) dlg->onDialogButton(find("BtnOK"));  // once more after a note
        ASSERT_EQ(owner.calls, 1);
        Gcode g;
        g.text = sliced(owner.last, letter);
        if (!bases.count(letter)) bases[letter] = sliced(untouched, letter);
        g.base = bases[letter];
        const GcodeLines now = gcodeLines(g.text), before = gcodeLines(g.base);
        g.added = beyond(now, before);
        g.removed = beyond(before, now);
        row.check(g);
    };
    for (const Row& row : rows) check(row, row.letter);
    for (const Row& row : twoColourRows) check(row, kTwoColours);
}

// The waste wall is not built (the purge falls onto the bed at its place): the dialog says
// so whenever the wall mode is in view, and takes the words back for waste extrusion.
TEST_F(PrintParaDialog, TheWallModeSaysNoWallIsBuilt) {
    const std::string said = lookupWordFilled("PARA_NOTE_WALL", {lookupWord("TABCC_MOD"), lookupWord("TABCC_MODWALL")});
    open();
    EXPECT_EQ(dlg->tipText(), "");
    click("ButtonAdv");
    click("BtnCColor");
    EXPECT_EQ(dlg->tipText(), said) << "the tab opens on the wall mode";
    click("RadioWasteSpin");
    EXPECT_EQ(dlg->tipText(), "");
    click("RadioWasteWall");
    EXPECT_EQ(dlg->tipText(), said);
    // No purge at all (a length under 1 mm): the note does not say that each change purges.
    const std::string none =
        lookupWordFilled("PARA_NOTE_WALL_NONE", {lookupWord("TABCC_MOD"), lookupWord("TABCC_MODWALL")});
    tapAndType("TFWaste", "0");
    testkit::typeKey(KeyCode::KEY_ENTER);
    EXPECT_EQ(dlg->tipText(), none);
    click("BtnCColor");
    EXPECT_EQ(dlg->tipText(), none);
    tapAndType("TFWaste", "40");
    testkit::typeKey(KeyCode::KEY_ENTER);
    EXPECT_EQ(dlg->tipText(), said);
    click("BtnNormal");
    click("BtnOK");
    EXPECT_EQ(owner.calls, 1) << "a note, not a refusal: OK goes on";
}

// A purge shorter than 1 mm is none: a length between 0 and 1 is taken, and said, as it is
// typed and when a stored one opens the dialog; OK stays open once for the words.
TEST_F(PrintParaDialog, APurgeShorterThanAMillimetreIsSaid) {
    ASSERT_STREQ(kAdvancedRows[kWasteLengthRow].field, "TFWaste");
    const std::string said = lookupWordFilled("PARA_NOTE_PURGE", {lookupWord("TABCC_LEN"), "0.5"});
    open();
    type("TFWaste", "0.5");
    EXPECT_EQ(dlg->tipText(), said);
    type("TFWaste", "1");
    EXPECT_EQ(dlg->tipText(), "");
    type("TFWaste", "0");
    EXPECT_EQ(dlg->tipText(), "") << "no purge was asked for";
    typeStillFocused("TFWaste", "0.5");
    dlg->onDialogButton(find("BtnOK"));
    ASSERT_EQ(owner.calls, 0) << "OK went on without saying that no purge is made";
    EXPECT_EQ(dlg->tipText(), said);
    dlg->onDialogButton(find("BtnOK"));
    ASSERT_EQ(owner.calls, 1);
    EXPECT_FLOAT_EQ(owner.last.wasteLength, 0.5f);
    open();
    EXPECT_EQ(dlg->tipText(), said) << "the stored length is said as the dialog opens";
}

TEST_F(PrintParaDialog, ARefusedDensityIsNeitherStoredNorSliced) {
    open();
    type("TextFieldDensity", "0.3");
    type("TextFieldDensity", "5");
    EXPECT_EQ(text("TextFieldDensity"), "0.3") << "the density before the refused one";
    ASSERT_TRUE(testkit::tapNode(find("BtnOK")));
    ASSERT_EQ(owner.calls, 1);
    EXPECT_FLOAT_EQ(owner.last.density, 0.3f);
    open();
    EXPECT_EQ(text("TextFieldDensity"), "0.3");
}

TEST_F(PrintParaDialog, OkThatHadToReplaceATypedValueStaysOpenAndSaysWhy) {
    open();
    typeStillFocused("TFSpeed", "99999");
    // OK while the value is still being typed: the leave-field check replaces it.
    dlg->onDialogButton(find("BtnOK"));
    EXPECT_EQ(owner.calls, 0);
    EXPECT_EQ(text("TFSpeed"), "50");
    EXPECT_NE(dlg->tipText(), "");
    EXPECT_NE(scene->getChildByName("paraDlg"), nullptr);
    dlg->onDialogButton(find("BtnOK"));
    EXPECT_EQ(owner.calls, 1);
    EXPECT_FLOAT_EQ(owner.last.printSpeed, 50.0f);
}

// OK tapped at once after typing, as a person does: the tap that ends the typing is the one
// that presses OK. A value the field takes goes on at once, into the record and the store;
// a refused one keeps the dialog open with its sentence and the value the field shows then
// is what a second OK hands over; a noted one keeps it open once. Every number field.
TEST_F(PrintParaDialog, OkTappedWhileTypingChecksTheValueAsLeavingTheFieldDoes) {
    const struct {
        const char* field;
        const char* captionWord;
        const char* key;  // the stored text
        const char* taken;
    } rows[] = {
        {"TextFieldPlatform", "PARA_PlatForm", nullptr, "80"},
        {"TextFieldExtrude", "PARA_ExtrudeTemp", nullptr, "205"},
        {"TextFieldDensity", "PARA_PlatFormMesh2", "PRINT_PARA_DENSITY", "0.2"},
        {"TFLayerH", nullptr, nullptr, "0.3"},         {"TFExtrude", nullptr, nullptr, "130"},
        {"TFSpeed", nullptr, nullptr, "65"},           {"TFITravelSpeed", nullptr, nullptr, "250"},
        {"TFLayerHZ", nullptr, nullptr, "1.5"},        {"TFFirstExtrude", nullptr, nullptr, "150"},
        {"TFFirstSpeed", nullptr, nullptr, "30"},      {"TFReExtrudeS", nullptr, nullptr, "45"},
        {"TFReExtrudeL", nullptr, nullptr, "4.5"},     {"TFExtrudeS", nullptr, nullptr, "35"},
        {"TFExtrudeL", nullptr, nullptr, "2"},         {"TFRetractExtrude", nullptr, nullptr, "2.5"},
        {"TFColorSpeed", nullptr, nullptr, "80"},      {"TFWaste", nullptr, nullptr, "120"},
        {"TFWasteZ", nullptr, nullptr, "12"},          {"TFWasteOff", nullptr, nullptr, "15"},
        {"TFWasteWallX", nullptr, nullptr, "40"},      {"TFWasteWallY", nullptr, nullptr, "500"},
        {"TFDecelate", nullptr, nullptr, "300"},       {"TFDac", nullptr, nullptr, "90"},
        {"TFDacDis", nullptr, nullptr, "35"},          {"TFHangSpeed", nullptr, nullptr, "70"},
        {"TFITravelAcc", nullptr, nullptr, "3000"},    {"TFLayerHZSpeed", nullptr, nullptr, "25"},
        {"TFZAcc", nullptr, nullptr, "300"},
    };
    ASSERT_EQ(std::size(rows), 3u + kAdvancedRowCount);
    auto* store = UserDefault::getInstance();
    // The value as the record holds it (percent rows as typed) and as the store keeps it.
    auto recorded = [&](const std::string& name) -> double {
        if (name == "TextFieldPlatform") return owner.last.platformTemp;
        if (name == "TextFieldExtrude") return owner.last.extruderTemp;
        if (name == "TextFieldDensity") return owner.last.density;
        for (int row = 0; row < kAdvancedRowCount; ++row)
            if (name == kAdvancedRows[row].field) return advancedValue(owner.last, row);
        return std::nan("");
    };
    auto stored = [&](const std::string& name) -> std::string {
        if (name == "TextFieldPlatform") return std::to_string(store->getIntegerForKey("PRINT_PARA__PTEMP", -1));
        if (name == "TextFieldExtrude") return std::to_string(store->getIntegerForKey("PRINT_PARA__ETEMP", -1));
        if (name == "TextFieldDensity") return store->getStringForKey("PRINT_PARA_DENSITY", "<none>");
        for (const AdvancedRow& r : kAdvancedRows)
            if (name == r.field) return store->getStringForKey(r.key, "<none>");
        return "<unknown>";
    };
    auto caption = [](const char* field, const char* word) {
        for (const AdvancedRow& r : kAdvancedRows)
            if (std::string(field) == r.field) return lookupWord(r.word);
        return lookupWord(word);
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.field);
        // Taken: OK goes on at once with it.
        open();
        tapAndType(r.field, r.taken);
        ASSERT_TRUE(testkit::tapNode(find("BtnOK")));
        ASSERT_EQ(owner.calls, 1) << "a value the field takes needs no second OK";
        EXPECT_FLOAT_EQ(static_cast<float>(recorded(r.field)), std::stof(r.taken));
        EXPECT_EQ(stored(r.field), r.taken);

        // Refused: the dialog stays, shows the value before and says why; the next OK hands
        // over what it shows.
        open();
        showField(r.field);
        const std::string before = text(r.field);
        tapAndType(r.field, "2e2");
        ASSERT_TRUE(testkit::tapNode(find("BtnOK")));
        ASSERT_EQ(owner.calls, 0) << "OK went on with a value it refused, unsaid";
        EXPECT_EQ(scene->getChildByName("paraDlg"), dlg);
        EXPECT_EQ(text(r.field), before);
        EXPECT_EQ(dlg->tipText(), lookupWordFilled("PARA_FIX_NUMBER", {caption(r.field, r.captionWord), "2e2", before}));
        ASSERT_TRUE(testkit::tapNode(find("BtnOK")));
        ASSERT_EQ(owner.calls, 1);
        EXPECT_FLOAT_EQ(static_cast<float>(recorded(r.field)), std::stof(before));
        EXPECT_EQ(stored(r.field), before);
    }

    // Noted: kept, and OK stays open once so that the note is read.
    const struct {
        const char* field;
        const char* typed;
        std::string note;
    } notes[] = {
        {"TFSpeed", "215", lookupWordFilled("PARA_NOTE_OUTER", {lookupWord("TABNORMAL_SPEED"), "215", "200", "70"})},
        {"TFSpeed", "100", lookupWordFilled("PARA_NOTE_TOP", {lookupWord("TABNORMAL_SPEED"), "100", "70"})},
        {"TFWaste", "0.5", lookupWordFilled("PARA_NOTE_PURGE", {lookupWord("TABCC_LEN"), "0.5"})},
    };
    for (const auto& n : notes) {
        SCOPED_TRACE(std::string(n.field) + " " + n.typed);
        open();
        tapAndType(n.field, n.typed);
        ASSERT_TRUE(testkit::tapNode(find("BtnOK")));
        ASSERT_EQ(owner.calls, 0) << "OK went on without the note";
        EXPECT_EQ(dlg->tipText(), n.note);
        ASSERT_TRUE(testkit::tapNode(find("BtnOK")));
        ASSERT_EQ(owner.calls, 1);
        EXPECT_FLOAT_EQ(static_cast<float>(recorded(n.field)), std::stof(n.typed));
    }

    // Enter ends the typing as leaving the field does; the sentence is then on the screen
    // before OK is tapped, and OK goes on.
    open();
    showField("TFSpeed");
    const std::string before = text("TFSpeed");
    tapAndType("TFSpeed", "2e2");
    testkit::typeKey(KeyCode::KEY_ENTER);
    EXPECT_FALSE(field("TFSpeed")->isAttachedWithIME());
    EXPECT_EQ(text("TFSpeed"), before);
    EXPECT_EQ(dlg->tipText(), lookupWordFilled("PARA_FIX_NUMBER", {lookupWord("TABNORMAL_SPEED"), "2e2", before}));
    ASSERT_TRUE(testkit::tapNode(find("BtnOK")));
    EXPECT_EQ(owner.calls, 1);
    EXPECT_FLOAT_EQ(owner.last.printSpeed, std::stof(before));
}

TEST_F(PrintParaDialog, MaterialAndQualityPresets) {
    open({"PLA", "QVF"});
    type("TFSpeed", "77");
    chooseMaterialRow(1);  // QVF
    EXPECT_EQ(text("TextFieldExtrude"), "230");
    EXPECT_EQ(text("TextFieldPlatform"), "95");
    EXPECT_EQ(text("TFSpeed"), "50");  // the quality preset follows a material choice
    type("TextFieldExtrude", "");
    EXPECT_EQ(text("TextFieldExtrude"), "230");
    type("TFSpeed", "77");
    type("TFLayerH", "0.5");
    click("BtnLow");
    EXPECT_EQ(text("TFSpeed"), "60");
    EXPECT_EQ(text("TFLayerH"), "0.3");
    click("BtnMid");
    EXPECT_EQ(text("TFSpeed"), "50");
    EXPECT_EQ(text("TFLayerH"), "0.25");
    dlg->onDialogButton(find("BtnCancel"));
    EXPECT_EQ(owner.last.material, "QVF");
    EXPECT_EQ(owner.last.quality, 1);
}

// A preset says every value it changes, naming the preset, the field, the value now and
// the one the dialog showed; what the tip said of values no longer in the fields goes, and a
// note or a refusal that still holds stays.
TEST_F(PrintParaDialog, APresetSaysWhichValuesItChanged) {
    auto item = [](const char* caption, const char* was, const char* now) {
        return lookupWordFilled("PARA_PRESET_ITEM", {lookupWord(caption), was, now});
    };
    auto done = [](const std::string& preset, const std::string& list) {
        return lookupWordFilled("PARA_PRESET_DONE", {preset, list});
    };
    const std::string low = lookupWordFilled("PARA_PRESET_CHOICE", {lookupWord("PRINT_QUANTITY"), lookupWord("PRINT_QUANTITY_L")});
    const std::string qvf =
        lookupWordFilled("PARA_PRESET_CHOICE", {lookupWord("PRINT_MATERIAL"), lookupWord("PRINT_MATRIAL_QVB")});
    const std::string defaults = lookupWordFilled("PARA_PRESET_BUTTON", {lookupWord("PARA_BTNDEFAULT")});
    const std::string purgeNote = lookupWordFilled("PARA_NOTE_PURGE", {lookupWord("TABCC_LEN"), "0.5"});
    const struct {
        const char* label;
        std::vector<std::pair<const char*, const char*>> typed;  // field, text; the last is still being typed
        const char* press;                                      // a button, or "" for the QVF material
        std::string said;
    } cases[] = {
        {"speed typed, Low tapped while typing", {{"TFSpeed", "215"}}, "BtnLow",
         done(low, item("TABNORMAL_SPEED", "215", "60") + lookupWord("PARA_LIST_SEP") + item("TABNORMAL_LAYER", "0.25", "0.3"))},
        {"both Low's fields typed", {{"TFLayerH", "0.2"}, {"TFSpeed", "65"}}, "BtnLow",
         done(low, item("TABNORMAL_SPEED", "65", "60") + lookupWord("PARA_LIST_SEP") + item("TABNORMAL_LAYER", "0.2", "0.3"))},
        {"nozzle typed, material chosen", {{"TextFieldExtrude", "215"}}, "",
         done(qvf, item("PARA_ExtrudeTemp", "215", "230") + lookupWord("PARA_LIST_SEP") + item("PARA_PlatForm", "55", "95"))},
        {"Defaults over typed rows and density", {{"TFZAcc", "300"}, {"TextFieldDensity", "0.5"}}, "ButtonDefault",
         done(defaults, item("TABOTHER_ZACC", "300", "500") + lookupWord("PARA_LIST_SEP") +
                            item("PARA_PlatFormMesh2", "0.5", "0.07"))},
        // Every value the preset changes is named, typed in this opening or not.
        {"a typed value Low keeps as it was", {{"TFSpeed", "60"}}, "BtnLow",
         done(low, item("TABNORMAL_LAYER", "0.25", "0.3"))},
        // A refused speed was never taken: its sentence stands, and the preset names what it
        // changes of the value the field was set back to.
        {"refused speed", {{"TFSpeed", "2e2"}}, "BtnLow",
         lookupWordFilled("PARA_FIX_NUMBER", {lookupWord("TABNORMAL_SPEED"), "2e2", "50"}) + " " +
             done(low, item("TABNORMAL_SPEED", "50", "60") + lookupWord("PARA_LIST_SEP") + item("TABNORMAL_LAYER", "0.25", "0.3"))},
        // The short purge is still in its field: its note stays.
        {"short purge, Low", {{"TFWaste", "0.5"}, {"TFSpeed", "215"}}, "BtnLow",
         done(low, item("TABNORMAL_SPEED", "215", "60") + lookupWord("PARA_LIST_SEP") + item("TABNORMAL_LAYER", "0.25", "0.3")) +
             " " + purgeNote},
        // Defaults replace the purge too: the note goes with it.
        {"short purge, Defaults", {{"TFWaste", "0.5"}}, "ButtonDefault",
         done(defaults, item("TABCC_LEN", "0.5", "230"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        open();
        for (std::size_t i = 0; i < c.typed.size(); ++i) {
            tapAndType(c.typed[i].first, c.typed[i].second);
            if (i + 1 < c.typed.size()) testkit::typeKey(KeyCode::KEY_ENTER);
        }
        // The next tap ends the typing (its check may say something) and presses the preset.
        if (*c.press) {
            click(c.press);
        } else {
            chooseMaterialRow(1);
        }
        EXPECT_EQ(dlg->tipText(), c.said);
    }
}

// A refused value stands whatever the touch that ended its typing goes on to do: a radio,
// a tab, a preset, the material list or a check box adds its own words after the refusal's
// sentence, never in place of it, and OK stays open once for it; the second OK hands over
// the value the field was set back to.
TEST_F(PrintParaDialog, ARefusalStandsWhateverTheTouchThatEndedTheTypingDoes) {
    const std::string refusal =
        lookupWordFilled("PARA_FIX_RANGE", {lookupWord("TABCC_LEN"), "600", "0", "500", "230"});
    const struct {
        const char* what;
        const char* before;  // tapped before the typing ("" for nothing)
        const char* action;  // the tap that ends the typing; "list" opens the material list
    } rows[] = {
        {"Wall radio", "RadioWasteSpin", "RadioWasteWall"},
        {"Spin radio", "", "RadioWasteSpin"},
        {"a tab", "", "BtnNormal"},
        {"a quality preset", "", "BtnLow"},
        {"Defaults", "", "ButtonDefault"},
        {"the material list", "", "list"},
        {"a mesh box", "", "CheckBoxMeshTri"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        open();
        showField("TFWaste");
        if (*row.before) click(row.before);
        tapAndType("TFWaste", "600");
        if (std::string(row.action) == "list") {
            chooseMaterialRow(1);
        } else {
            click(row.action);
        }
        EXPECT_EQ(text("TFWaste"), "230");
        EXPECT_EQ(dlg->tipText().rfind(refusal, 0), 0u) << dlg->tipText();
        click("BtnOK");
        EXPECT_EQ(owner.calls, 0) << "OK went on past a refusal made by a touch aimed elsewhere";
        EXPECT_EQ(dlg->tipText().rfind(refusal, 0), 0u) << dlg->tipText();
        click("BtnOK");
        ASSERT_EQ(owner.calls, 1);
        EXPECT_FLOAT_EQ(owner.last.wasteLength, 230.0f);
    }
}

// A very long typed value is quoted shortened: the sentence stays within the tip's band
// instead of running over the quality buttons.
TEST_F(PrintParaDialog, AVeryLongRefusedValueIsQuotedShortened) {
    open();
    const std::string digits(300, '9');
    tapAndType("TFSpeed", digits);
    testkit::typeKey(KeyCode::KEY_ENTER);
    const std::string tip = dlg->tipText();
    EXPECT_EQ(tip.find(digits.substr(0, kQuotedMost + 1)), std::string::npos) << tip;
    EXPECT_NE(tip.find(digits.substr(0, kQuotedMost - 2) + "..."), std::string::npos) << tip;
    auto* tipText = find<ui::Text>("Text_ParaTip");
    ASSERT_NE(tipText, nullptr);
    EXPECT_LE(tipText->getVirtualRendererSize().height, 40.0f);
}

// Escape while a field is typed puts the field's value back; Escape in the dialog then
// cancels it.
TEST_F(PrintParaDialog, EscapeUndoesTheTypingThenCancelsTheDialog) {
    open();
    const std::string before = text("TFSpeed");
    tapAndType("TFSpeed", "99999");
    testkit::typeKey(KeyCode::KEY_ESCAPE);
    EXPECT_EQ(text("TFSpeed"), before);
    EXPECT_FALSE(field("TFSpeed")->isAttachedWithIME());
    EXPECT_EQ(dlg->tipText(), "") << "the value before is no refusal";
    EXPECT_EQ(owner.calls, 0);
    testkit::typeKey(KeyCode::KEY_ESCAPE);
    ASSERT_EQ(owner.calls, 1);
    EXPECT_EQ(owner.tag, PrintParaTag::kCancel);
    EXPECT_EQ(scene->getChildByName("paraDlg"), nullptr);
}

// A preset names every value it changes from what the dialog showed, also one stored in an
// earlier opening; a field it changes and changes back is not named.
TEST_F(PrintParaDialog, APresetNamesEveryValueItChangesAndNoneItChangesBack) {
    auto item = [](const char* caption, const char* was, const char* now) {
        return lookupWordFilled("PARA_PRESET_ITEM", {lookupWord(caption), was, now});
    };
    open();
    tapAndType("TFSpeed", "45");
    click("BtnOK");
    ASSERT_EQ(owner.calls, 1);
    open();
    ASSERT_EQ(text("TFSpeed"), "45");
    const std::string layer = text("TFLayerH");
    click("BtnHigh");
    const std::string high =
        lookupWordFilled("PARA_PRESET_CHOICE", {lookupWord("PRINT_QUANTITY"), lookupWord("PRINT_QUANTITY_H")});
    std::string list = item("TABNORMAL_SPEED", "45", "40");
    if (layer != "0.18") list += lookupWord("PARA_LIST_SEP") + item("TABNORMAL_LAYER", layer.c_str(), "0.18");
    EXPECT_EQ(dlg->tipText(), lookupWordFilled("PARA_PRESET_DONE", {high, list}));
    // Low, then Defaults: the row default (50) and Low's speed (60) meet again at 60.
    open();
    click("BtnLow");
    ASSERT_EQ(text("TFSpeed"), "60");
    click("ButtonDefault");
    EXPECT_EQ(text("TFSpeed"), "60");
    EXPECT_EQ(dlg->tipText().find(lookupWord("TABNORMAL_SPEED")), std::string::npos) << dlg->tipText();
}

// A purge of exactly 1 mm is a purge: the wall mode's note says each change purges.
TEST_F(PrintParaDialog, APurgeOfOneMillimetreIsAPurge) {
    const std::vector<std::string> mode = {lookupWord("TABCC_MOD"), lookupWord("TABCC_MODWALL")};
    open();
    tapAndType("TFWaste", "1");
    testkit::typeKey(KeyCode::KEY_ENTER);
    click("BtnCColor");
    EXPECT_EQ(dlg->tipText(), lookupWordFilled("PARA_NOTE_WALL", mode));
}

// A stored purge length that is no plain number ("0.5.5") is replaced and said as such, never
// read as the short purge its first digits form.
TEST_F(PrintParaDialog, AStoredPurgeThatIsNoNumberIsNotTakenForAShortOne) {
    UserDefault::getInstance()->setStringForKey("PRINT_PARA_WASTE_LEN", "0.5.5");
    open();
    EXPECT_EQ(text("TFWaste"), "230");
    const std::string tip = dlg->tipText();
    EXPECT_EQ(tip.find(lookupWordFilled("PARA_NOTE_PURGE", {lookupWord("TABCC_LEN"), "0.5"})), std::string::npos) << tip;
    EXPECT_NE(tip.find(lookupWordFilled("PARA_FIX_NUMBER", {lookupWord("TABCC_LEN"), "0.5.5", "230"})), std::string::npos)
        << tip;
}

TEST_F(PrintParaDialog, MaterialsSharingADisplayWordAllGivePla) {
    open({"PLA", "ABS", "QVF"});
    DropDownList* list = dlg->materialList();
    ASSERT_NE(list->rowText(2), nullptr);
    EXPECT_EQ(list->rowText(0)->getString(), list->rowText(1)->getString());
    chooseMaterialRow(1);
    dlg->onDialogButton(find("BtnCancel"));
    EXPECT_EQ(owner.last.material, "PLA");
}

TEST_F(PrintParaDialog, NoPrinterMaterialsOfferPlaOnly) {
    open({});
    ASSERT_NE(dlg->materialList()->rowText(0), nullptr);
    EXPECT_EQ(dlg->materialList()->rowText(1), nullptr);
    EXPECT_EQ(dlg->materialForDisplayText(dlg->materialList()->rowText(0)->getString()), "PLA");
}

TEST_F(PrintParaDialog, MeshBoxesExcludeEachOther) {
    open();
    click("CheckBoxMeshTri");
    EXPECT_EQ(dlg->meshShape(), 0);
    click("CheckBoxMeshHex");
    EXPECT_EQ(dlg->meshShape(), 1);
    EXPECT_FALSE(selected("CheckBoxMeshTri"));
    click("CheckBoxMeshHex");
    EXPECT_EQ(dlg->meshShape(), -1);
}

TEST_F(PrintParaDialog, SlicerModeCarriesTheBrim) {
    open();
    click("CheckBoxSlicer");
    EXPECT_FALSE(selected("CheckBoxBrim"));
    EXPECT_EQ(find<ui::Text>("TextBrim")->getString(), lookupWord("PRAR_DLG_BRIM1"));
    click("CheckBoxSlicer");
    EXPECT_TRUE(selected("CheckBoxBrim"));
    EXPECT_EQ(find<ui::Text>("TextBrim")->getString(), lookupWord("PRAR_DLG_BRIM2"));
}

TEST_F(PrintParaDialog, WasteModeSwapsTheRowsAndKeepsTheirValues) {
    open();
    click("ButtonAdv");
    click("BtnCColor");
    ASSERT_EQ(dlg->currentTab(), 2);
    EXPECT_TRUE(find("TFWasteWallX")->isVisible());
    EXPECT_FALSE(find("TFWasteZ")->isVisible());
    ASSERT_TRUE(testkit::tapNode(find("RadioWasteSpin")));
    EXPECT_FALSE(find("TFWasteWallX")->isVisible());
    EXPECT_TRUE(find("TFWasteZ")->isVisible());
    EXPECT_TRUE(find("TFWasteOff")->isVisible());
    dlg->onDialogButton(find("BtnCancel"));
    EXPECT_EQ(owner.last.wasteMode, 0);
    EXPECT_FLOAT_EQ(owner.last.wasteWallY, 580.0f);
    EXPECT_FLOAT_EQ(owner.last.wasteHeight, 5.0f);
}

// In either purge mode the fields it shows can be seen and typed into: nothing visible is
// drawn over them, the frame seen around a field lights up while it has the keyboard, and
// the mode's labels stand clear of their circles, in every language.
TEST_F(PrintParaDialog, EveryPurgeModeShowsItsFieldsUncovered) {
    for (int language : {0, 1, 2, 3}) {
        SCOPED_TRACE(language);
        UserDefault::getInstance()->setIntegerForKey("LANGUAGE", language);
        WordTable::reset();
        open();
        click("ButtonAdv");
        click("BtnCColor");
        Node* tab = find<Node>("TabChangeColor");
        ASSERT_NE(tab, nullptr);
        for (const char* mode : {"RadioWasteSpin", "RadioWasteWall"}) {
            SCOPED_TRACE(mode);
            click(mode);
            const std::vector<Node*> drawn(tab->getChildren().begin(), tab->getChildren().end());
            std::vector<std::string> fields;
            for (std::size_t i = 0; i < drawn.size(); ++i) {
                auto* f = dynamic_cast<ui::TextField*>(drawn[i]);
                if (!f || !f->isVisible()) continue;
                fields.push_back(f->getName());
                const Rect box = f->getBoundingBox();
                for (std::size_t j = i + 1; j < drawn.size(); ++j)
                    EXPECT_FALSE(drawn[j]->isVisible() && drawn[j]->getBoundingBox().intersectsRect(box))
                        << drawn[j]->getName() << " is drawn over " << f->getName();
                // The frame seen around the field: the last visible image under it.
                ui::ImageView* frame = nullptr;
                for (std::size_t j = 0; j < i; ++j)
                    if (auto* image = dynamic_cast<ui::ImageView*>(drawn[j]);
                        image && image->isVisible() && image->getBoundingBox().intersectsRect(box))
                        frame = image;
                ASSERT_NE(frame, nullptr) << f->getName();
                ASSERT_TRUE(testkit::tapNode(f));
                ASSERT_TRUE(f->isAttachedWithIME()) << f->getName();
                EXPECT_EQ(frame->getTextureFile(), "input5_h.png") << f->getName() << " shows no focus frame";
                f->detachWithIME();
            }
            EXPECT_EQ(fields.size(), 4u);
            for (const char* radio : {"RadioWasteSpin", "RadioWasteWall"})
                for (const char* label : {"LabelWasteSpin", "LabelWasteWall"}) {
                    Node* r = tab->getChildByName(radio);
                    Node* l = tab->getChildByName(label);
                    ASSERT_TRUE(r && l) << radio << " " << label;
                    EXPECT_FALSE(r->getBoundingBox().intersectsRect(l->getBoundingBox())) << label << " over " << radio;
                }
        }
        dlg->onDialogButton(find("BtnCancel"));
    }
    WordTable::reset();
}

TEST_F(PrintParaDialog, DefaultButtonResetsOnlyWhatItOwns) {
    UserDefault::getInstance()->setIntegerForKey("PRINT_PARA_WASTEMOD", 0);
    UserDefault::getInstance()->setBoolForKey("PRINT_PARA_BRIM", false);
    UserDefault::getInstance()->setBoolForKey("PRINT_PARA_FAN", false);
    open();
    click("BtnHigh");
    click("CheckBoxMeshSin");
    type("TFZAcc", "300");
    type("TextFieldDensity", "0.5");
    type("TextFieldPlatform", "10");
    click("ButtonDefault");
    EXPECT_EQ(text("TFZAcc"), "500");
    EXPECT_EQ(text("TextFieldDensity"), "0.07");
    EXPECT_EQ(text("TextFieldPlatform"), "55");
    EXPECT_EQ(text("TFSpeed"), "40");  // high quality stays and sets its speed again
    EXPECT_TRUE(selected("CheckBoxBrim"));
    EXPECT_EQ(dlg->wasteGroup()->getSelectedButtonIndex(), 1);
    EXPECT_FALSE(selected("CheckBoxFan"));
    EXPECT_EQ(dlg->meshShape(), 2);
    EXPECT_EQ(dlg->quality(), 2);
}

TEST_F(PrintParaDialog, DamagedStoreOpensWithUsableValues) {
    UserDefault::getInstance()->setStringForKey("PRINT_PARA_SPEED", "0");
    UserDefault::getInstance()->setStringForKey("PRINT_PARA_ACC", "nan");
    UserDefault::getInstance()->setIntegerForKey("PRINT_PARA__PTEMP", -5);
    UserDefault::getInstance()->setIntegerForKey("PRINT_PARA__QUAL", 7);
    open();
    EXPECT_EQ(text("TFSpeed"), "10");  // the least print speed the slicer takes
    EXPECT_EQ(text("TFITravelAcc"), "2000");
    EXPECT_EQ(text("TextFieldPlatform"), "0");
    EXPECT_EQ(dlg->quality(), 1);
    // Each replacement is said as the dialog opens: a cold bed or another first layer never
    // comes unsaid.
    const std::string quality = lookupWordFilled("PARA_FIX_RANGE", {lookupWord("PRINT_QUANTITY"), "7", "0", "2", "1"});
    const std::string bed = lookupWordFilled("PARA_FIX_RANGE", {lookupWord("PARA_PlatForm"), "-5", "0", "200", "0"});
    const std::string speed = lookupWordFilled("PARA_FIX_RANGE", {lookupWord("TABNORMAL_SPEED"), "0", "10", "250", "10"});
    const std::string acc = lookupWordFilled("PARA_FIX_NUMBER", {lookupWord("TABOTHER_ACC"), "nan", "2000"});
    EXPECT_EQ(dlg->tipText(), quality + " " + bed + " " + speed + " " + acc);
}

TEST_F(PrintParaDialog, OkOnlyForASafePlainFileNameAndTheTipSaysWhy) {
    const struct {
        const char* typed;
        bool ok;
        const char* tip;  // the word the tip shows; empty: none
    } cases[] = {{"sign01", true, ""},          {"  看板 ", true, ""},
                 {"../x", false, "PARA_NAME_BAD"}, {"../../etc/x y", false, "PARA_NAME_BAD"},
                 {"a/b", false, "PARA_NAME_BAD"},  {"..", false, "PARA_NAME_BAD"},
                 {"", false, "PARA_NAME_EMPTY"},   {"   ", false, "PARA_NAME_EMPTY"},
                 {"a\\b", false, "PARA_NAME_BAD"}};
    for (const auto& c : cases) {
        open();
        type("TextFieldFileName", c.typed);
        EXPECT_EQ(find("BtnOK")->isEnabled(), c.ok) << '"' << c.typed << '"';
        EXPECT_EQ(dlg->tipText(), *c.tip ? lookupWord(c.tip) : std::string()) << '"' << c.typed << '"';
        dlg->onDialogButton(find("BtnOK"));
        EXPECT_EQ(owner.calls, c.ok ? 1 : 0) << c.typed;
    }
    // Mended, the name clears its tip.
    open();
    type("TextFieldFileName", "a/b");
    type("TextFieldFileName", "ab");
    EXPECT_TRUE(find("BtnOK")->isEnabled());
    EXPECT_EQ(dlg->tipText(), "");
}

TEST_F(PrintParaDialog, ProposedFileNameFromAProjectPath) {
    RandomHelper::seed(5);
    open({"PLA"}, "/home/me/signs/shop.qvp");
    const std::string name = text("TextFieldFileName");
    ASSERT_EQ(name.size(), 10u);
    EXPECT_EQ(name.substr(0, 8), "shop.qvp");
    EXPECT_TRUE(isdigit(static_cast<unsigned char>(name[8])) && isdigit(static_cast<unsigned char>(name[9])));
    EXPECT_TRUE(find("BtnOK")->isEnabled());
}

}  // namespace
}  // namespace qv
