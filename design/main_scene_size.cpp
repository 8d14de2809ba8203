// The size controls of the outlines (slider, length and width fields, mirror), the
// restore of an outline snapshot, the scale panel of the selected body and the account
// side of the screen (welcome text, login button, automatic login).
#include <algorithm>
#include <cmath>

#include "design/main_scene.h"
#include "geometry/polygon_ops.h"
#include "platform/number_text.h"
#include "platform/scene_graph.h"
#include "platform/string_utils.h"
#include "platform/ui/button.h"
#include "platform/ui/check_box.h"
#include "platform/ui/layout.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"
#include "platform/ui/text_field.h"
#include "platform/user_default.h"
#include "shell/view3d/draw_node3d.h"
#include "shell/ui/layout_binding.h"
#include "shell/view3d/model3d_draw_node.h"
#include "shell/account_state.h"
#include "shell/word_table.h"

namespace qv {

// ---------------------------------------------------------------- pure rules

float sliderPercentToScale(int percent) {
    const double p = percent;
    double s = 1.0;
    if (p < 50.0) s = p * 0.99 / 50.0 + 0.01;
    else if (p > 50.0) s = (p - 50.0) * 99.0 / 100.0 + 1.0;
    return static_cast<float>(s);
}

int scaleToSliderPercent(float scale) {
    const double s = scale;
    double p = 50.0;
    if (s < 1.0) p = (s - 0.01) * 50.0 / 0.99;
    // The inverse of the drag mapping, so that a scale reached by dragging shows where it
    // was dragged; typed scales above the drag range stay at the end of the slider.
    else if (s > 1.0) p = std::min(100.0, (s - 1.0) * 100.0 / 99.0 + 50.0);
    // The scale is stored as float: without the small allowance a dragged 25 % would come
    // back as 24 %.
    return std::max(0, static_cast<int>(std::floor(p + 1e-3)));
}

std::string limitedToTwoDecimals(const std::string& text) {
    const auto dot = text.rfind('.');
    if (text.size() < 2 || dot == std::string::npos || text.size() - dot < 3) return text;
    return text.substr(0, dot + 3);
}

bool autoLoginPossible(const std::string& userName, const std::string& password) {
    return userName.find('@', 1) != std::string::npos && password.size() > 5;
}

namespace {
float extentX(const Vec4& b) { return b.z - b.x; }
float extentY(const Vec4& b) { return b.w - b.y; }
}  // namespace

// ---------------------------------------------------------------- display

void MainScene::showScaledOutlines(float scale) {
    std::vector<Contour> shown = design().contours;
    for (Contour& c : shown)
        for (Vec2& p : c) p *= scale;
    drawOutlines(shown);
    if (design().outlines.empty()) return;
    if (_lengthField) _lengthField->setString(StringUtils::format("%.3f", extentX(_outlineBounds) * scale));
    if (_widthField) _widthField->setString(StringUtils::format("%.3f", extentY(_outlineBounds) * scale));
}

// ---------------------------------------------------------------- size controls

void MainScene::onSizeSlider(Ref* sender, int type) {
    auto* slider = dynamic_cast<ui::Slider*>(sender);
    if (!slider) return;
    const float scale = sliderPercentToScale(slider->getPercent());
    if (type == static_cast<int>(ui::Slider::EventType::ON_PERCENTAGE_CHANGED)) {
        showScaledOutlines(scale);
    } else if (type == static_cast<int>(ui::Slider::EventType::ON_SLIDEBALL_UP)) {
        _editor.scaleOutlines(scale);
        refreshUndoButtons();
    }
}

void MainScene::onSizeFieldKey(KeyCode key, Event* event) {
    if (key != KeyCode::KEY_KP_ENTER && key != KeyCode::KEY_ENTER) return;
    auto* field = event ? dynamic_cast<ui::TextField*>(event->getCurrentTarget()) : nullptr;
    if (!field || !(field->isAttachedWithIME() || field->isFocused())) return;
    applySizeField(*field);
    // Applied: leaving the field afterwards has nothing more to apply.
    _sizeTextBefore = field->getString();
}

void MainScene::applySizeField(ui::TextField& field) {
    const bool length = &field == _lengthField;
    if (!length && &field != _widthField) return;
    const float own = length ? extentX(_outlineBounds) : extentY(_outlineBounds);
    const float other = length ? extentY(_outlineBounds) : extentX(_outlineBounds);
    // A flat outline (one line) has no size to scale by along its empty axis.
    if (!(own > 0.0f)) {
        showScaledOutlines(sizeScale());
        return;
    }
    const std::string typed = field.getString();
    const std::string caption = lookupWord(length ? "CAP_LENGTH" : "CAP_WIDTH");
    const double number = typedNumber(typed);
    if (std::isnan(number)) {
        // No number ("12,5", "2e2"): the outlines keep their size, and the field shows it.
        showScaledOutlines(sizeScale());
        showMessage(lookupWord("TIP_TIP"),
                    lookupWordFilled("PARA_FIX_NUMBER", {caption, quotedValue(typed), field.getString()}));
        return;
    }
    const float ratio = other / own;
    float v = static_cast<float>(number);
    float scale = 1.0f;
    if (v != own) {
        const float least = 0.01f * own, most = 100.0f * own;
        const float kept = std::clamp(v, least, most);
        if (kept != v)
            showMessage(lookupWord("TIP_TIP"),
                        lookupWordFilled("FIELD_FIX_LIMIT", {caption, quotedValue(typed), StringUtils::format("%.3f", least),
                                                             StringUtils::format("%.3f", most),
                                                             StringUtils::format("%.3f", kept)}));
        v = kept;
        scale = v / own;
    }
    ui::TextField* otherField = length ? _widthField : _lengthField;
    field.setString(StringUtils::format("%.3f", v));
    if (otherField) otherField->setString(StringUtils::format("%.3f", v * ratio));
    field.setCursorPosition(6);
    _editor.scaleOutlines(scale);
    if (_sizeSlider) _sizeSlider->setPercent(scaleToSliderPercent(sizeScale()));
    showScaledOutlines(sizeScale());
    field.setString(StringUtils::format("%.3f", v));
    if (otherField) otherField->setString(StringUtils::format("%.3f", v * ratio));
    refreshUndoButtons();
}

void MainScene::mirrorOutlines(Ref*) { applyChanges(_editor.mirrorOutlines()); }

// ---------------------------------------------------------------- scale panel

void MainScene::fillScalePanel(ModelItem& item) {
    if (!_scalePanel) return;
    const AABB box = item.mainMesh.getMeshBounds();
    _scalePanel->setVisible(true);
    const float extents[3] = {box._max.x - box._min.x, box._max.y - box._min.y, box._max.z - box._min.z};
    for (int tag = 0; tag < 3; ++tag) {
        static const char* const fields[] = {"TextField_Len", "TextField_w", "TextField_h"};
        layout::need<ui::TextField>(_scalePanel, fields[tag]).setString(StringUtils::format("%.2f", extents[tag]));
    }
}

void MainScene::onScalePanelKey(KeyCode key, Event* event) {
    auto* field = event ? dynamic_cast<ui::TextField*>(event->getCurrentTarget()) : nullptr;
    if (!field || !(field->isAttachedWithIME() || field->isFocused())) return;
    if (key != KeyCode::KEY_KP_ENTER && key != KeyCode::KEY_ENTER) return;
    applyScalePanelField(*field);
}

void MainScene::applyScalePanelField(ui::TextField& field) {
    if (_selectedModel < 0 || _selectedModel >= static_cast<int>(design().models.size())) return;
    if (field.getString().empty()) return;
    const int axis = field.getTag();
    if (axis < 0 || axis > 2) return;

    auto* keep = layout::optionalNode<ui::CheckBox>(_scalePanel, "CheckBox_1");
    const bool keepRatio = keep && keep->isSelected();
    ModelItem& item = _editor.liveItems()[static_cast<std::size_t>(_selectedModel)];
    const std::string typed = field.getString();
    const double number = typedNumber(typed);
    if (std::isnan(number)) {
        // No number ("12,5", "2e2"): the body keeps its size, and the panel shows it.
        fillScalePanel(item);
        static const char* const captions[] = {"TIP_LENGTH", "TIP_WIDTH", "TIP_HEIGHT"};
        showMessage(lookupWord("TIP_TIP"), lookupWordFilled("PARA_FIX_NUMBER", {lookupWord(captions[axis]), quotedValue(typed),
                                                                                field.getString()}));
        return;
    }
    const AABB box = item.mainMesh.getMeshBounds();
    float v = static_cast<float>(number);
    if (v <= 10.0f) {
        v = 10.0f;
        field.setString("10");
    }
    const float extents[3] = {box._max.x - box._min.x, box._max.y - box._min.y, box._max.z - box._min.z};
    const float d = extents[axis];
    // The panel shows the size with two decimals: an entry equal to what it shows changes
    // nothing; anything else scales, also a whole number typed for a fractional size.
    if (!(d > 0.0f)) return;
    const double shown = std::round(static_cast<double>(d) * 100.0) / 100.0;
    if (std::fabs(v / shown - 1.0) < 0.00001) return;
    const float f = v / d;
    Vec3 factors(keepRatio ? f : 1.0f, keepRatio ? f : 1.0f, keepRatio ? f : 1.0f);
    if (axis == 0) factors.x = f;
    if (axis == 1) factors.y = f;
    if (axis == 2) factors.z = f;
    applyChanges(_editor.transformItem(static_cast<std::size_t>(_selectedModel), Mat4::createScale(factors)));
    fillScalePanel(item);
}

// ---------------------------------------------------------------- account

void MainScene::showWelcome(const std::string& separator, const std::string& nickname) {
    if (_userText) _userText->setString(lookupWord("WELCOME") + separator + nickname);
    // The button says what pressing it does now, as on the print screen.
    if (_loginButton) {
        _loginButton->setHighlighted(true);
        _loginButton->setTitleText(lookupWord("BTN_LOGOUT"));
    }
}

void MainScene::onLoginButton(Ref*) {
    if (accountState().loggedIn) {
        if (_services.account.requestLogout) _services.account.requestLogout();
        return;
    }
    if (!_services.account.createLoginDialog) return;
    Node* dialog = _services.account.createLoginDialog();
    if (!dialog) return;
    const Size visible = Director::getInstance()->getVisibleSize();
    dialog->setVisible(true);
    dialog->setPosition(Vec2((visible.width - dialog->getContentSize().width) / 2.0f,
                             (visible.height - dialog->getContentSize().height) / 2.0f));
    addChild(dialog, 100);
}

// The account state itself is the cloud client's (shell/account_state.h): it has changed it
// before either event arrives, and the screen only shows it.
void MainScene::onUserLogin(EventCustom* event) {
    const auto* reply = event ? static_cast<const AccountReply*>(event->getUserData()) : nullptr;
    if (!reply || !reply->success) return;
    showWelcome(", ", reply->text);
}

void MainScene::onUserLogout(EventCustom* event) {
    const auto* reply = event ? static_cast<const AccountReply*>(event->getUserData()) : nullptr;
    if (!reply || !reply->success) showMessage(lookupWord("TIP_TIP"), lookupWord("server_failed"));
    if (_userText) _userText->setString("");
    if (_loginButton) {
        _loginButton->setHighlighted(false);
        _loginButton->setTitleText(lookupWord("BTN_LOGIN"));
    }
    session().autoLoginAllowed = false;
}

void MainScene::autoLoginAtStart() {
    if (!session().autoLoginAllowed) return;
    const AccountHooks& hooks = _services.account;
    if (!hooks.autoLogin) return;
    const std::string user = UserDefault::getInstance()->getStringForKey("UserName", "");
    const std::string password = hooks.savedPassword ? hooks.savedPassword() : std::string();
    if (autoLoginPossible(user, password)) hooks.autoLogin(user, password);
}

}  // namespace qv
