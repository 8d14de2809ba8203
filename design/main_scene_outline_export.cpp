// The design screen's outline export: the chosen outline sets of every built letter as one
// HPGL plotter file, for cutting face and back plates that fit the printed letters.

#include <string>

#include "design/main_scene.h"
#include "document/design.h"
#include "document/hpgl_export.h"
#include "document/message_sink.h"
#include "platform/log.h"
#include "platform/scene_graph.h"
#include "shell/file_dialogs.h"
#include "shell/text_utils.h"
#include "shell/ui/outline_export_setting.h"
#include "shell/word_table.h"

namespace qv {
namespace {

// The writer's notes (word keys) shown in the screen's message box.
class ScreenMessages : public MessageSink {
public:
    explicit ScreenMessages(MainScene* screen) : _screen(screen) {}
    void showMessage(const std::string& titleKey, const std::string& textKey) override {
        _screen->showMessage(lookupWord(titleKey.c_str()), lookupWord(textKey.c_str()));
    }

private:
    MainScene* _screen;
};

// The chosen name with ".plt" once at its end, whatever case the person typed it in.
std::string pltExportPath(const std::string& chosen) {
    const std::string ext = ".plt";
    if (chosen.size() >= ext.size()) {
        std::string tail = chosen.substr(chosen.size() - ext.size());
        for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (tail == ext) return chosen;
    }
    return chosen + ext;
}

}  // namespace

void MainScene::showOutlineExportDialog(Ref*) {
    auto& models = _editor.liveItems();
    if (models.empty()) return;
    // A set is offered when at least one built letter has outlines in it.
    bool available[4] = {false, false, false, false};
    for (const ModelItem& m : models) {
        if (m.mainMesh.faces.empty()) continue;
        available[0] = available[0] || !m.topInnerOutline.empty();
        available[1] = available[1] || !m.topOutline.empty();
        available[2] = available[2] || !m.bottomInnerOutline.empty();
        available[3] = available[3] || !m.bottomOutline.empty();
    }
    if (!available[0] && !available[1] && !available[2] && !available[3]) return;
    OutlineExportSetting* dlg = OutlineExportSetting::create();
    if (!dlg) return;
    dlg->setOnChosen([this](const OutlineExportOptions& options) { onOutlineExportChosen(options); });
    const Size visible = Director::getInstance()->getVisibleSize();
    dlg->setPosition(Vec2((visible.width - dlg->getContentSize().width) / 2.0f,
                          (visible.height - dlg->getContentSize().height) / 2.0f));
    dlg->setName("outlineDlg");
    dlg->setAvailableSets(available[0], available[1], available[2], available[3]);
    addChild(dlg, 100);
    dlg->setVisible(true);
}

void MainScene::onOutlineExportChosen(const OutlineExportOptions& options) {
    FileFilter filter{"PLT File(*.plt)", {"*.plt"}};
    const FileDialogResult chosen = FileDialogs::instance().saveFile(lookupWord("FILEDLG_EXPORT"), {filter});
    if (chosen.status == FileDialogResult::Status::Failed) {
        showMessage(lookupWord("TIP_TIP"), chosen.error.empty() ? lookupWord("FILEDLG_NOTOOL") : chosen.error);
        return;
    }
    if (!chosen.chosen()) return;
    const std::string path = pltExportPath(chosen.path);
    ScreenMessages messages(this);
    if (!exportOutlinePlt(options, _editor.liveItems(), path, &messages)) {
        qvLog("design screen: outline export to %s failed", path.c_str());
        showMessage(lookupWord("TIP_TIP"), lookupWord("TIP_EXPORTFAIL"));
    }
}

}  // namespace qv
