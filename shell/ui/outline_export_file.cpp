/*
 * Turns a save-dialog choice into a written ".plt" outline file. exportOutlinesWithSaveDialog asks
 * the dialog for a path, normalizes its ending with pltFileName, and passes the options and models
 * to exportOutlinePlt, reporting each failure through the optional sink.
 */
#include "shell/ui/outline_export_file.h"

#include "platform/log.h"
#include "shell/word_table.h"

namespace qv {

// The comparison is exact, case included: "a.plt" is kept and "a" becomes "a.plt".
std::string pltFileName(const std::string& chosen) {
    static const std::string ext = ".plt";
    if (chosen.size() >= ext.size() && chosen.compare(chosen.size() - ext.size(), ext.size(), ext) == 0) return chosen;
    return chosen + ext;
}

bool exportOutlinesWithSaveDialog(const OutlineExportOptions& options, std::vector<ModelItem>& models,
                                  FileDialogs& dialogs, MessageSink* sink) {
    // The file need not exist yet: this is a save dialog, which asks before overwriting.
    const FileDialogResult chosen = dialogs.saveFile(lookupWord("FILEDLG_EXPORT"), {{"PLT File(*.plt)", {"*.plt"}}});
    // A cancelled dialog is silent: there is no message and no file.
    if (chosen.status == FileDialogResult::Status::Cancelled) return false;
    // Failed means the dialog itself could not run, which is not the same as cancelling.
    if (chosen.status == FileDialogResult::Status::Failed) {
        if (sink) sink->showMessage("TIP_WARNING", "FILEDLG_NOTOOL");
        return false;
    }
    const std::string path = pltFileName(chosen.path);
    if (exportOutlinePlt(options, models, path, sink)) return true;
    qvLog("outline export: %s could not be written", path.c_str());
    if (sink) sink->showMessage("TIP_WARNING", "TIP_SAVEFAIL");
    return false;
}

}  // namespace qv
