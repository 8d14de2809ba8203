// The end-to-end script's helper: where the design screen's controls are in the program's
// 1920 x 1080 window (from the real layouts and screens, built headless with the program's
// own wiring), a screen capture of the X display, and how much of a rectangle changed
// between two captures.
//
//   e2e_helper places            prints "name=x,y" lines (window pixels, origin top left)
//   e2e_helper grab FILE.png     saves the X display's root window
//   e2e_helper changed A.png B.png X Y W H   prints the share of changed pixels in the rectangle
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/wiring.h"
#include "design/text3d_dlg.h"
#include "document/design_editor.h"
#include "platform/image/image.h"
#include "platform/scene_graph.h"
#include "platform/user_default.h"
#include "shell/navigator.h"
#include "shell/ui/message_dlg.h"
#include "testkit/scene_kit.h"

using namespace qv;

bool grabScreen(int& width, int& height, std::vector<std::uint8_t>& rgb);  // screen_grab.cpp

namespace {

void printPlace(const char* name, const Node* node) {
    if (!node) {
        std::printf("%s=missing\n", name);
        return;
    }
    const Vec2 p = testkit::sceneToWindow(testkit::worldCentre(node));
    std::printf("%s=%d,%d\n", name, static_cast<int>(p.x), static_cast<int>(p.y));
}

int places() {
    const std::string settings = (std::filesystem::temp_directory_path() / "qv-e2e-places.json").string();
    UserDefault::getInstance()->setFilePath(settings);
    // The program's design editor, kept for the whole run as runProgram keeps its own.
    static DesignEditor editor;
    wireProgram(programServices(editor));
    testkit::resetDirector();
    Scene* scene = Scene::create();
    auto* screen = dynamic_cast<MainScene*>(Navigator::program().makeDesign());
    if (!screen) return 1;
    scene->addChild(screen);
    testkit::runScene(scene);
    Node* root = screen->layoutRoot();
    printPlace("text_button", testkit::findNode("PanelInput/ButtonText", root));
    printPlace("length_field", testkit::findNode("PanelDraw/TFLength", root));
    printPlace("build_button", testkit::findNode("PanelDraw/ButtonExtrude", root));
    testkit::tapNode(testkit::findNode("PanelInput/ButtonText", root));
    auto* dialog = dynamic_cast<Text3DDlg*>(screen->getChildByName("textDlg"));
    if (!dialog) return 1;
    printPlace("text_input", dialog->panel()->getChildByName("ImageInputBg"));
    printPlace("text_ok", dialog->panel()->getChildByName("ButtonOK"));
    dialog->removeFromParent();
    screen->showMessage("Warning", "probe");
    MessageDlg* box = nullptr;
    for (Node* child : screen->getChildren())
        if (auto* m = dynamic_cast<MessageDlg*>(child)) box = m;
    if (!box || !box->getLayoutRoot()) return 1;
    printPlace("message_ok", box->getLayoutRoot()->getChildByName("ButtonOK"));
    // The box's rectangle in window pixels.
    const Node* r = box->getLayoutRoot();
    const Vec2 lo = testkit::sceneToWindow(r->convertToWorldSpace(Vec2()));
    const Vec2 hi = testkit::sceneToWindow(r->convertToWorldSpace(Vec2(r->getContentSize().width, r->getContentSize().height)));
    std::printf("message_box=%d,%d,%d,%d\n", static_cast<int>(lo.x), static_cast<int>(hi.y),
                static_cast<int>(hi.x - lo.x), static_cast<int>(lo.y - hi.y));
    testkit::resetDirector();
    std::filesystem::remove(settings);
    return 0;
}

int grab(const char* path) {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    if (!grabScreen(width, height, rgb)) return 1;
    Image image;
    if (!image.initWithRawData(rgb.data(), rgb.size(), width, height, Image::Format::RGB888)) return 1;
    return image.saveToFile(path, false) ? 0 : 1;
}

int changed(const char* a, const char* b, int x0, int y0, int w, int h) {
    Image before, after;
    if (!before.initWithImageFile(a) || !after.initWithImageFile(b)) return 1;
    if (before.getWidth() != after.getWidth() || before.getHeight() != after.getHeight()) return 1;
    long differing = 0, total = 0;
    const int bpp = before.getBytesPerPixel();
    for (int y = std::max(0, y0); y < std::min(before.getHeight(), y0 + h); ++y)
        for (int x = std::max(0, x0); x < std::min(before.getWidth(), x0 + w); ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * before.getWidth() + x) * bpp;
            int d = 0;
            for (int c = 0; c < 3; ++c) d += std::abs(before.getData()[i + c] - after.getData()[i + c]);
            differing += d > 24;
            ++total;
        }
    std::printf("%.3f\n", total ? static_cast<double>(differing) / total : 0.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "places") return places();
    if (what == "grab" && argc == 3) return grab(argv[2]);
    if (what == "changed" && argc == 8)
        return changed(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7]));
    std::fprintf(stderr, "usage: e2e_helper places | grab FILE.png | changed A.png B.png X Y W H\n");
    return 2;
}
