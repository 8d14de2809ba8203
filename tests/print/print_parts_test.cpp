// The print screen's parts that stand alone: the bed and its overrun marking, the tree list
// widget, the plate thumbnail file, the word-layout helpers and the search for room on the bed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/scene_graph.h"
#include "platform/ui/button.h"
#include "print/bed_spot.h"
#include "print/plate_thumbnail.h"
#include "print/print_back_ground.h"
#include "print/tree_list_view.h"
#include "print/word_layout.h"
#include "testkit/scene_kit.h"
#include "testkit/temp_dir.h"
#include "testkit/view3d_scene.h"

namespace qv {
namespace {

using testkit::SceneTest;

// ---------------------------------------------------------------- bed

using BedTest = SceneTest;

// A 600 x 600 x 100 bed is centred on the origin, with x and y from -300 to 300 and z from 0 to
// 100. The floor still counts 0.05 below it as on it, but not 0.1. A face exactly on an edge marks
// nothing, and 300.01 is already past the right edge.
TEST_F(BedTest, MarksExactlyTheSidesABoxCrosses) {
    struct Case {
        const char* what;
        Vec3 lo, hi;
        std::vector<PrintBackGround::Side> marked;
    };
    // In the last case the minimum lies above the maximum, which is the box an empty task gives,
    // and it must mark nothing.
    const std::vector<Case> cases = {
        {"inside", {-100, -100, 0}, {100, 100, 50}, {}},
        {"0.05 below the bed counts as on it", {-10, -10, -0.05f}, {10, 10, 10}, {}},
        {"0.1 below the bed", {-10, -10, -0.1f}, {10, 10, 10}, {PrintBackGround::kBottom}},
        {"right side exactly on the edge", {0, 0, 0}, {300, 10, 10}, {}},
        {"right side past the edge", {0, 0, 0}, {300.01f, 10, 10}, {PrintBackGround::kRight}},
        {"left and front", {-301, -301, 0}, {0, 0, 10}, {PrintBackGround::kLeft, PrintBackGround::kFront}},
        {"back and top", {0, 0, 0}, {10, 300.5f, 100.5f}, {PrintBackGround::kTop, PrintBackGround::kBack}},
        {"the empty box of an empty task", {99999, 99999, 99999}, {-99999, -99999, -99999}, {}},
    };
    PrintBackGround* bed = PrintBackGround::create(600, 600, 100);
    ASSERT_NE(bed, nullptr);
    for (const Case& c : cases) {
        // The same bed is marked case after case, so each call must clear the previous case's
        // marks. Every side is checked, including those expected unmarked.
        bed->markPlatformOverrun(AABB(c.lo, c.hi));
        for (int s = 0; s < PrintBackGround::kSideCount; ++s) {
            const bool expected = std::find(c.marked.begin(), c.marked.end(), s) != c.marked.end();
            EXPECT_EQ(bed->isSideMarked(static_cast<PrintBackGround::Side>(s)), expected) << c.what << " side " << s;
        }
        EXPECT_EQ(bed->isOverrun(), !c.marked.empty()) << c.what;
    }
}

// 301 and 201 halve to the integers 150 and 100, not 150.5 and 100.5, for the box, the grid and
// the rim alike.
TEST_F(BedTest, OddWidthUsesIntegerHalves) {
    PrintBackGround* bed = PrintBackGround::create(301, 201, 100);
    ASSERT_NE(bed, nullptr);
    EXPECT_EQ(bed->bedBox()._min.x, -150.0f);
    EXPECT_EQ(bed->bedBox()._max.x, 150.0f);
    EXPECT_EQ(bed->bedBox()._max.y, 100.0f);
    // Grid lines across run from -hw to hw; the rim's outer corner is the bed's corner.
    const DrawVertex* grid = bed->gridNode()->getVertices();
    EXPECT_EQ(grid[0].position.x, 150.0f);
    EXPECT_EQ(grid[1].position.x, -150.0f);
    // The rim's first vertex is the corner (150, 100) at floor height.
    EXPECT_EQ(bed->rimNode()->getVertices()[0].position, Vec3(150.0f, 100.0f, 0.0f));
    // A box exactly as wide as the integer bed is not past it.
    bed->markPlatformOverrun(AABB(Vec3(-150, -100, 0), Vec3(150, 100, 10)));
    EXPECT_FALSE(bed->isOverrun());
}

// ---------------------------------------------------------------- tree list

class TreeListTest : public SceneTest {
protected:
    // Row 0 is the root row with its check box; added rows are numbered from 1.
    void SetUp() override {
        SceneTest::SetUp();
        tree = MyTreeListView::create(Size(300, 400), "root", "image/ku_biaoti_bg.png", "image/liebiao_bg.png",
                                      "image/liebiao_bg_h.png", "image/listCheckNormal.png",
                                      "image/listCheckPress.png", "image/listCheckDisable.png");
        ASSERT_NE(tree, nullptr);
        // The tree is not added to any scene here, so it is retained now and released in TearDown.
        tree->retain();
        tree->showRootCheckBox();
        // For each event this records the type (0 for selection start and 1 for selection end, as
        // the assertions read them). It also records the last touched widget and that widget's tag
        // at that moment, which shows whether a box toggled before the listener ran.
        tree->addEventListener([this](Ref*, ui::ListView::EventType type) {
            events.push_back(static_cast<int>(type));
            touchedAtEvent = tree->lastTouchedWidget();
            tagsAtEvent.push_back(tree->lastTouchedWidget() ? tree->lastTouchedWidget()->getTag() : -1);
        });
    }
    void TearDown() override {
        tree->release();
        SceneTest::TearDown();
    }
    // Touches go straight to interceptTouchEvent with a blank Touch, so no hit test or touch
    // position is involved.
    void send(ui::Widget::TouchEventType type, ui::Widget* sender) {
        Touch touch;
        tree->interceptTouchEvent(type, sender, &touch);
    }
    MyTreeListView* tree = nullptr;
    std::vector<int> events;
    std::vector<int> tagsAtEvent;
    ui::Widget* touchedAtEvent = nullptr;
};

TEST_F(TreeListTest, RootFollowsTheRows) {
    // isRowChecked answers 1 or 0; with no rows the root reads 0.
    tree->updateRootCheckBox();
    EXPECT_EQ(tree->isRowChecked(0), 0) << "no rows: root unchecked";
    for (const char* name : {"A", "B", "C"}) ASSERT_TRUE(tree->addRow(name));
    EXPECT_EQ(tree->rowText(2), "B");
    // Some rows checked: the root is drawn mixed and stays unchecked, so that touching it
    // checks every row; all checked: checked.
    tree->setRowChecked(2, true);
    // One of the three rows is checked: the root is mixed and reads 0.
    EXPECT_EQ(tree->isRowChecked(0), 0);
    EXPECT_TRUE(tree->isRootMixed());
    tree->setRowChecked(1, true);
    tree->setRowChecked(3, true);
    EXPECT_EQ(tree->isRowChecked(0), 1);
    EXPECT_FALSE(tree->isRootMixed());
    tree->setRowChecked(1, false);
    tree->setRowChecked(3, false);
    tree->setRowChecked(2, false);
    EXPECT_EQ(tree->isRowChecked(0), 0) << "last checked row unchecked";
    EXPECT_FALSE(tree->isRootMixed());
    // setAllChecked sets every added row, but the root keeps its 0 until it is brought up to date.
    tree->setAllChecked(true);
    EXPECT_EQ(tree->isRowChecked(3), 1);
    EXPECT_EQ(tree->isRowChecked(0), 0) << "setAllChecked leaves the root alone";
    // clearRows removes the added rows; the root row stays as the list's only item.
    tree->clearRows();
    EXPECT_EQ(tree->rowCount(), 0);
    EXPECT_EQ(tree->getItems().size(), 1u) << "the root row stays";
}

// A box's tag holds its state, 0 unchecked and 1 checked. BEGAN raises selection start and ENDED
// raises selection end, while MOVED raises nothing. Only ENDED toggles the box, and it does so
// before the listener runs, so the listener sees tag 1.
TEST_F(TreeListTest, CheckBoxTogglesOnEndedOnlyAndBeforeTheEvent) {
    ASSERT_TRUE(tree->addRow("A"));
    ui::Button* box = tree->rowCheckBox(1);
    ASSERT_NE(box, nullptr);
    send(ui::Widget::TouchEventType::BEGAN, box);
    send(ui::Widget::TouchEventType::MOVED, box);
    EXPECT_EQ(box->getTag(), 0) << "moving over a box toggles nothing";
    send(ui::Widget::TouchEventType::ENDED, box);
    EXPECT_EQ(box->getTag(), 1);
    ASSERT_EQ(events, (std::vector<int>{0, 1}));
    EXPECT_EQ(tagsAtEvent.back(), 1) << "the listener sees the toggled box";
    EXPECT_EQ(tree->getCurSelectedIndex(), 1);
    EXPECT_EQ(touchedAtEvent, box);
    EXPECT_EQ(tree->isRowChecked(0), 1) << "root brought up to date";

    send(ui::Widget::TouchEventType::CANCELED, box);
    EXPECT_EQ(box->getTag(), 1) << "a cancelled touch toggles nothing";
    EXPECT_EQ(events.back(), 1) << "but raises selection end";

    // Touching the root box flips the root from 1 to 0 and leaves row 1 checked, unlike
    // setRowChecked, which brings the root up to date.
    ui::Button* rootBox = tree->rowCheckBox(0);
    send(ui::Widget::TouchEventType::ENDED, rootBox);
    EXPECT_EQ(rootBox->getTag(), 0) << "the root toggles itself only";
    EXPECT_EQ(box->getTag(), 1);
}

// A row button's ENDED raises selection end only while the row is highlighted.
TEST_F(TreeListTest, RowButtonRaisesNothingUnlessHighlighted) {
    ASSERT_TRUE(tree->addRow("A"));
    ui::Button* row = tree->rowButton(1);
    ASSERT_NE(row, nullptr);
    row->setHighlighted(false);
    send(ui::Widget::TouchEventType::ENDED, row);
    EXPECT_TRUE(events.empty());
    row->setHighlighted(true);
    send(ui::Widget::TouchEventType::ENDED, row);
    EXPECT_EQ(events, std::vector<int>{1});
}

// ---------------------------------------------------------------- thumbnail

ModelItem coloured(const Vec3& lo, const Vec3& hi) {
    // A testkit box model with a layer band filled in a strong red, so the thumbnail has a colour
    // to find.
    ModelItem m = testkit::boxModelItem(lo, hi);
    m.layerBands.fill(1.0f, 0, Color4F(0.8f, 0.1f, 0.1f, 1.0f));
    return m;
}

// 196662 bytes is the 54-byte header plus 256 x 256 pixels of 3 bytes each. A row of 256 x 3 = 768
// bytes is a multiple of 4, so rows carry no padding.
TEST(PlateThumbnail, IsA256Square24BitBottomUpBmpOnWhite) {
    testkit::TempDir dir;
    std::vector<ModelItem> models = {coloured({-40, -20, 0}, {40, 20, 10})};
    ASSERT_TRUE(writePlateThumbnail(dir.file("Task00thumb.bmp"), models, {0}));
    const std::string bytes = testkit::readFile(dir.file("Task00thumb.bmp"));
    ASSERT_EQ(bytes.size(), 196662u);
    // Reads a little-endian 32-bit BMP field. Offsets 2, 10, 18 and 22 hold the file size, the
    // pixel data offset, the width and the height; byte 28 holds the bits per pixel.
    auto u32 = [&bytes](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
    };
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(u32(2), 196662u);
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(18), 256u);
    EXPECT_EQ(u32(22), 256u) << "positive height: bottom row first";
    EXPECT_EQ(static_cast<unsigned char>(bytes[28]), 24);
    auto pixel = [&bytes](int x, int rowFromBottom) {
        // Rows count from the bottom because the height is positive. For pixel (128, 128) the
        // offset is 54 + (128 * 256 + 128) * 3 = 98742.
        const std::size_t at = 54 + (static_cast<std::size_t>(rowFromBottom) * 256 + x) * 3;
        return std::vector<int>{static_cast<unsigned char>(bytes[at]), static_cast<unsigned char>(bytes[at + 1]),
                                static_cast<unsigned char>(bytes[at + 2])};
    };
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{255, 255, 255})) << "corner stays white";
    EXPECT_EQ(pixel(128, 255), (std::vector<int>{255, 255, 255})) << "the wide plate leaves the top edge white";
    const std::vector<int> centre = pixel(128, 128);
    EXPECT_GT(centre[2], centre[0]) << "stored blue-green-red: the red letter shows in the third byte";
    EXPECT_NE(centre, (std::vector<int>{255, 255, 255}));
}

