// Break-up of bodies into their pieces and the word-for-word layout of the print screen.

#include <algorithm>
#include <set>

#include "builders/part_operations.h"
#include "platform/log.h"
#include "platform/math/rect.h"
#include "platform/scene_graph.h"
#include "platform/string_utils.h"
#include "platform/ui/button.h"
#include "print/print_back_ground.h"
#include "print/print_scene.h"
#include "print/tree_list_view.h"
#include "shell/view3d/draw_node3d.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/view3d/my_sprite3d.h"
#include "shell/word_table.h"

namespace qv {

namespace {

const Color4B kBoxColour(60, 80, 150, 80);
const Color4B kOverlapColour(255, 0, 0, 100);
constexpr float kMinPieceHeight = 0.5f;

// The box's rectangle shrunk by half a micrometre a side, so boxes that only share an
// edge do not count as overlapping.
Rect shrunkRect(const std::pair<Vec3, Vec3>& corners) {
    const Vec3& a = corners.first;
    const Vec3& b = corners.second;
    const float minX = std::min(a.x, b.x), minY = std::min(a.y, b.y);
    const float maxX = std::max(a.x, b.x), maxY = std::max(a.y, b.y);
    return Rect(minX + 0.0005f, minY + 0.0005f, maxX - minX - 0.001f, maxY - minY - 0.001f);
}

// Strict: rectangles that only touch along an edge do not intersect.
bool rectsOverlap(const Rect& a, const Rect& b) {
    return a.getMinX() < b.getMaxX() && b.getMinX() < a.getMaxX() && a.getMinY() < b.getMaxY() &&
           b.getMinY() < a.getMaxY();
}

void moveItem(ModelItem& item, const Vec3& offset) {
    item.translateModelItem(offset, false);
    item.mainMesh.boundsValid = false;
}

}  // namespace

void makeModelNamesUnique(std::vector<ModelItem>& models) {
    std::set<std::string> taken;
    for (ModelItem& m : models) {
        if (taken.count(m.name)) {
            int n = 2;
            while (taken.count(m.name + StringUtils::format(" (%d)", n))) ++n;
            m.name += StringUtils::format(" (%d)", n);
        }
        taken.insert(m.name);
    }
}

DrawNode3D* PrintScene::wordBox(int model) const {
    if (!_wordBoxNode || model < 0 || model >= static_cast<int>(_models.size())) return nullptr;
    return dynamic_cast<DrawNode3D*>(_wordBoxNode->getChildByTag(_models[static_cast<std::size_t>(model)].id));
}

void PrintScene::addWordBox(int model) {
    if (!_wordBoxNode) return;
    ModelItem& item = _models.at(static_cast<std::size_t>(model));
    const AABB b = item.mainMesh.getMeshBounds();
    const cloud::BedSpec bed = bedSpec();
    const float hx = static_cast<float>(bed.marginX / 2), hy = static_cast<float>(bed.marginY / 2);
    DrawNode3D* box = DrawNode3D::create(DrawNode3D::MODE_TRIANGLES);
    if (!box) return;
    box->setBlendFunc(BlendFunc::ALPHA_NON_PREMULTIPLIED);
    box->drawRect(Vec3(b._min.x - hx, b._min.y - hy, 0.0f), Vec3(b._max.x + hx, b._max.y + hy, 0.0f), kBoxColour);
    box->setName(item.name);
    box->setTag(item.id);
    _wordBoxNode->addChild(box);
    _wordBoxNode->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1), true);
}

void PrintScene::updateWordBox(int model, const Color4B& colour) {
    DrawNode3D* box = wordBox(model);
    if (!box) return;
    const AABB b = _models[static_cast<std::size_t>(model)].mainMesh.getMeshBounds();
    const cloud::BedSpec bed = bedSpec();
    const float hx = static_cast<float>(bed.marginX / 2), hy = static_cast<float>(bed.marginY / 2);
    box->drawRect(Vec3(b._min.x - hx, b._min.y - hy, 0.0f), Vec3(b._max.x + hx, b._max.y + hy, 0.0f), colour);
}

void PrintScene::redrawWordBox(int model) { updateWordBox(model, kBoxColour); }

