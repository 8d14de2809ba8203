#pragma once
// A running design screen with scripted file dialogs and recorded message boxes, for the
// tests of projects, import, building and undo.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "design/main_scene.h"
#include "design/save_question.h"
#include "testkit/design_kit.h"
#include "platform/scene_graph.h"
#include "platform/ui/button.h"
#include "platform/ui/layout.h"
#include "platform/ui/menu.h"
#include "platform/user_default.h"
#include "shell/file_dialogs.h"
#include "shell/ui/dialog_layer.h"
#include "shell/view3d/draw_node3d.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/view3d/trans_ctrl_sphere.h"
#include "shell/word_table.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"

namespace qv::designtest {

class DesignFilesTest : public testkit::SceneTest {
protected:
    // The program's design editor as the wiring would own it.
    std::unique_ptr<DesignEditor> editor;

protected:
    void SetUp() override {
        SceneTest::SetUp();
        _savedSettings = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
        testkit::freshEditor(editor);
        BaseScene::setMessageBoxFactory([this](const std::string& title, const std::string& text) {
            messages.push_back(title + "/" + text);
            return Node::create();
        });
        auto scripted = std::make_unique<ScriptedFileDialogs>();
        dialogs = scripted.get();
        FileDialogs::setInstance(std::move(scripted));
    }
    void TearDown() override {
        SceneTest::TearDown();
        FileDialogs::setInstance(nullptr);
        BaseScene::setMessageBoxFactory(nullptr);
        testkit::freshEditor(editor);
        UserDefault::getInstance()->setFilePath(_savedSettings);
    }

    MainScene* open() {
        Scene* scene = Scene::create();
        screen = MainScene::create(*editor, {});
        EXPECT_NE(screen, nullptr);
        scene->addChild(screen);
        testkit::runScene(scene);
        return screen;
    }

    Node* node(const std::string& path) const { return testkit::findNode(path, screen->layoutRoot()); }
    ui::Widget* widget(const std::string& path) const { return dynamic_cast<ui::Widget*>(node(path)); }
    bool enabled(const std::string& path) const {
        ui::Widget* w = widget(path);
        return w && w->isEnabled();
    }
    // Presses a button of the screen's layout by its path (a real tap on its centre).
    void press(const std::string& path) const { ASSERT_TRUE(testkit::tapNode(node(path))) << path; }

    // The import command with the file dialog answering path, and the frames until its
    // worker's result was taken.
    void importThrough(const std::string& path) {
        dialogs->chooseNext(path);
        press("PanelInput/ButtonImport");
        waitForImport();
    }
    // Steps frames until the import's busy notice is gone (at most 60 s).
    void waitForImport() const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (screen->importBusy() && std::chrono::steady_clock::now() < end) {
            testkit::stepFrames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(screen->importBusy()) << "the import did not end within 60 s";
    }
    void undo() const { press("PanelMenu/BtnUndo"); }
    void redo() const { press("PanelMenu/BtnRedo"); }
    // The Build button builds on the frame after its busy notice was drawn.
    void build() const {
        press("PanelDraw/ButtonExtrude");
        testkit::stepFrames(2);
    }

    // The open dialog of the screen with that name, or null.
    DialogLayer* dialogNamed(const std::string& name) const {
        return dynamic_cast<DialogLayer*>(screen->getChildByName(name));
    }
    // Answers the save question with the button of that answer (a SaveAnswer).
    void answer(int saveAnswer) const {
        DialogLayer* question = dialogNamed("saveQuestion");
        ASSERT_NE(question, nullptr);
        const DialogAnswer pressed = saveAnswer == int(SaveAnswer::SaveFirst) ? DialogAnswer::Save
                                     : saveAnswer == int(SaveAnswer::Discard) ? DialogAnswer::DontSave
                                                                              : DialogAnswer::Cancel;
        Node* button = question->getMenu()->getChildByTag(dialogTag(pressed));
        ASSERT_NE(button, nullptr) << saveAnswer;
        question->onDialogButton(button);
    }

    Design* doc() const { return &testkit::designOf(*editor); }
    const DesignHistory* history() const { return &editor->history(); }
    static std::string word(const char* key) { return lookupWord(key); }
    static std::string message(const char* title, const char* text) { return word(title) + "/" + word(text); }
    bool hasSprite(std::int32_t id) const { return screen->getModelDrawNode()->getModelSprite(id) != nullptr; }

    testkit::TempDir dir;
    MainScene* screen = nullptr;
    ScriptedFileDialogs* dialogs = nullptr;
    std::vector<std::string> messages;

private:
    std::string _savedSettings;
};

// A binary STL file of the given triangles (three corners each).
inline void writeStl(const std::string& path, const std::vector<std::array<Vec3, 3>>& triangles) {
    std::ofstream out(path, std::ios::binary);
    const char header[80] = {};
    out.write(header, 80);
    auto u32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto f32 = [&u32](float f) {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    };
    u32(static_cast<std::uint32_t>(triangles.size()));
    for (const auto& t : triangles) {
        for (int i = 0; i < 3; ++i) f32(0.0f);
        for (const Vec3& p : t) {
            f32(p.x);
            f32(p.y);
            f32(p.z);
        }
        out.put(0);
        out.put(0);
    }
}

// The twelve triangles of an axis-aligned box, facing outwards.
inline std::vector<std::array<Vec3, 3>> boxTriangles(const Vec3& lo, const Vec3& hi) {
    const Vec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                       {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::vector<std::array<Vec3, 3>> out;
    for (const auto& t : f) out.push_back({c[t[0]], c[t[1]], c[t[2]]});
    return out;
}

// n triangles of a flat strip, no two alike.
inline std::vector<std::array<Vec3, 3>> stripTriangles(int n) {
    std::vector<std::array<Vec3, 3>> out;
    for (int i = 0; i < n; ++i) {
        const float x = static_cast<float>(i / 2);
        if (i % 2 == 0) out.push_back({Vec3(x, 0, 0), Vec3(x + 1, 0, 0), Vec3(x, 1, 0)});
        else out.push_back({Vec3(x + 1, 0, 0), Vec3(x + 1, 1, 0), Vec3(x, 1, 0)});
    }
    return out;
}

}  // namespace qv::designtest