TEST(PlateThumbnail, UnwritableFolderFails) {
    std::vector<ModelItem> models = {coloured({0, 0, 0}, {10, 10, 10})};
    // writePlateThumbnail reports a write it cannot make as false.
    EXPECT_FALSE(writePlateThumbnail("/nonexistent-folder/thumb.bmp", models, {0}));
}

// ---------------------------------------------------------------- word layout helpers

TEST(WordLayout, ShiftOnA600DeepBed) {
    struct Case {
        float top;
        float shift;
    };
    // On a bed 600 deep, a top of -100 gives a shift of 50 and -200 gives 100. A top at 0 or
    // above, or at -300 or further, gives none.
    for (const Case& c : std::vector<Case>{{-100, 50}, {0, 0}, {50, 0}, {-300, 0}, {-400, 0}, {-200, 100}}) {
        EXPECT_EQ(wordLayoutShift(c.top, 600), c.shift) << c.top;
    }
}

// Twelve footprints cycle through widths 20, 27, 34, 41 and 48 and depths 30, 41 and 52; each
// carries its index as its id.
TEST(WordLayout, EveryLetterPlacedOnceCellsApartLettersOnTheBed) {
    std::vector<WordFootprint> footprints;
    for (int i = 0; i < 12; ++i) footprints.push_back({20.0f + 7.0f * (i % 5), 30.0f + 11.0f * (i % 3), i});
    // The fixed seed makes the packing repeatable. 60 and 50 are the gaps in x and y that each
    // cell adds around its letter.
    const WordPacking p = packWordCells(footprints, 600, 600, 60, 50, 16.0f, seededLayoutRandom(7));
    ASSERT_EQ(p.order.size(), footprints.size());
    // Sorted, the placed ids must be exactly 0 to 11, so none is lost and none appears twice.
    std::vector<std::int32_t> placed = p.order;
    std::sort(placed.begin(), placed.end());
    for (std::size_t i = 0; i < placed.size(); ++i) EXPECT_EQ(placed[i], static_cast<std::int32_t>(i)) << "each once";
    std::vector<Rect> cells;
    for (std::size_t k = 0; k < p.order.size(); ++k) {
        const WordFootprint& f = footprints[static_cast<std::size_t>(p.order[k])];
        // A turned letter takes its depth as its width in the cell, and its width as its depth.
        const float w = p.turned[k] ? f.depth : f.width, d = p.turned[k] ? f.width : f.depth;
        cells.emplace_back(p.corners[k].x, p.corners[k].y, w + 60.0f, d + 50.0f);
        // The letter sits in the middle of its cell, inside the bed.
        const Rect letter(p.corners[k].x + 30.0f, p.corners[k].y + 25.0f, w, d);
        EXPECT_GE(letter.getMinX(), -300.0f);
        EXPECT_LE(letter.getMaxX(), 300.0f);
        EXPECT_GE(letter.getMinY(), -300.0f);
        // Only the cell's back edge is held to topEdge; the front and sides are checked on the
        // letter itself.
        EXPECT_LE(cells.back().getMaxY(), p.topEdge + 1e-3f);
    }
    for (std::size_t a = 0; a < cells.size(); ++a) {
        for (std::size_t b = a + 1; b < cells.size(); ++b) {
            // Cells that only touch, within 1e-3, do not count as overlapping.
            const bool overlap = cells[a].getMinX() < cells[b].getMaxX() - 1e-3f &&
                                 cells[b].getMinX() < cells[a].getMaxX() - 1e-3f &&
                                 cells[a].getMinY() < cells[b].getMaxY() - 1e-3f &&
                                 cells[b].getMinY() < cells[a].getMaxY() - 1e-3f;
            EXPECT_FALSE(overlap) << a << " " << b;
        }
    }
}