bool PrintScene::modelsOverlap(int model) {
    if (!_wordForWord) return false;
    DrawNode3D* box = wordBox(model);
    if (!box) return false;
    const auto corners = box->getRectCorners();
    if (corners.first == corners.second) return false;
    const Rect r = shrunkRect(corners);
    for (std::int32_t j : _currentTask.modelIndices) {
        if (j == model) continue;
        DrawNode3D* other = wordBox(j);
        if (!other) continue;
        if (rectsOverlap(r, shrunkRect(other->getRectCorners()))) {
            box->setVertexColor(kOverlapColour);
            return true;
        }
    }
    return false;
}

bool PrintScene::checkWordLayout(std::vector<std::int32_t> indices, bool onlyWhenAllFit) {
    if (indices.empty()) return false;
    const cloud::BedSpec bed = bedSpec();
    const int width = bed.width, depth = bed.depth;
    _wordLayoutRefused = false;
    for (std::int32_t i : _currentTask.modelIndices) {
        const AABB b = _models.at(static_cast<std::size_t>(i)).mainMesh.getMeshBounds();
        if (b._max.x - b._min.x > static_cast<float>(width) || b._max.y - b._min.y > static_cast<float>(depth)) {
            // Named, so that the person can untick or turn that one.
            showMessage(lookupWord("TIP_TIP"), lookupWordFilled("WORDFORWORD_ERR_NAMED", {bodyNames({i}), bedSizeText()}));
            _wordLayoutRefused = true;
            return false;
        }
    }
    const std::vector<WordFootprint> footprints = wordFootprints(_models, _currentTask.modelIndices);
    const WordPacking packing =
        packWordCells(footprints, width, depth, bed.marginX, bed.marginY, kWordLayoutMargin, _services.wordLayoutRandom);
    const float shift = wordLayoutShift(packing.topEdge, depth);
    if (onlyWhenAllFit && !wordPackingOnBed(packing, footprints, width, depth, bed.marginX, bed.marginY, shift)) {
        return false;
    }
    _plateBox.reset();
    const std::size_t count = std::min(packing.order.size(), _currentTask.modelIndices.size());
    for (std::size_t k = 0; k < count; ++k) {
        const int d = packing.order[k];
        _currentTask.modelIndices[k] = d;
        ModelItem& item = _models.at(static_cast<std::size_t>(d));
        if (packing.turned[k]) {
            item.transformModelItemAtCenter(Mat4::createRotationZ(1.5707964f));
            item.mainMesh.boundsValid = false;
        }
        const AABB b = item.mainMesh.getMeshBounds();
        const Vec3 c = b.getCenter();
        const float cw = static_cast<float>(bed.marginX) + (b._max.x - b._min.x);
        const float cd = static_cast<float>(bed.marginY) + (b._max.y - b._min.y);
        const Vec2& p = packing.corners[k];
        moveItem(item, Vec3(p.x - (c.x - cw / 2.0f), p.y - (c.y - cd / 2.0f) + shift, 0.0f));
        if (MySprite3D* sprite = spriteOf(d)) sprite->updateVertices(item);
        const AABB moved = item.mainMesh.getMeshBounds();
        if (DrawNode3D* box = wordBox(d)) {
            const Vec3 m = moved.getCenter();
            box->drawRect(Vec3(m.x - cw / 2.0f, m.y - cd / 2.0f, 0.0f), Vec3(m.x + cw / 2.0f, m.y + cd / 2.0f, 0.0f),
                          kBoxColour);
        }
        _plateBox.merge(moved);
    }
    checkPlatformOverrun();
    return true;
}

void PrintScene::onOneWordClicked(Ref*) {
    _wordForWord = !_wordForWord;
    if (_wordBoxNode) {
        _wordBoxNode->setVisible(true);
        _wordBoxNode->removeAllChildren();
    }
    // Nothing stays drawn as selected once the selection is dropped.
    if (MySprite3D* sprite = spriteOf(_currentModel)) sprite->setSelected(false);
    _currentModel = -1;
    _pickedModel = -1;
    hideGizmo();
    showModelSize(-1);
    ui::Widget* button = _oneWordButton;
    if (!_wordForWord) {
        if (button) button->setHighlighted(false);
        return;
    }
    for (std::int32_t i : _currentTask.modelIndices) addWordBox(i);
    checkWordLayout(_currentTask.modelIndices);
    if (button) button->setHighlighted(true);
    reportBodiesOffBed();
}

