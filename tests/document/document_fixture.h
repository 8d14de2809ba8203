#pragma once
// Test fixture of the document tests: each test gets its own settings file and writable
// directory (tests run in parallel) and a fresh design.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "builders/model_item.h"
#include "document/design_editor.h"
#include "platform/clock.h"
#include "platform/file_utils.h"
#include "platform/user_default.h"
#include "testkit/mesh_shapes.h"
#include "testkit/temp_dir.h"

namespace qv::doctest {

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        _oldSettings = UserDefault::getInstance()->getFilePath();
        UserDefault::getInstance()->setFilePath(dir.file("settings.json"));
        FileUtils::getInstance()->setWritablePath(dir.path() + "writable/");
    }
    void TearDown() override {
        FileUtils::getInstance()->setWritablePath("");
        UserDefault::getInstance()->setFilePath(_oldSettings);
        Clock::setFixedTime(std::nullopt);
    }

    // The design under test: every test starts with an empty one of its own.
    Design& doc() { return _design; }
    // Empties the design, as a newly started program would have it.
    void freshDesign() { _design = Design(); }
    std::string writable() { return FileUtils::getInstance()->getWritablePath(); }

    testkit::TempDir dir;

private:
    std::string _oldSettings;
    Design _design;
};

// An item with the given id and main mesh; layer values and a name filled so that copies
// can be told apart.
inline ModelItem makeItem(std::int32_t id, BodyMesh mesh, const std::string& name = "") {
    ModelItem item;
    item.id = id;
    item.name = name.empty() ? "item" + std::to_string(id) : name;
    item.color = Color4B(static_cast<std::uint8_t>(10 + id), 20, 30, 255);
    item.mainMesh = std::move(mesh);
    for (int i = 0; i < kLayerBandCount; ++i) {
        item.layerBands.tops[i] = 0.1f * static_cast<float>(i + 1);
        item.layerBands.colors[i] = Color4F(0.1f * static_cast<float>(i), 0.5f, 1.0f, 1.0f);
        item.layerBands.extruders[i] = i % 2;
    }
    return item;
}

// A closed box of side `size` whose lower corner is at (x, 0, 0).
inline BodyMesh boxAt(float x, float size = 10.0f) {
    return testkit::makeBox(Vec3(x, 0.0f, 0.0f), Vec3(x + size, size, size));
}

// Gives every face its geometric normal (the writers print the stored one).
inline BodyMesh withFaceNormals(BodyMesh mesh) {
    mesh.buildMeshTopology();
    mesh.computeVertexNormals();
    return mesh;
}

// Fixes the program clock at a local date and time.
inline void fixClock(int month, int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = -1;
    Clock::setFixedTime(std::chrono::system_clock::from_time_t(std::mktime(&tm)));
}

}  // namespace qv::doctest
