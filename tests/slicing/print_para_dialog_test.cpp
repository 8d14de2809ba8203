// The print-parameter dialog driven through its named widgets: what a store opens with,
// what OK and Cancel hand over and store, the leave-field rules and the presets.
#include "slicing/ui/print_para_setting_dlg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/event/ime_dispatcher.h"
#include "platform/random.h"
#include "platform/ui/ui.h"
#include "platform/user_default.h"
#include "shell/ui/drop_down_list.h"
#include "shell/word_table.h"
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
        ui::TextField* f = field(name);
        ASSERT_NE(f, nullptr) << name;
        f->attachWithIME();
        while (!f->getString().empty()) f->deleteBackward();
        testkit::typeText(what);
        f->detachWithIME();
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

// Every value the dialog cannot take is replaced, and its line says so: the field by its
// caption, what was typed, the range and the value now in the field.
TEST_F(PrintParaDialog, LeavingAFieldOutOfRangePutsItsFallBackAndSaysSo) {
    const struct {
        const char* quality;
        const char* field;
        const char* typed;
        const char* expected;
        const char* caption;  // empty: the value is taken and nothing is said
        const char *minText, *maxText;
    } cases[] = {
        {"BtnHigh", "TFLayerH", "0.05", "0.18", "TABNORMAL_LAYER", "0.1", "0.4"},
        {"BtnLow", "TFLayerH", "2", "0.3", "TABNORMAL_LAYER", "0.1", "0.4"},
        {"BtnMid", "TFLayerH", "", "0.25", "TABNORMAL_LAYER", "0.1", "0.4"},
        // Above what the slicer takes: said, not sliced at 0.4 unsaid.
        {"BtnMid", "TFLayerH", "0.6", "0.25", "TABNORMAL_LAYER", "0.1", "0.4"},
        {"BtnMid", "TFLayerH", "0.4", "0.4", "", "", ""},
        {"BtnLow", "TFExtrude", "250", "140", "TABNORMAL_EXTRUDE", "50", "200"},
        {"BtnHigh", "TFExtrude", "1", "80", "TABNORMAL_EXTRUDE", "50", "200"},
        // A text that is no number is refused whole, not filtered while typed.
        {"BtnMid", "TFExtrude", "x", "110", "TABNORMAL_EXTRUDE", "50", "200"},
        {"BtnMid", "TFZAcc", "900", "500", "TABOTHER_ZACC", "100", "500"},
        {"BtnMid", "TFWasteOff", "30", "10", "TABCC_OFFSET", "5", "25"},
        {"BtnMid", "TFSpeed", "99999", "50", "TABNORMAL_SPEED", "10", "250"},
        {"BtnMid", "TFSpeed", "5", "50", "TABNORMAL_SPEED", "10", "250"},
        {"BtnMid", "TFSpeed", "100", "100", "", "", ""},
        {"BtnMid", "TFReExtrudeL", "-3", "10", "TAB2_RE_LEN", "0", "50"},
        {"BtnMid", "TextFieldExtrude", "", "220", "PARA_ExtrudeTemp", "0", "260"},
        {"BtnMid", "TextFieldExtrude", "999", "220", "PARA_ExtrudeTemp", "0", "260"},
        {"BtnMid", "TextFieldPlatform", "201", "50", "PARA_PlatForm", "0", "200"},
        // A minus sign is no longer dropped while typing: -5 is refused and said, never 5.
        {"BtnMid", "TextFieldPlatform", "-5", "50", "PARA_PlatForm", "0", "200"},
        {"BtnMid", "TextFieldPlatform", "5.5", "50", "PARA_PlatForm", "0", "200"},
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
        if (*c.caption && *c.typed) {
            tip = lookupWordFilled("PARA_FIX_RANGE", {lookupWord(c.caption), c.typed, c.minText, c.maxText, c.expected});
        } else if (*c.caption) {
            tip = lookupWordFilled("PARA_FIX_EMPTY", {lookupWord(c.caption), c.minText, c.maxText, c.expected});
        }
        EXPECT_EQ(dlg->tipText(), tip) << what;
    }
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
            EXPECT_EQ(dlg->tipText(), "") << r.field << " '" << typed << "'";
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

TEST_F(PrintParaDialog, ARefusedDensityIsNeitherStoredNorSliced) {
    open();
    type("TextFieldDensity", "0.3");
    type("TextFieldDensity", "5");
    EXPECT_EQ(text("TextFieldDensity"), "0.3") << "the density before the refused one";
    dlg->onDialogButton(find("BtnOK"));
    ASSERT_EQ(owner.calls, 1);
    EXPECT_FLOAT_EQ(owner.last.density, 0.3f);
    open();
    EXPECT_EQ(text("TextFieldDensity"), "0.3");
}

TEST_F(PrintParaDialog, OkThatHadToReplaceATypedValueStaysOpenAndSaysWhy) {
    open();
    ui::TextField* speed = field("TFSpeed");
    speed->attachWithIME();
    while (!speed->getString().empty()) speed->deleteBackward();
    testkit::typeText("99999");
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
    open();
    EXPECT_EQ(text("TFSpeed"), "10");  // the least print speed the slicer takes
    EXPECT_EQ(text("TFITravelAcc"), "2000");
    EXPECT_EQ(text("TextFieldPlatform"), "0");
    // Each replacement is said as the dialog opens: a cold bed never comes unsaid.
    const std::string bed = lookupWordFilled("PARA_FIX_RANGE", {lookupWord("PARA_PlatForm"), "-5", "0", "200", "0"});
    const std::string speed = lookupWordFilled("PARA_FIX_RANGE", {lookupWord("TABNORMAL_SPEED"), "0", "10", "250", "10"});
    const std::string acc = lookupWordFilled("PARA_FIX_RANGE", {lookupWord("TABOTHER_ACC"), "nan", "100", "8000", "2000"});
    EXPECT_EQ(dlg->tipText(), bed + " " + speed + " " + acc);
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
