// The widget kit without GL: building the message box from its layout file and laying it
// out for one frame, typing into a text field, wrapping long notices, and filling a list of
// rows cloned from an item model (the print screen's model tree and the font list are such
// lists).

#include <benchmark/benchmark.h>

#include <string>

#include "platform/scene_graph.h"
#include "platform/ui/ui.h"
#include "shell/ui/message_dlg.h"

namespace {

using namespace qv;

void BM_MessageBoxFromLayout(benchmark::State& state) {
    Director::getInstance()->reset();
    Scene* scene = Scene::create();
    scene->retain();
    Director::getInstance()->runWithScene(scene);
    Director::getInstance()->stepFrame(0.0f);
    for (auto _ : state) {
        MessageDlg* box = MessageDlg::create("Notice", "The outline file could not be read. Check that it exists.");
        scene->addChild(box);
        Director::getInstance()->stepFrame(0.0f);
        box->removeFromParent();
    }
    scene->release();
    Director::getInstance()->reset();
}
BENCHMARK(BM_MessageBoxFromLayout)->Unit(benchmark::kMicrosecond);

void BM_TypeIntoField(benchmark::State& state) {
    Director::getInstance()->reset();
    ui::TextField* field = ui::TextField::create("", "", 18);
    field->retain();
    field->attachWithIME();
    GLView* view = Director::getInstance()->getOpenGLView();
    for (auto _ : state) {
        field->setString("Quorvel 标志 12.5");
        for (unsigned c : {0x41u, 0x6Bu, 0x5B57u, 0x31u}) view->handleChar(c);
        benchmark::DoNotOptimize(field->getString());
    }
    field->detachWithIME();
    field->release();
    Director::getInstance()->reset();
}
BENCHMARK(BM_TypeIntoField)->Unit(benchmark::kMicrosecond);

// Long notices laid out again at a message box's width, Chinese and Japanese in turn: every
// change of a label's text wraps it again by the line-breaking rules.
void BM_WrapLongNotices(benchmark::State& state) {
    Director::getInstance()->reset();
    Label* label = ui::createUiLabel("", "fonts/Yuanti.ttf", 18);
    label->retain();
    label->setDimensions(380.0f, 0.0f);
    const std::string notices[] = {
        "无法读取轮廓：该图纸只包含文字，而文字不是轮廓。请在绘图软件中将文字转换为曲线，然后重新导入该文件。"
        "该 STL 文件没有任何面：其中每个三角形都是扁平的。未导入任何内容。",
        "この STL ファイルには面がありません（すべての三角形が平らです）。何も読み込まれていません。"
        "印刷サービスがあなたのログインを認識しなくなりました(再起動された可能性があります)。",
    };
    std::size_t i = 0;
    for (auto _ : state) {
        label->setString(notices[i++ % 2]);
        benchmark::DoNotOptimize(label->getStringNumLines());
    }
    label->release();
    Director::getInstance()->reset();
}
BENCHMARK(BM_WrapLongNotices)->Unit(benchmark::kMicrosecond);

void BM_FillList(benchmark::State& state) {
    Director::getInstance()->reset();
    auto* model = ui::Layout::create();
    model->setContentSize(Size(240, 32));
    model->setTouchEnabled(true);
    auto* text = ui::Text::create("row", "", 16);
    text->setName("defaultText");
    model->addChild(text);
    auto* box = ui::Button::create();
    box->setName("checkBox");
    model->addChild(box);
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        ui::ListView* list = ui::ListView::create();
        list->setContentSize(Size(240, 300));
        list->setItemModel(model);
        for (int i = 0; i < rows; ++i) list->pushBackDefaultItem();
        benchmark::DoNotOptimize(list->getItems().size());
    }
    Director::getInstance()->reset();
}
BENCHMARK(BM_FillList)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