// A packing is on the bed when every letter, in the middle of its cell and moved up by the
// shift, lies within the bed; turned letters count with their sides exchanged.
TEST(WordLayout, APackingIsOnTheBedWhenEveryLetterIs) {
    // One letter 40 wide and 20 deep on a 230 x 150 bed must stay within x -115 to 115 and y -75
    // to 75. A corner at (-137, -75) puts the letter at x -107 to -67 and y -50 to -30.
    const std::vector<WordFootprint> footprints = {{40.0f, 20.0f, 3}};
    struct Case {
        const char* what;
        Vec2 corner;
        bool turned;
        float shift;
        bool onBed;
    };
    // A 230 x 150 bed, gaps 60 and 50: the letter sits 30 and 25 inside its cell.
    const Case cases[] = {
        {"front left", {-137.0f, -75.0f}, false, 0.0f, true},
        {"at the right edge", {45.0f, -75.0f}, false, 0.0f, true},  // 75 .. 115
        {"past the right edge", {45.1f, -75.0f}, false, 0.0f, false},
        {"turned, at the back edge", {-137.0f, 10.0f}, true, 0.0f, true},  // 35 .. 75 deep
        {"turned and moved up past the back edge", {-137.0f, 10.0f}, true, 0.5f, false},
        {"behind the bed", {-137.0f, 80.0f}, false, 0.0f, false},
    };
    // The turned letter at corner y 10 runs from 35 to 75, and a shift of 0.5 takes it to 75.5,
    // past the back. A corner at y 80 starts the letter at 105.
    for (const Case& c : cases) {
        WordPacking p;
        p.order = {3};
        p.turned = {c.turned};
        p.corners = {c.corner};
        EXPECT_EQ(wordPackingOnBed(p, footprints, 230, 150, 60, 50, c.shift), c.onBed) << c.what;
    }
}

