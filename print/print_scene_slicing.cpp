// The print screen's side of a slicing run: the result dialog, progress and tips, the
// estimates written back into the task, the preview and its layer slider.

#include <memory>

#include "platform/log.h"
#include "platform/scene_graph.h"
#include "platform/ui/button.h"
#include "platform/ui/slider.h"
#include "print/print_scene.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/word_table.h"
#include "slicing/ui/print_slice_result_dlg.h"

namespace qv {

void PrintScene::startSlicing(SliceJob job) {
    if (!_resultDialog) {
        _resultDialog = PrintSliceResultDlg::create("", Director::getInstance()->getVisibleSize());
        if (!_resultDialog) {
            _busy = false;
            return;
        }
        _resultDialog->setName("sliceResultDialog");
        _resultDialog->setCallback(this, &PrintScene::onResultDialogButton);
        _resultDialog->sliderCallback = [this](Node* slider, int value) { onPreviewSlider(slider, value); };
        addChild(_resultDialog, 100);
    }
    if (_slicingJob) _slicingJob->abandon();
    _slicingJob.reset();
    if (_printButton) _printButton->setEnabled(false);
    _resultDialog->setResultButtonsEnabled(false);
    _resultDialog->setVisible(true);
    _resultDialog->resetResultView(_taskQueue);
    if (_gcodePreview) _gcodePreview->setVisible(false);

    SlicingJobCallbacks callbacks;
    callbacks.progress = [this](float value) {
        if (_resultDialog) _resultDialog->setSliceProgress(value);
    };
    callbacks.tip = [this](const std::string& word, SliceTipTone tone) {
        if (_resultDialog) _resultDialog->setSliceTip(word.empty() ? std::string() : lookupWord(word.c_str()), tone);
    };
    callbacks.floatingModel = [this] { showMessage(lookupWord(kFloatingTitleWord), lookupWord(kFloatingTextWord)); };
    callbacks.loaded = [this](const SliceJobResult& shown) { showSliceFigures(shown); };
    callbacks.finished = [this](const SliceJobResult& result) { onSliceFinished(result); };
    _slicingJob = std::make_unique<SlicingJob>(std::move(job), std::move(callbacks), _poster);
    if (!_slicingJob->start()) {
        _busy = false;
        qvLog("print screen: the slicing run could not start");
    }
}

void PrintScene::onSliceFinished(const SliceJobResult& result) {
    refreshPrintButton();
    if (result.outcome == SliceJobOutcome::Cancelled || result.hideDialog) {
        if (_resultDialog) _resultDialog->setVisible(false);
        _busy = false;
        return;
    }
    showSliceFigures(result);
    if (!_taskQueue.empty()) {
        // What Send uploads: the files this run wrote, as it named them.
        _taskQueue.front().slicedFiles = result.files;
    }
    checkBrimOverrun();
    if (_resultDialog) {
        _resultDialog->setPackagePath(result.files.packagePath);
        // The tone first: the progress of a failed run does not draw the finished mark.
        _resultDialog->setSliceTip(sliceResultTip(result), result.tipTone);
        _resultDialog->setSliceProgress(result.progress);
        _resultDialog->setResultButtonsEnabled(result.resultButtonsEnabled);
    }
    if (result.outcome == SliceJobOutcome::Failed) qvLog("print screen: slicing failed: %s", result.reason.c_str());
}

void PrintScene::showSliceFigures(const SliceJobResult& result) {
    if (!_taskQueue.empty()) {
        PrintTask& task = _taskQueue.front();
        task.estimatedTime = result.minutes;
        task.filamentTotal = result.filamentTotal;
        task.filamentOne = result.filamentOne;
        task.filamentOther = result.filamentOther;
    }
    if (_resultDialog && result.outcome == SliceJobOutcome::Succeeded)
        _resultDialog->showSliceResult(result.minutes, result.filamentTotal);
    // The figures come first, while the package is made; the end of the run brings the
    // same model again, which is not drawn twice.
    if (result.model && _gcodePreview && result.model != _previewModel) {
        _previewModel = result.model;
        attachSlicePreview(_gcodePreview, *_previewModel);
        if (_resultDialog) _resultDialog->setLayerCount(result.layerCount);
        showPreviewLayers(_gcodePreview, result.layerCount);
    }
}

void PrintScene::onResultDialogButton(DialogAnswer answer) {
    switch (answer) {
        case DialogAnswer::Send:
            uploadPrintJob();
            break;
        case DialogAnswer::Cancel:
            // A job still being sent is given up: its reply starts no print.
            if (_cloud->isUploading()) _cloud->abandonUpload();
            // While the run goes on, Cancel stops it; the cancelled result closes the dialog.
            if (_slicingJob && _slicingJob->cancel()) break;
            // A finished job that is not sent: its files go, its bodies stay in the task
            // (completing it as if sent would take them off the plate).
            removeTempFiles();
            if (_resultDialog) _resultDialog->setVisible(false);
            if (_gcodePreview) _gcodePreview->setVisible(false);
            if (_modelDrawNode) _modelDrawNode->setVisible(true);
            _busy = false;
            break;
        case DialogAnswer::Preview: {
            const bool preview = _gcodePreview && !_gcodePreview->isVisible() && _previewModel;
            if (_gcodePreview) _gcodePreview->setVisible(preview);
            if (_modelDrawNode) _modelDrawNode->setVisible(!preview);
            break;
        }
        default:
            break;
    }
}

void PrintScene::uploadPrintJob() { _cloud->uploadPrintJob(_resultDialog); }

void PrintScene::onPreviewSlider(Node*, int value) {
    if (_gcodePreview) showPreviewLayers(_gcodePreview, value);
}

}  // namespace qv