void PrintScene::onBreakUpClicked(Ref*) {
    if (_models.empty()) return;
    ui::Widget* button = _breakUpButton;
    int dropped = 0;
    std::vector<int> supportLeftOut;
    // Bodies the person unticked stay unticked: their pieces, or the body they came from
    // when every one of its pieces was unticked.
    const std::vector<bool> untickedBefore = untickedRows();
    std::vector<bool> unticked;
    if (_brokenUp) {
        _brokenUp = false;
        if (button) button->setHighlighted(false);
        // Back to the design's bodies; where they were laid out is lost.
        _models = _design->models;
        _models.saveVertexPositions();
        makeModelNamesUnique(_models);
        unticked.assign(_models.size(), false);
        std::vector<int> pieces(_models.size(), 0), untickedPieces(_models.size(), 0);
        for (std::size_t k = 0; k < _pieceSource.size() && k < untickedBefore.size(); ++k) {
            const int d = _pieceSource[k];
            if (d < 0 || d >= static_cast<int>(_models.size())) continue;
            ++pieces[static_cast<std::size_t>(d)];
            if (untickedBefore[k]) ++untickedPieces[static_cast<std::size_t>(d)];
        }
        for (std::size_t d = 0; d < _models.size(); ++d) unticked[d] = pieces[d] > 0 && untickedPieces[d] == pieces[d];
        _pieceSource.clear();
    } else {
        _brokenUp = true;
        if (button) button->setHighlighted(true);
        ModelItemList pieces;
        std::vector<int> source;
        std::int32_t nextId = 0;
        std::set<std::string> taken;
        for (const ModelItem& m : _models) taken.insert(m.name);
        for (std::size_t index = 0; index < _models.size(); ++index) {
            ModelItem& m = _models[index];
            const bool wasUnticked = index < untickedBefore.size() && untickedBefore[index];
            BodyMesh labelled = m.mainMesh;
            // Sealed cavities belong to the piece around them, as in the project reader.
            const int count = labelBodyPieces(labelled);
            if (count <= 1) {
                pieces.push_back(m);
                pieces.back().id = nextId++;
                source.push_back(static_cast<int>(index));
                unticked.push_back(wasUnticked);
                continue;
            }
            // The support strips tie the pieces together where they lie in the letter; apart,
            // the pieces print without them, and the person is told.
            if (m.supportMesh.faces.size() > 1) supportLeftOut.push_back(static_cast<int>(index));
            for (int i = 0; i < count; ++i) {
                ModelItem piece = m;
                piece.supportMesh = BodyMesh();
                piece.mainMesh = BodyMesh();
                labelled.extractPiece(i, piece.mainMesh);
                m.sections.sectionsOfPiece(i, piece.sections.bands, piece.sections.leading);
                piece.name = m.name + StringUtils::format("_%d", i);
                const AABB b = piece.mainMesh.getMeshBounds();
                if (b.isEmpty() || b._max.z - b._min.z <= kMinPieceHeight) {
                    ++dropped;
                    continue;
                }
                // A piece name must not repeat another body's name: rows and boxes go by name.
                while (taken.count(piece.name)) piece.name += "'";
                piece.id = nextId++;
                if (b._min.z > 0.001f) moveItem(piece, Vec3(0.0f, 0.0f, -b._min.z));
                if (!piece.sections.bands.empty() && piece.sections.bands.front().checkSectionPaths()) {
                    for (BodySection& band : piece.sections.bands) {
                        band.offset0 = -band.offset0;
                        band.width0 = -band.width0;
                        band.offset1 = -band.offset1;
                        band.width1 = -band.width1;
                    }
                    piece.sections.reverseSectionPaths();
                }
                taken.insert(piece.name);
                pieces.push_back(std::move(piece));
                source.push_back(static_cast<int>(index));
                unticked.push_back(wasUnticked);
            }
        }
        const std::string supportNames = bodyNames(supportLeftOut);
        _models = std::move(pieces);
        _pieceSource = std::move(source);
        if (!supportLeftOut.empty()) {
            showMessage(lookupWord("TIP_TIP"), lookupWordFilled("PRINT_BREAKUP_SUPPORT", {supportNames}));
        }
        _wordForWord = true;
        if (ui::Widget* oneWord = _oneWordButton) {
            oneWord->setHighlighted(true);
        }
    }
    _markedTreeButton = nullptr;
    _facePick = FacePick{};
    resetTasks();
    if (_modelTree) {
        _modelTree->clearRows();
        for (const ModelItem& m : _models) _modelTree->addRow(m.name);
    }
    layoutPlate(unticked);
    if (dropped > 0) showMessage(lookupWord("TIP_TIP"), lookupWord("PRINT_BREAKUP_SMALL"));
    reportBodiesOffBed();
}

}  // namespace qv