// Room beside the bodies that have their place: the frontmost, then leftmost corner within
// the area that keeps the gaps (60 in x or 50 in y) to each of them; exactly the gap apart is
// enough.
TEST(BedSpot, TheFrontmostLeftmostPlaceThatKeepsTheGaps) {
    // The area spans x -107 to 107 and y -67 to 67. Beside a body ending at x -67, the new one
    // starts 60 further, at -7. Behind a body ending at y -47, it starts 50 further, at 3.
    const Rect area(-107.0f, -67.0f, 214.0f, 134.0f);  // a 230 x 150 bed less an 8 mm rim
    struct Case {
        const char* what;
        Size body;
        std::vector<Rect> taken;
        std::optional<Vec2> spot;
    };
    // With the taken body at -7, a 40-wide body at -107 keeps exactly 60. At 40.01 the gap is too
    // small, and neither the right side (from x 93, ending at 133.01) nor the room behind (from y
    // 28, ending at 73) fits. 215 exceeds the area's 214.
    const Case cases[] = {
        {"empty bed", {40, 45}, {}, Vec2(-107, -67)},
        {"beside one at the corner", {40, 45}, {Rect(-107, -67, 40, 45)}, Vec2(-7, -67)},
        {"exactly the gap before one", {40, 45}, {Rect(-7, -67, 40, 45)}, Vec2(-107, -67)},
        {"a little less than the gap before one", {40.01f, 45}, {Rect(-7, -67, 40, 45)}, std::nullopt},
        {"behind a wide one", {40, 45}, {Rect(-107, -67, 214, 20)}, Vec2(-107, 3)},
        {"no room beside two", {40, 45}, {Rect(-107, -67, 40, 45), Rect(-7, -67, 40, 45)}, std::nullopt},
        {"larger than the bed", {215, 10}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findBedSpot(c.body.width, c.body.height, c.taken, area, 60.0f, 50.0f), c.spot) << c.what;
    }
}

