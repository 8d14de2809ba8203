// The print flow up to the parameter dialog, the bed checks and the bed resize.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/log.h"
#include "platform/scene_graph.h"
#include "platform/string_utils.h"
#include "platform/ui/button.h"
#include "platform/user_default.h"
#include "print/plate_thumbnail.h"
#include "print/print_back_ground.h"
#include "print/print_scene.h"
#include "shell/ui/dialog_layer.h"
#include "shell/view3d/draw_node3d.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/word_table.h"
#include "slicing/job_files.h"
#include "slicing/ui/print_para_setting_dlg.h"

namespace qv {

// ---------------------------------------------------------------- bed

void PrintScene::checkPlatformOverrun() {
    if (_bed) _bed->markPlatformOverrun(taskBox());
}

void PrintScene::checkBrimOverrun() {
    if (_printParams.slicerMode != 0 || !_printParams.brim || !_bed) return;
    AABB box = taskBox();
    if (box.isEmpty()) return;
    box._min.x -= 2.0f;
    box._min.y -= 2.0f;
    box._max.x += 2.0f;
    box._max.y += 2.0f;
    _bed->markPlatformOverrun(box);
}

void PrintScene::resizePlatform(const std::string& measure) {
    // The measure, not the printer type, says whether the bed changed: two printers of one
    // type may have different beds.
    if (measure.empty() || measure == _lastMeasure) return;
    _lastMeasure = measure;
    if (_bed) {
        _bed->clearPlatform();
        const cloud::BedSpec bed = bedSpec();
        _bed->drawPlatform(bed.width, bed.depth, bed.height);
        _bed->setCameraMask(static_cast<unsigned short>(CameraFlag::USER1), true);
    }
    // The view keeps the bed as large on screen as the first one: the start distance frames
    // a 600 mm bed, a 230 mm bed is seen from nearer.
    const int largest = std::max(bedSpec().width, bedSpec().depth);
    if (largest > 0) {
        _orbit.distance = kStartCameraDistance * static_cast<float>(largest) / 600.0f;
        applyViewTransform(_orbit.rotation);
    }
    // What the person took out of the task (or already sent) stays out on the new bed.
    const std::vector<bool> unticked = untickedRows();
    for (ModelItem& item : _models) {
        item.printMark = 0;
        item.mainMesh.boundsValid = false;
        item.mainMesh.faceAreasValid = false;
        item.mainMesh.meanEdgeLengthValid = false;
        item.mainMesh.computeVertexNormals();
    }
    _facePick = FacePick{};
    resetTasks();
    layoutPlate(unticked);
    reportBodiesOffBed();
}

void PrintScene::reportBodiesOffBed() {
    // A letter larger than the bed was already named by the word-for-word layout.
    if (_wordForWord && _wordLayoutRefused) return;
    const std::vector<int> off = bodiesOffBed(_currentTask.modelIndices);
    if (off.empty()) return;
    showMessage(lookupWord("TIP_TIP"), namedWord("PRINT_BED_NOFIT", off));
}

// ---------------------------------------------------------------- plate checks

std::string PrintScene::plateWarning() {
    if (_bed && _bed->isOverrun()) return "PRINT_OUT";
    const std::vector<std::int32_t>& task = _currentTask.modelIndices;
    if (_wordForWord) {
        if (task.size() <= 1) return "";
        for (std::int32_t i : task) {
            if (modelsOverlap(i)) return "PRINT_OVERLAP";
        }
        return "";
    }
    for (std::size_t a = 0; a < task.size(); ++a) {
        ModelItem& item = _models.at(static_cast<std::size_t>(task[a]));
        const double top = item.mainMesh.getMeshBounds()._max.z;
        if (std::fabs(top - static_cast<double>(_currentTask.bandHeights[9])) > 0.01) return "PRINT_EXTRUDE";
        for (std::size_t b = a + 1; b < task.size(); ++b) {
            if (!item.sameLayerSettings(_models.at(static_cast<std::size_t>(task[b])))) return "PRINT_EXTRUDE";
        }
    }
    return "";
}

std::vector<int> PrintScene::bodiesOffBed(const std::vector<std::int32_t>& indices) {
    std::vector<int> off;
    if (!_bed) return off;
    const AABB& bed = _bed->bedBox();
    for (std::int32_t i : indices) {
        const AABB b = _models.at(static_cast<std::size_t>(i)).mainMesh.getMeshBounds();
        if (b.isEmpty()) continue;
        // The same sides and tolerance as the bed's own marking.
        const bool below = std::fabs(b._min.z - bed._min.z) >= 0.1f && bed._min.z > b._min.z;
        if (below || b._max.z > bed._max.z || b._max.y > bed._max.y || b._min.y < bed._min.y ||
            b._max.x > bed._max.x || b._min.x < bed._min.x) {
            off.push_back(i);
        }
    }
    return off;
}

std::string PrintScene::bodyNames(const std::vector<int>& models) const {
    // Enough names to find them in the model list; a long list ends with the count left.
    constexpr std::size_t kShown = 8;
    std::string names;
    for (std::size_t k = 0; k < models.size() && k < kShown; ++k) {
        if (!names.empty()) names += ", ";
        names += _models.at(static_cast<std::size_t>(models[k])).name;
    }
    if (models.size() > kShown) names += StringUtils::format(", ... (+%zu)", models.size() - kShown);
    return names;
}

std::string PrintScene::namedWord(const std::string& key, const std::vector<int>& models) const {
    const std::string form = models.size() == 1 ? key + "_ONE" : key;
    return lookupWordFilled(form.c_str(), {bodyNames(models), bedSizeText()});
}

std::string PrintScene::bedSizeText() const {
    const cloud::BedSpec bed = bedSpec();
    return StringUtils::format("%d x %d", bed.width, bed.depth);
}

bool PrintScene::checkPlateBeforePrint() {
    const std::string word = plateWarning();
    if (word.empty()) return true;
    std::string text = lookupWord(word.c_str());
    if (word == "PRINT_OUT") {
        // Which bodies: the person has to find them among many on the bed. A body off the
        // bed can never be printed, so the choice offered is to print the others without
        // it; with nothing on the bed there is no choice to offer.
        const std::vector<int> off = bodiesOffBed(_currentTask.modelIndices);
        if (!off.empty() && off.size() == _currentTask.modelIndices.size()) {
            showMessage(lookupWord("TIP_TIP"), namedWord("PRINT_OUT_ALL", off));
            return false;
        }
        if (!off.empty()) text = namedWord("PRINT_OUT_NAMED", off);
    }
    showWarning(text);
    return false;
}

void PrintScene::showWarning(const std::string& message) {
    DialogLayer* dlg = DialogLayer::create("image/tishikuang.png", Size(400.0f, 228.0f));
    if (!dlg) return;
    const Color3B text(50, 50, 50);
    dlg->setTitleText(20, text, lookupWord("TIP_WARNING"));
    dlg->setMessageText(16, 20, 100, text, message);
    dlg->addMenuButton("image/btn1.png", "image/btn1_p.png", lookupWord("TIP_OK"), DialogAnswer::Ok);
    dlg->addMenuButton("image/btn1.png", "image/btn1_p.png", lookupWord("TIP_CANCEL"), DialogAnswer::Cancel);
    dlg->setCallback(this, &PrintScene::continuePrintAfterWarning);
    dlg->setName("printWarning");
    dlg->setPosition(Vec2());
    addChild(dlg, 100);
}

// ---------------------------------------------------------------- print flow

void PrintScene::reportFailure(const std::string& word) {
    qvLog("print screen: %s", word.c_str());
    showMessage(lookupWord("TIP_TIP"), lookupWord(word.c_str()));
}

void PrintScene::onPrintClicked(Ref*) {
    if (_busy || _currentTask.modelIndices.empty()) return;
    _plateBox = taskBox();
    if (!checkPlateBeforePrint()) return;
    commitCurrentTask();
    if (!writeModelStls(_taskQueue.front())) return;
    if (!renderThumbnail(_taskQueue.front())) return;
    storeWasteWallPosition();
    openParameterDialog();
    _busy = true;
}

void PrintScene::leaveOutBodiesOffBed() {
    // Unticked as the person would untick them: out of this task, kept for a later one.
    for (int model : bodiesOffBed(_currentTask.modelIndices)) {
        setRowChecked(model, false);
        onModelRowToggled(model + 1, false);
    }
    checkPlatformOverrun();
}

void PrintScene::continuePrintAfterWarning(DialogAnswer answer) {
    if (answer != DialogAnswer::Ok) return;
    leaveOutBodiesOffBed();
    if (_currentTask.modelIndices.empty()) return;
    _plateBox = taskBox();
    commitCurrentTask();
    for (const PrintTask& task : _taskQueue) {
        if (!writeModelStls(task)) return;
    }
    if (!renderThumbnail(_taskQueue.front())) return;
    // Computed here too: otherwise the wall of an earlier plate would be sliced.
    storeWasteWallPosition();
    openParameterDialog();
    _busy = true;
}

bool PrintScene::writeModelStls(const PrintTask& task) {
    if (qv::writeModelStls(task, _models)) return true;
    reportFailure("TIP_SAVEFAIL");
    return false;
}

bool PrintScene::renderThumbnail(const PrintTask& task) {
    if (writePlateThumbnail(taskFiles(jobFolder(), task).thumbnailPath, _models, _currentTask.modelIndices)) return true;
    reportFailure("TIP_SAVEFAIL");
    return false;
}

void PrintScene::storeWasteWallPosition() {
    float hx = 300.0f, hy = 300.0f;
    if (isPrinterSelected()) {
        hx = static_cast<float>(bedSpec().width / 2);
        hy = static_cast<float>(bedSpec().depth / 2);
    }
    // Bed-corner coordinates: 0 at the bed's left and front edges.
    float y = _plateBox._max.y + hy + 50.0f;
    float x = _plateBox.getCenter().x + hx;
    y = std::fmax(0.0f, std::fmin(y, 2.0f * hy));
    x = std::fmax(0.0f, std::fmin(x, 2.0f * hx));
    UserDefault* store = UserDefault::getInstance();
    store->setStringForKey("PRINT_PARA_WASTE_WALLY", StringUtils::format("%.0f", y));
    store->setStringForKey("PRINT_PARA_WASTE_WALLX", StringUtils::format("%.0f", x));
}

void PrintScene::openParameterDialog() {
    const Size size(500.0f, 760.0f);
    const std::string project = _session->designName;
    PrintParaSettingDlg* dlg = nullptr;
    if (isPrinterSelected()) {
        const cloud::Printer& printer = _cloud->printer();
        dlg = PrintParaSettingDlg::create(printer.materialList, "", printer.printerType, printer.name, size, project);
    } else {
        dlg = PrintParaSettingDlg::create({"PLA", "QVF"}, "", cloud::kPreferredPrinterType, "default", size, project);
    }
    if (!dlg) return;
    dlg->onChosen = [this](PrintParaButton button, const PrintParams& params) {
        if (button == PrintParaButton::Ok) {
            onPrintParamsChosen(params);
        } else {
            onPrintCancelled();
        }
    };
    dlg->setName("printParaDialog");
    // One place whichever way the print flow came (straight or through the warning), in
    // the middle of what is visible.
    const Size visible = Director::getInstance()->getVisibleSize();
    dlg->setPosition(Vec2((visible.width - dlg->getContentSize().width) * 0.5f,
                          (visible.height - dlg->getContentSize().height) * 0.5f));
    addChild(dlg, 100);
}

void PrintScene::onPrintCancelled() {
    // Nothing will be sliced, so the task's files go now.
    removeTempFiles();
    _busy = false;
}

void PrintScene::onPrintParamsChosen(const PrintParams& params) {
    _printParams = params;
    if (!_taskQueue.empty()) _taskQueue.front().gcodeFileName = _printParams.fileName + ".g";
    SliceJob job = makeSliceJob();
    if (_services.sliceStarter) {
        _services.sliceStarter(this, std::move(job));
    } else {
        startSlicing(std::move(job));
    }
}

SliceJob PrintScene::makeSliceJob() const {
    SliceJob job;
    job.task = _taskQueue.empty() ? _currentTask : _taskQueue.front();
    job.models = copyTaskModels(job.task, _models);
    job.params = _printParams;
    const bool selected = isPrinterSelected();
    const cloud::BedSpec bed = bedSpec();
    job.printerSelected = selected;
    job.buildVolume[0] = bed.width;
    job.buildVolume[1] = bed.depth;
    job.buildVolume[2] = bed.height;
    job.printerType = selected ? _cloud->printer().printerType : cloud::kPreferredPrinterType;
    job.penWidth = _session->penWidth;
    job.plateWidth = _plateBox.isEmpty() ? 0.0f : _plateBox._max.x - _plateBox._min.x;
    job.wordForWord = _wordForWord;
    job.writablePath = jobFolder();
    return job;
}

void PrintScene::removeTempFiles() {
    if (_taskQueue.empty()) return;
    qv::removeTempFiles(jobFolder(), _taskQueue.front());
}

}  // namespace qv