// One body standing at the back leaves the front free: the new body goes to the front, to
// the left of it or beside it, never "no room". Each answer is checked against a search of
// its own over the whole area in half-millimetre steps: where that search finds a place, so
// does findBedSpot, no further back, and every place it gives keeps the gaps.
TEST(BedSpot, OneBodyAtTheBackLeavesTheFrontFree) {
    // The back bodies of the cases end at y 67, touching the back of the area.
    const Rect area(-107.0f, -67.0f, 214.0f, 134.0f);
    const float gapX = 60.0f, gapY = 50.0f;
    struct Case {
        const char* what;
        Size body;
        Rect back;
        std::optional<Vec2> spot;
    };
    // A body 59 deep at y -67 ends at -8, exactly 50 before the back body at 42. At 59.01 it is
    // too deep, and a 40-wide body cannot pass a body spanning -20 to 20 on its left (x up to
    // -120) or its right (from 80 to 120). The 100-deep body goes beside the left one at -67 + 60
    // = -7, which the 150-wide body cannot (it would end at 143).
    const Case cases[] = {
        {"at the back in the middle", {40, 45}, Rect(-20, 42, 40, 25), Vec2(-107, -67)},
        {"at the back on the left", {40, 45}, Rect(-107, 42, 40, 25), Vec2(-107, -67)},
        {"at the back on the right", {40, 45}, Rect(67, 42, 40, 25), Vec2(-107, -67)},
        {"a body as wide as the area", {214, 30}, Rect(-20, 42, 40, 25), Vec2(-107, -67)},
        {"exactly its gap before it", {40, 59}, Rect(-20, 42, 40, 25), Vec2(-107, -67)},
        {"a little deeper than its gap allows", {40, 59.01f}, Rect(-20, 42, 40, 25), std::nullopt},
        // Too deep to pass in front of it: beside it, as far forward as the gap in x allows.
        {"beside it, too deep for its front", {40, 100}, Rect(-107, 42, 40, 25), Vec2(-7, -67)},
        {"too deep and too wide", {150, 100}, Rect(-107, 42, 40, 25), std::nullopt},
    };
    // A place passes when it lies inside the area and is at least the gap away from the back body
    // on one side. A slack of 1e-3 lets exact gaps pass.
    const auto keepsGaps = [&](const Vec2& at, const Size& body, const Rect& back) {
        const Rect r(at.x, at.y, body.width, body.height);
        return r.getMinX() >= area.getMinX() && r.getMaxX() <= area.getMaxX() + 1e-3f &&
               r.getMinY() >= area.getMinY() && r.getMaxY() <= area.getMaxY() + 1e-3f &&
               (r.getMinX() >= back.getMaxX() + gapX - 1e-3f || back.getMinX() >= r.getMaxX() + gapX - 1e-3f ||
                r.getMinY() >= back.getMaxY() + gapY - 1e-3f || back.getMinY() >= r.getMaxY() + gapY - 1e-3f);
    };
    // The frontmost row of the grid with a place in it, and that row's leftmost place.
    const auto searched = [&](const Size& body, const Rect& back) -> std::optional<Vec2> {
        // Scans from the front in 0.5 steps and returns the first grid place that keeps the gaps.
        // It sees only grid points, so findBedSpot may find a place between them; the checks
        // therefore ask only that its place be no further back, and in the same row no further
        // right.
        for (float y = area.getMinY(); y + body.height <= area.getMaxY(); y += 0.5f)
            for (float x = area.getMinX(); x + body.width <= area.getMaxX(); x += 0.5f)
                if (keepsGaps(Vec2(x, y), body, back)) return Vec2(x, y);
        return std::nullopt;
    };
    for (const Case& c : cases) {
        const std::optional<Vec2> spot = findBedSpot(c.body.width, c.body.height, {c.back}, area, gapX, gapY);
        EXPECT_EQ(spot, c.spot) << c.what;
        const std::optional<Vec2> found = searched(c.body, c.back);
        // Both must agree on whether there is any room at all.
        EXPECT_EQ(spot.has_value(), found.has_value()) << c.what;
        if (spot && found) {
            EXPECT_TRUE(keepsGaps(*spot, c.body, c.back)) << c.what;
            EXPECT_TRUE(spot->y < found->y || (spot->y == found->y && spot->x <= found->x)) << c.what;
        }
    }
    // Bodies of many sizes behind and beside one standing anywhere in the back half.
    for (float bx = -107.0f; bx <= 67.0f; bx += 29.0f) {
        // Back bodies of 40 x 40 stand at x -107, -78 and on to 67, and at y 0, 9, 18 and 27, the
        // last touching the back of the area. That gives 28 positions for each body size.
        for (float by = 0.0f; by <= 27.0f; by += 9.0f) {
            const Rect back(bx, by, 40.0f, 40.0f);
            for (const Size body : {Size(30, 20), Size(60, 45), Size(100, 60), Size(200, 40), Size(20, 130)}) {
                const std::optional<Vec2> spot = findBedSpot(body.width, body.height, {back}, area, gapX, gapY);
                const std::optional<Vec2> found = searched(body, back);
                SCOPED_TRACE(testing::Message() << "back at " << bx << ", " << by << "; body " << body.width << " x "
                                                << body.height);
                // ASSERT ends the test at the first disagreement, since the checks after it need
                // both answers.
                ASSERT_EQ(spot.has_value(), found.has_value());
                if (!spot) continue;
                EXPECT_TRUE(keepsGaps(*spot, body, back));
                EXPECT_TRUE(spot->y < found->y || (spot->y == found->y && spot->x <= found->x));
            }
        }
    }
}

}  // namespace
}  // namespace qv
