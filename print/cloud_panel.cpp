// The print screen's cloud panel (see cloud_panel.h).

#include "print/cloud_panel.h"

#include <algorithm>
#include <cstdio>

#include "platform/application.h"
#include "platform/log.h"
#include "platform/network/http_response.h"
#include "platform/network/service_settings.h"
#include "platform/scene_graph.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/layout.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text.h"
#include "platform/user_default.h"
#include "platform/utf.h"
#include "print/cloud/cloud_dialogs.h"
#include "print/cloud/cloud_request.h"
#include "print/cloud/job_upload.h"
#include "print/cloud/user_login.h"
#include "shell/account_state.h"
#include "shell/ui/layout_binding.h"
#include "shell/ui/message_dlg.h"
#include "shell/word_table.h"
#include "slicing/ui/print_slice_result_dlg.h"

namespace qv {

namespace {

const Color3B kRowWhite(255, 255, 255);
const Color3B kRowSelected(227, 242, 255);
const Color3B kHeaderGrey(240, 240, 240);
const Color4B kRowText(102, 102, 102, 255);
const Color4B kWarningText(200, 40, 40, 255);
const Color4B kGreetingColour(255, 255, 255, 255);
// On the dark top bar: a warm tone that reads as a warning, not as a greeting.
const Color4B kOfflineGreetingColour(255, 170, 60, 255);
constexpr const char* kUnknownValue = "--";
constexpr float kRowHeight = 32.0f;
constexpr const char* kRowFont = "fonts/Yuanti.ttf";

ui::Text* rowText(float x, float size, const std::string& text) {
    auto* label = ui::Text::create(text, kRowFont, size);
    label->setTextColor(kRowText);
    label->setTextHorizontalAlignment(TextHAlignment::LEFT);
    label->setAnchorPoint(Vec2(0.0f, 0.5f));
    label->setPosition(Vec2(x, kRowHeight / 2.0f));
    return label;
}

ui::Layout* rowLayout(float width) {
    auto* row = ui::Layout::create();
    row->setContentSize(Size(width, kRowHeight));
    row->setTouchEnabled(true);
    row->setBackGroundColorType(ui::Layout::BackGroundColorType::SOLID);
    row->setBackGroundColor(kHeaderGrey);
    return row;
}

void setRowColour(Node* row, const Color3B& colour) {
    if (auto* layout = dynamic_cast<ui::Layout*>(row)) layout->setBackGroundColor(colour);
}

void setTagText(Node* row, int tag, const std::string& text) {
    if (auto* label = row ? dynamic_cast<ui::Text*>(row->getChildByTag(tag)) : nullptr) label->setString(text);
}

void showIcon(Node* row, int tag, bool visible) {
    if (Node* icon = row ? row->getChildByTag(tag) : nullptr) icon->setVisible(visible);
}

std::string format(const char* pattern, int a, int b) {
    char text[64];
    std::snprintf(text, sizeof(text), pattern, a, b);
    return text;
}

std::string errorText(long code) {
    char text[32];
    std::snprintf(text, sizeof(text), "\nerror:%ld", code);
    return text;
}

constexpr int kPinTag = 13, kDeleteTag = 14;
// The name columns end where the next column starts (minus a gap).
constexpr float kNameColumnWidth = 114.0f;
constexpr float kPanelValueWidth = 166.0f;

// The text, cut at its end with "..." where it would run past width: as much of a name as
// the column holds.
std::string fittedText(ui::Text* label, const std::string& text, float width) {
    label->setString(text);
    if (label->getContentSize().width <= width) return text;
    const std::u16string wide = utf::decodeUtf8Lenient(text);
    for (std::size_t keep = wide.size(); keep > 1;) {
        --keep;
        // Never keep the first half of a surrogate pair on its own.
        if (wide[keep - 1] >= 0xD800 && wide[keep - 1] <= 0xDBFF) --keep;
        const std::string cut = utf::encodeUtf8Lenient(std::u16string_view(wide).substr(0, keep)) + "...";
        label->setString(cut);
        if (label->getContentSize().width <= width) return cut;
    }
    return label->getString();
}

void setFittedTagText(Node* row, int tag, const std::string& text, float width) {
    if (auto* label = row ? dynamic_cast<ui::Text*>(row->getChildByTag(tag)) : nullptr) fittedText(label, text, width);
}

}  // namespace

// ---------------------------------------------------------------- binding

CloudPanel::CloudPanel(CloudPanelHost& host, Node* root, std::weak_ptr<std::atomic<bool>> alive)
    : _host(host), _alive(std::move(alive)) {
    _loginButton = &layout::need<ui::Button>(root, "Button_Login");
    _loginButton->addClickEventListener([this](Ref* sender) { onLoginButton(sender); });
    _userName = &layout::need<ui::Text>(root, "Text_Username");

    Node* printers = &layout::need<Node>(root, "Panel_Printer");
    _addButton = &layout::setTitleWord(printers, "Button_Add", "PRINT_ADD");
    _addButton->setEnabled(false);
    _addButton->addClickEventListener([this](Ref* sender) { onAddPrinterClicked(sender); });
    layout::setTitleWord(printers, "Button_Cloud", "PRINT_CLOUD");
    layout::onClick(printers, "Button_Cloud", [this](Ref* sender) { openCloudPage(sender); });
    _printerListView = &layout::need<ui::ListView>(printers, "ListPrinters");
    _jobListView = &layout::need<ui::ListView>(printers, "ListJob");
    _jobListView->setVisible(false);

    Node* current = &layout::need<Node>(printers, "Panel_CurPrinter");
    layout::setCaptionWord(current, "Text_job", "PRINT_JOBNAME");
    layout::setCaptionWord(current, "Text_Time", "PRINT_RTIME");
    layout::setCaptionWord(current, "Text_ExtrueTmpTitle", "PRINT_EXTRUDER_TEMP");
    layout::setCaptionWord(current, "Text_PlatTmpTitle", "PRINT_PLATFORM_TEMP");
    _extruderTemp = &layout::need<ui::Text>(current, "Text_ExtrueTmp");
    _platformTemp = &layout::need<ui::Text>(current, "Text_PlatTmp");
    _jobName = &layout::need<ui::Text>(current, "Text_JobID");
    _remainingTime = &layout::need<ui::Text>(current, "Text_remainTime");
    _stopButton = &layout::setTitleWord(current, "Button_Stop", "START");
    _stopButton->setEnabled(false);
    _stopButton->addClickEventListener([this](Ref* sender) { requestPauseResume(sender); });
    // Named after what a press does now: "start" or "pause".
    _stopButton->setName("start");
    _cancelButton = &layout::setTitleWord(current, "Button_Cancel", "CANCEL");
    _cancelButton->setEnabled(false);
    _cancelButton->addClickEventListener([this](Ref* sender) { requestCancelJob(sender); });
    _jobButton = &layout::setTitleWord(current, "Button_Job", "PRINT_MOREJOB");
    _jobButton->setEnabled(false);
    _jobButton->addClickEventListener([this](Ref* sender) { onJobPanelClicked(sender); });

    const AccountState account = accountState();
    showAccount(account.loggedIn, account.nickname);
    if (account.loggedIn) requestPrinterList();
    initPrinterListView();
    initJobListView();
}

// ---------------------------------------------------------------- account

void CloudPanel::onLoginButton(Ref*) {
    if (accountState().loggedIn) {
        cloud::UserLogin().requestLogout();
        return;
    }
    auto* dialog = UserLoginDlg::create();
    if (!dialog) return;
    const Size visible = Director::getInstance()->getVisibleSize();
    const Size size = dialog->getContentSize();
    dialog->setName("UserLoginDlg");
    dialog->setPosition(Vec2((visible.width - size.width) / 2.0f, (visible.height - size.height) / 2.0f));
    _host.panelStage().addChild(dialog, 100);
}

void CloudPanel::showAccount(bool loggedIn, const std::string& nickname) {
    _userName->setString(loggedIn ? lookupWordFilled("WELCOME_USER", {nickname}) : std::string());
    _userName->setTextColor(kGreetingColour);
    // The button says what pressing it does now.
    _loginButton->setHighlighted(loggedIn);
    _loginButton->setTitleText(lookupWord(loggedIn ? "BTN_LOGOUT" : "BTN_LOGIN"));
    // The greeting ends a little left of the button, however long the name and the
    // button's word in this language.
    const float buttonLeft = _loginButton->getPositionX() -
                             _loginButton->getAnchorPoint().x * _loginButton->getContentSize().width * _loginButton->getScaleX();
    _userName->setAnchorPoint(Vec2(1.0f, _userName->getAnchorPoint().y));
    _userName->setPositionX(buttonLeft - 12.0f);
    _addButton->setEnabled(loggedIn);
}

void CloudPanel::onUserLogin(EventCustom* event) {
    const auto* data = event ? static_cast<const cloud::LoginEventData*>(event->getUserData()) : nullptr;
    if (!data || _host.isLeaving()) return;
    // The payload carries the nickname: the screen does not depend on which listener stored
    // it first. The account state itself is the cloud client's.
    showAccount(data->success, data->text);
    if (data->success) {
        // The service answered the login: whatever the list said of it is over.
        _quietFor = 0.0f;
        leaveUnreachableState();
    }
    if (!data->success) _jobListView->setVisible(false);
    requestPrinterList();
}

void CloudPanel::onUserLogout(EventCustom* event) {
    const auto* data = event ? static_cast<const cloud::LoginEventData*>(event->getUserData()) : nullptr;
    if (_host.isLeaving()) return;
    // The service answered or not: the session's cookie is gone from this machine either
    // way, and the cloud client has said so in the account state.
    if (!data || !data->success) _host.tellPerson(lookupWord("server_failed"));
    showAccount(false, "");
    // Out of reach is no news to a person who is logged out.
    leaveUnreachableState();
    clearSessionView();
    requestPrinterList();
}

void CloudPanel::onAddPrinterClicked(Ref*) {
    auto* dialog = PrinterAddDlg::create();
    if (!dialog) return;
    dialog->setVisible(true);
    // Also after a close: a printer registered elsewhere meanwhile shows up as well.
    dialog->onClosed = [this](bool, const std::string&) { onPrinterAdded(); };
    const Size visible = Director::getInstance()->getVisibleSize();
    const Size size = dialog->getContentSize();
    dialog->setName("AddPrinterDlg");
    dialog->setPosition(Vec2((visible.width - size.width) / 2.0f, (visible.height - size.height) / 2.0f));
    _host.panelStage().addChild(dialog, 100);
}

void CloudPanel::onPrinterAdded() { requestPrinterList(); }

void CloudPanel::openCloudPage(Ref*) {
    openAddressOrTell(network::cloudServiceAddress() + "/main.html");
}

// ---------------------------------------------------------------- printer list

namespace {

// Runs apply on the next frame, and once more on the frame after when the screen was not
// ready; then the schedule ends. A second call under the same key replaces the first.
void scheduleApply(Node* screen, const std::string& key, std::function<bool()> apply) {
    auto calls = std::make_shared<int>(0);
    screen->schedule(
        [screen, key, apply = std::move(apply), calls](float) {
            if (apply() || ++*calls >= 2) screen->unschedule(key);
        },
        0.0f, 1, 0.0f, key);
}

}  // namespace

void CloudPanel::initPrinterListView() {
    _printerListView->removeAllItems();
    _printerListView->setDirection(ui::ScrollView::Direction::VERTICAL);
    _printerListView->setBounceEnabled(true);
    _printerListView->setName("taskTreeListView");
    _printerListView->addEventListener(
        [this](Ref* sender, ui::ListView::EventType type) { onPrinterRowClicked(sender, static_cast<int>(type)); });
    auto* header = rowLayout(_printerListView->getContentSize().width);
    header->addChild(rowText(0, 15, lookupWord("PRINT_DETAIL_NAME")), 0, 10);
    header->addChild(rowText(120, 15, lookupWord("PRINT_DETAIL_ST")), 0, 11);
    header->addChild(rowText(205, 15, lookupWord("PRINT_DETAIL_TASK")), 0, 12);
    header->addChild(rowText(255, 15, lookupWord("PRINT_DETAIL_PROCESS")), 0, 13);
    _printerListView->setItemModel(header);
    _printerListView->pushBackCustomItem(header);
}

void CloudPanel::requestPrinterList() {
    // One request at a time: the poll asks every 5 s whether or not the last answer came,
    // and a slow service would otherwise collect open connections by the hundred. An ask
    // while one is out is sent when that one ends.
    if (!_printerListInFlight.expired()) {
        _printerListAgain = true;
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(_printerListLock);
    _printerListAgain = false;
    // Lives as long as the request: also a request the client drops without a reply (when
    // it is ended) no longer counts as out.
    auto inFlight = std::make_shared<int>(0);
    _printerListInFlight = inFlight;
    const std::uint64_t askedAt = _jobCommandsAnswered;
    using Printers = std::optional<std::vector<cloud::Printer>>;
    std::weak_ptr<std::atomic<bool>> alive = _alive;
    cloud::postJsonRead<Printers>(cloud::kPrinterPath, cloud::printerListBody(), "GetPrinterList",
                                  &cloud::printerListOfReply, [this, alive, inFlight, askedAt](cloud::Reply& reply, Printers& printers) {
                                      (void)inFlight;  // held, not read: it ends with the request
                                      if (!live(alive)) return;
                                      _printerListInFlight.reset();
                                      applyPrinterListReply(reply, std::move(printers), askedAt);
                                      if (_printerListAgain) requestPrinterList();
                                  });
}

void CloudPanel::pollPrinterList(float dt) {
    if (_host.isLeaving() || !accountState().loggedIn) {
        _quietFor = 0.0f;
        return;
    }
    // A request that neither succeeds nor fails (a service that takes the connection and
    // never answers) must not leave the last list on show as if it were live.
    _quietFor += dt;
    if (_serviceReachable && _quietFor >= 2.0f * kPollPeriod - 0.01f) showServiceUnreachable();
    requestPrinterList();
}

void CloudPanel::onPrinterListResponse(cloud::Reply& reply) { applyPrinterListReply(reply, cloud::printerListOfReply(reply)); }

void CloudPanel::applyPrinterListReply(const cloud::Reply& reply, std::optional<std::vector<cloud::Printer>> printers,
                                       std::optional<std::uint64_t> askedAt) {
    const bool loggedIn = accountState().loggedIn;
    if (reply.kind == cloud::ReplyKind::Transport) {
        // Out of reach is only news while a session should be answering.
        if (loggedIn) showServiceUnreachable();
        return;
    }
    _quietFor = 0.0f;
    if (loggedIn && cloud::sessionLost(reply)) {
        leaveUnreachableState();
        endLostSession();
        return;
    }
    if (!_serviceReachable) {
        // The service answers again: the greeting comes back and the notice row goes.
        leaveUnreachableState();
        const AccountState account = accountState();
        showAccount(account.loggedIn, account.nickname);
    }
    if (!printers) return;  // unreadable replies change nothing
    scheduleApply(&_host.panelStage(), "updatePrintListView",
                  [this, list = std::move(*printers), askedAt] { return updatePrintListView(list, askedAt); });
}

void CloudPanel::leaveUnreachableState() {
    if (_serviceReachable) return;
    _serviceReachable = true;
    // The notice row goes; the next list brings the printers.
    clearPrinterRows();
}

void CloudPanel::clearPrinterRows() {
    while (_printerListView->getItems().size() > 1) _printerListView->removeItem(1);
}

void CloudPanel::showServiceUnreachable() {
    _serviceReachable = false;
    // The list said what the service said last; now it says that it cannot say anything.
    // The selected printer stays (the bed and the arrangement on it with it) and is chosen
    // again when the service answers.
    clearSessionView();
    auto* notice = rowLayout(_printerListView->getContentSize().width);
    notice->setName("serviceUnreachable");
    notice->setTouchEnabled(false);
    notice->setBackGroundColor(kRowWhite);
    auto* text = rowText(0, 15, lookupWord("CLOUD_UNREACHABLE"));
    text->setTextColor(kWarningText);
    notice->addChild(text, 0, 10);
    fittedText(text, lookupWord("CLOUD_UNREACHABLE"), _printerListView->getContentSize().width);
    _printerListView->pushBackCustomItem(notice);
    // The greeting turns into the warning.
    const std::string nickname = accountState().nickname;
    _userName->setString(nickname.empty() ? lookupWord("CLOUD_UNREACHABLE")
                                          : lookupWordFilled("CLOUD_USER_OFFLINE", {nickname}));
    _userName->setTextColor(kOfflineGreetingColour);
}

void CloudPanel::clearSessionView() {
    // A list of the session that ended, still waiting for its frame, must not come back.
    _host.panelStage().unschedule("updatePrintListView");
    _printers.clear();
    clearPrinterRows();
    // Nothing the panel showed about the printer and its job is known now.
    _extruderTemp->setString(kUnknownValue);
    _platformTemp->setString(kUnknownValue);
    _remainingTime->setString(kUnknownValue);
    _jobName->setString("");
    _stopButton->setEnabled(false);
    _cancelButton->setEnabled(false);
    _jobButton->setEnabled(false);
    _jobListView->setVisible(false);
    _shownJobState.clear();
}

void CloudPanel::endLostSession() {
    cloud::UserLogin::forgetLostSession();
    showAccount(false, "");
    clearSessionView();
    _host.tellPerson(lookupWord("CLOUD_SESSION_LOST"));
}

bool CloudPanel::live(const std::weak_ptr<std::atomic<bool>>& alive) const {
    auto flag = alive.lock();
    return flag && flag->load() && !_host.isLeaving();
}

namespace {

void fillPrinterRow(Node* row, const cloud::Printer& p) {
    setFittedTagText(row, 10, cloud::repairUtf8(p.name), kNameColumnWidth);
    setTagText(row, 11, lookupWord(cloud::printerStateWord(p.status)));
    setTagText(row, 12, format("%d", p.jobsCount, 0));
    setTagText(row, 13, cloud::progressText(p));
}

}  // namespace

bool CloudPanel::updatePrintListView(const std::vector<cloud::Printer>& printers, std::optional<std::uint64_t> askedAt) {
    if (!_host.canTakeLists()) return false;
    _printers = printers;
    _printersAskedAt = askedAt.value_or(_jobCommandsAnswered);
    // Answers this list already reflects are no longer needed.
    std::erase_if(_commandAnswers, [this](const auto& entry) { return entry.second.number <= _printersAskedAt; });
    // Rows are reused: texts and colours change in place, surplus rows go, missing ones come.
    int found = -1;
    for (int row = 1; row < static_cast<int>(_printerListView->getItems().size());) {
        Node* item = _printerListView->getItem(row);
        if (row - 1 >= static_cast<int>(printers.size())) {
            _printerListView->removeItem(row);
            continue;
        }
        setRowColour(item, kRowWhite);
        fillPrinterRow(item, printers[row - 1]);
        ++row;
    }
    while (_printerListView->getItems().size() < printers.size() + 1) {
        _printerListView->pushBackDefaultItem();
        Node* item = _printerListView->getItem(static_cast<int>(_printerListView->getItems().size()) - 1);
        setRowColour(item, kRowWhite);
        fillPrinterRow(item, printers[_printerListView->getItems().size() - 2]);
    }
    if (printers.empty()) {
        // The last printer, selection and panel stay; only the job list is out of reach.
        _jobButton->setEnabled(false);
        return true;
    }
    const cloud::PrinterChoice choice = cloud::choosePrinter(printers, _registrationCode);
    found = choice.index + 1;
    const bool sameRow = choice.foundByCode && found == _printerNumber;
    // The one printer record: bed, margins, parameter dialog and the current-printer panel.
    _printer = printers[choice.index];
    _printerNumber = found;
    // The bed is laid out again only when its size changed: a refresh never discards the
    // user's arrangement on the same bed.
    if (!sameRow) _host.selectedBedChanged(_printer.measure);
    _printerListView->setCurSelectedIndex(_printerNumber);
    if (auto* row = dynamic_cast<ui::Widget*>(_printerListView->getItem(_printerNumber))) {
        setRowColour(row, kRowSelected);
        row->setHighlighted(true);
    }
    _registrationCode = _printer.registrationCode;
    _currentJobId = _printer.jobId;
    _host.printerListShown();
    _jobButton->setEnabled(true);
    fillCurrentPrinterPanel(_printer);
    // An open job list follows the printer: when its job changed state (paused, cancelled,
    // finished, the next one started) the list is asked for again.
    const cloud::Printer& p = _printer;
    const std::string jobState = p.registrationCode + '\n' + p.jobId + '\n' + p.jobStatus + '\n' + p.firstJobId +
                                 '\n' + p.firstJobStatus + '\n' + std::to_string(p.jobsCount);
    if (jobState != _shownJobState) {
        _shownJobState = jobState;
        if (_jobListView->isVisible()) requestJobList(_registrationCode);
    }
    return true;
}

void CloudPanel::fillCurrentPrinterPanel(const cloud::Printer& p) {
    _extruderTemp->setString(format("%d / %d", p.curTemp1, p.targetTemp1));
    _platformTemp->setString(format("%d / %d", p.platformTemp, p.platformTargetTemp));
    if (p.status != "busy") {
        _jobName->setString("");
    } else if (p.jobId.empty()) {
        _jobName->setString(lookupWord("LOCALJOB"));
    } else {
        fittedText(_jobName, cloud::repairUtf8(p.gcodeName), kPanelValueWidth);
    }
    _remainingTime->setString(cloud::remainingTimeText(p));
    updateStartPauseButton(p);
}

void CloudPanel::onPrinterRowClicked(Ref*, int eventType) {
    if (eventType != static_cast<int>(ui::ListView::EventType::ON_SELECTED_ITEM_END) || _host.inPrintFlow()) return;
    _host.panelStage().scheduleOnce([this](float dt) { selectPrinter(dt); }, 0.0f, "selectPrinter");
}

void CloudPanel::selectPrinter(float) {
    std::lock_guard<std::recursive_mutex> lock(_printerListLock);
    if (_printerListView->getItems().size() != _printers.size() + 1) return;
    const int s = _printerListView->getCurSelectedIndex();
    if (s <= 0 || s == _printerNumber) return;
    if (Node* old = _printerListView->getItem(_printerNumber)) setRowColour(old, kRowWhite);
    setRowColour(_printerListView->getItem(s), kRowSelected);
    _printerNumber = s;
    _printer = _printers[static_cast<std::size_t>(s - 1)];
    _registrationCode = _printer.registrationCode;
    _currentJobId = _printer.jobId;
    _host.selectedBedChanged(_printer.measure);
    // The panel shows the picked printer at once, from the list as last received, not the
    // previous printer's temperatures and job until the next refresh.
    fillCurrentPrinterPanel(_printer);
    if (_jobListView->isVisible()) requestJobList(_registrationCode);
}

// ---------------------------------------------------------------- job list

void CloudPanel::initJobListView() {
    _jobListView->removeAllItems();
    _jobListView->setDirection(ui::ScrollView::Direction::VERTICAL);
    _jobListView->setBounceEnabled(true);
    _jobListView->setName("jobListView");
    _jobListView->addEventListener(
        [this](Ref* sender, ui::ListView::EventType type) { onJobRowSelected(sender, static_cast<int>(type)); });
    const float width = _jobListView->getContentSize().width;
    auto* model = rowLayout(width);
    model->addChild(rowText(0, 13, ""), 0, 10);
    model->addChild(rowText(120, 13, ""), 0, 11);
    model->addChild(rowText(180, 13, ""), 0, 12);
    auto icon = [&](float x, const char* normal, const char* pressed, int tag, void (CloudPanel::*handler)(Ref*)) {
        auto* button = ui::Button::create(normal, pressed, normal);
        button->setPosition(Vec2(x, kRowHeight / 2.0f));
        button->setVisible(false);
        button->addClickEventListener([this, handler](Ref* sender) { (this->*handler)(sender); });
        model->addChild(button, 0, tag);
    };
    icon(270, "image/rw_zhiding.png", "image/rw_zhiding_h.png", kPinTag, &CloudPanel::requestSetSequence);
    icon(295, "image/rw_shanchu.png", "image/rw_shanchu_h.png", kDeleteTag, &CloudPanel::requestDeleteJob);
    _jobListView->setItemModel(model);
    auto* header = rowLayout(width);
    header->addChild(rowText(0, 16, lookupWord("PRINT_DETAIL_NAME")));
    header->addChild(rowText(120, 16, lookupWord("PRINT_DETAIL_ST")));
    header->addChild(rowText(180, 16, lookupWord("JOB_TIME")));
    _jobListView->pushBackCustomItem(header);
}

void CloudPanel::onJobPanelClicked(Ref*) {
    if (_jobListView->isVisible()) {
        _jobListView->setVisible(false);
        return;
    }
    _jobListView->setVisible(true);
    requestJobList(_registrationCode);
}

void CloudPanel::requestJobList(const std::string& registrationCode) {
    std::lock_guard<std::recursive_mutex> lock(_printerListLock);
    std::weak_ptr<std::atomic<bool>> alive = _alive;
    using Jobs = std::optional<std::vector<cloud::JobInfo>>;
    cloud::postJsonRead<Jobs>(cloud::kJobCommandPath, cloud::jobListBody(registrationCode), "GetJobList",
                              &cloud::jobListOfReply,
                              [this, alive, registrationCode](cloud::Reply& reply, Jobs& jobs) {
                                  if (!live(alive)) return;
                                  // The list of a printer that is no longer selected is not shown.
                                  if (registrationCode != _registrationCode) return;
                                  onJobListResponse(reply, std::move(jobs));
                              });
}

void CloudPanel::onJobListResponse(cloud::Reply& reply) { onJobListResponse(reply, cloud::jobListOfReply(reply)); }

void CloudPanel::onJobListResponse(cloud::Reply& reply, std::optional<std::vector<cloud::JobInfo>> jobs) {
    if (cloud::sessionLost(reply) && accountState().loggedIn) {
        endLostSession();
        return;
    }
    if (reply.kind == cloud::ReplyKind::Refused) {
        const std::string word = cloud::messageWord(reply);
        if (!word.empty()) _host.tellPerson(word);
        return;
    }
    if (!jobs) return;
    scheduleApply(&_host.panelStage(), "updateJobListView", [this, jobs = std::move(*jobs)] { return updateJobListView(jobs, -1); });
}

namespace {

void fillJobRow(Node* row, const cloud::JobInfo& j) {
    setRowColour(row, kRowWhite);
    setFittedTagText(row, 10, cloud::repairUtf8(j.modelName), kNameColumnWidth);
    setTagText(row, 11, cloud::jobStateText(j.status));
    setTagText(row, 12, cloud::jobHoursText(j.estimateTime));
}

// Texts and colours of every job row; surplus rows removed, missing rows added.
void refreshJobRows(ui::ListView* view, const std::vector<cloud::JobInfo>& jobs, bool hideIcons) {
    for (int row = 1; row < static_cast<int>(view->getItems().size());) {
        if (row - 1 >= static_cast<int>(jobs.size())) {
            view->removeItem(row);
            continue;
        }
        Node* item = view->getItem(row);
        fillJobRow(item, jobs[row - 1]);
        if (hideIcons) {
            showIcon(item, kPinTag, false);
            showIcon(item, kDeleteTag, false);
        }
        ++row;
    }
    while (view->getItems().size() < jobs.size() + 1) {
        view->pushBackDefaultItem();
        Node* item = view->getItem(static_cast<int>(view->getItems().size()) - 1);
        fillJobRow(item, jobs[view->getItems().size() - 2]);
        showIcon(item, kPinTag, false);
        showIcon(item, kDeleteTag, false);
    }
}

}  // namespace

bool CloudPanel::updateJobListView(const std::vector<cloud::JobInfo>& jobs, int row) {
    if (_host.isLeaving() || !_host.panelStage().isRunning()) return false;
    std::lock_guard<std::mutex> lock(_jobListLock);
    _jobs = jobs;
    refreshJobRows(_jobListView, _jobs, true);
    _selectedJobRow = row;
    if (row > 0) _jobListView->setCurSelectedIndex(row);
    return true;
}

void CloudPanel::onJobRowSelected(Ref*, int eventType) {
    if (eventType != static_cast<int>(ui::ListView::EventType::ON_SELECTED_ITEM_END) || _host.inPrintFlow()) return;
    std::lock_guard<std::mutex> lock(_jobListLock);
    if (_jobListView->getItems().size() != _jobs.size() + 1) return;
    const int s = _jobListView->getCurSelectedIndex();
    if (s < 1) return;
    Node* row = _jobListView->getItem(s);
    if (s == 1) {
        showIcon(row, kPinTag, false);
        setRowColour(row, kRowSelected);
        showIcon(row, kDeleteTag, cloud::jobCanBeDeleted(_jobs[0].status));
    } else {
        showIcon(row, kPinTag, true);
        showIcon(row, kDeleteTag, true);
    }
    if (s != _selectedJobRow) {
        setRowColour(row, kRowSelected);
        if (_selectedJobRow > 0 && _selectedJobRow < static_cast<int>(_jobListView->getItems().size())) {
            Node* old = _jobListView->getItem(_selectedJobRow);
            setRowColour(old, kRowWhite);
            showIcon(old, kPinTag, false);
            showIcon(old, kDeleteTag, false);
        }
        _selectedJobRow = s;
    }
}

bool CloudPanel::toldCommandFailure(const cloud::Reply& reply) {
    if (cloud::sessionLost(reply) && accountState().loggedIn) {
        endLostSession();
        return true;
    }
    if (reply.kind == cloud::ReplyKind::Transport) {
        // The service's own reason for its fault, when it gave one it has a word for, as its
        // sentence alone; otherwise that it failed, with the status.
        const std::string reason = cloud::messageWord(reply);
        _host.tellPerson(reason.empty() ? lookupWord("server_failed") + errorText(reply.status) : reason);
        return true;
    }
    if (reply.kind == cloud::ReplyKind::Refused) {
        const std::string word = cloud::messageWord(reply);
        if (!word.empty()) _host.tellPerson(word);
        return true;
    }
    return false;
}

void CloudPanel::requestDeleteJob(Ref*) {
    std::lock_guard<std::recursive_mutex> lock(_printerListLock);
    if (_selectedJobRow < 1 || _selectedJobRow > static_cast<int>(_jobs.size())) return;
    const std::string code = _registrationCode;
    const std::string jobId = _jobs[_selectedJobRow - 1].jobId;
    std::weak_ptr<std::atomic<bool>> alive = _alive;
    cloud::postJson(cloud::kJobCommandPath, cloud::deleteJobBody(code, jobId), "DelJob",
                    [this, alive, code, jobId](cloud::Reply& reply, network::HttpResponse*) {
                        if (!live(alive)) return;
                        if (toldCommandFailure(reply)) return;
                        if (reply.ok() && code == _registrationCode) {
                            // The deleted job goes, wherever the selection is by now.
                            _host.panelStage().scheduleOnce([this, jobId](float) {
                                std::lock_guard<std::mutex> lock(_jobListLock);
                                auto it = std::find_if(_jobs.begin(), _jobs.end(),
                                                       [&](const cloud::JobInfo& j) { return j.jobId == jobId; });
                                if (it == _jobs.end()) return;
                                _jobs.erase(it);
                                _selectedJobRow = -1;
                                refreshJobRows(_jobListView, _jobs, true);
                                _jobListView->setCurSelectedIndex(-1);
                            }, 0.0f, "rebuildJobList");
                        }
                    });
}

void CloudPanel::requestSetSequence(Ref*) {
    std::lock_guard<std::recursive_mutex> lock(_printerListLock);
    if (_selectedJobRow < 1 || _selectedJobRow > static_cast<int>(_jobs.size())) return;
    const std::string code = _registrationCode;
    std::weak_ptr<std::atomic<bool>> alive = _alive;
    using Jobs = std::optional<std::vector<cloud::JobInfo>>;
    cloud::postJsonRead<Jobs>(cloud::kJobCommandPath, cloud::setSequenceBody(code, _jobs[_selectedJobRow - 1].jobId),
                    "SetSequence", &cloud::jobListOfReply, [this, alive, code](cloud::Reply& reply, Jobs& jobs) {
                        if (!live(alive)) return;
                        if (toldCommandFailure(reply)) return;
                        if (jobs && code == _registrationCode) {
                            scheduleApply(&_host.panelStage(), "updateJobListView",
                                          [this, jobs = std::move(*jobs)] { return updateJobListView(jobs, -1); });
                        }
                    });
}

// ---------------------------------------------------------------- job commands

namespace {

void setStartPauseTitle(ui::Button* button, cloud::StartPauseTitle title) {
    if (!button || title == cloud::StartPauseTitle::Unchanged) return;
    const bool pause = title == cloud::StartPauseTitle::Pause;
    button->setName(pause ? "pause" : "start");
    button->setTitleText(lookupWord(pause ? "PAUSE" : "START"));
}

}  // namespace

void CloudPanel::updateStartPauseButton(const cloud::Printer& printer) {
    const cloud::StartPauseState state = cloud::startPauseState(printer);
    const auto answer = _commandAnswers.find(printer.registrationCode);
    const bool listOlder = answer != _commandAnswers.end() && answer->second.number > _printersAskedAt;
    setStartPauseTitle(_stopButton, listOlder ? answer->second.title : state.title);
    if (state.startPauseEnabled) _stopButton->setEnabled(*state.startPauseEnabled);
    if (state.cancelEnabled) _cancelButton->setEnabled(*state.cancelEnabled);
}

namespace {

struct CommandWords {
    const char* success;
    cloud::StartPauseTitle title;
};

CommandWords commandWords(cloud::JobCommand command) {
    switch (command) {
        case cloud::JobCommand::Pause: return {"PRINT_PAUSE", cloud::StartPauseTitle::Start};
        case cloud::JobCommand::Resume: return {"PRINT_START", cloud::StartPauseTitle::Pause};
        case cloud::JobCommand::Cancel: return {"PRINT_CANCEL", cloud::StartPauseTitle::Start};
    }
    return {"", cloud::StartPauseTitle::Unchanged};
}

}  // namespace

void CloudPanel::requestPauseResume(Ref* sender) {
    auto* button = dynamic_cast<ui::Widget*>(sender);
    if (!button || _printerNumber < 1) return;
    cloud::JobCommand command;
    if (button->getName() == "pause") {
        command = cloud::JobCommand::Pause;
    } else if (button->getName() == "start") {
        command = cloud::JobCommand::Resume;
    } else {
        return;
    }
    sendJobCommand(command, _registrationCode, _currentJobId);
}

void CloudPanel::requestCancelJob(Ref*) {
    // Guarded like pause and resume: a selected printer and an enabled button.
    if (_printerNumber < 1 || !_cancelButton->isEnabled()) return;
    const std::string code = _registrationCode;
    const std::string jobId = _currentJobId;
    if (_printer.status != "busy") {
        sendJobCommand(cloud::JobCommand::Cancel, code, jobId);
        return;
    }
    // A running print cannot be taken back: ask first.
    auto* ask = MessageDlg::create(lookupWord("TIP_TIP"), lookupWord("PRINT_CANCEL_ASK"));
    if (!ask) return;
    ask->setName("CancelAsk");
    ask->callbackTarget = &_host.panelStage();
    ask->callback = [this, code, jobId](DialogAnswer answer) {
        if (answer == DialogAnswer::Ok) sendJobCommand(cloud::JobCommand::Cancel, code, jobId);
    };
    const Size visible = Director::getInstance()->getVisibleSize();
    const Size size = ask->getContentSize();
    ask->setPosition(Vec2((visible.width - size.width) / 2.0f, (visible.height - size.height) / 2.0f));
    _host.panelStage().addChild(ask, 100);
}

void CloudPanel::sendJobCommand(cloud::JobCommand command, const std::string& code, const std::string& jobId) {
    std::weak_ptr<std::atomic<bool>> alive = _alive;
    cloud::postJson(cloud::kJobCommandPath, cloud::jobCommandBody(command, code, jobId), cloud::jobCommandName(command),
                    [this, alive, command, code](cloud::Reply& reply, network::HttpResponse*) {
                        if (!live(alive)) return;
                        if (toldCommandFailure(reply) || !reply.ok()) return;
                        const CommandWords words = commandWords(command);
                        _commandAnswers[code] = {++_jobCommandsAnswered, words.title};
                        _host.tellPerson(lookupWord(words.success));
                        requestPrinterList();
                        // The open job list shows the job's new state at once.
                        if (code == _registrationCode && _jobListView->isVisible()) {
                            requestJobList(code);
                        }
                        // The button belongs to the printer shown now: a reply for another
                        // printer does not change it.
                        if (code == _registrationCode) setStartPauseTitle(_stopButton, words.title);
                    });
}

// ---------------------------------------------------------------- upload

void CloudPanel::uploadPrintJob(PrintSliceResultDlg* dialog) {
    // The reason that holds, in the order a person would mend it.
    const char* refusal = nullptr;
    if (!accountState().loggedIn) {
        refusal = "CLOUD_SEND_LOGIN";
    } else if (!_serviceReachable) {
        refusal = "CLOUD_SEND_OFFLINE";
    } else if (!isPrinterSelected()) {
        refusal = "JOB_SEND_FAIL";
    }
    if (refusal) {
        _host.tellPerson(lookupWord(refusal));
        return;
    }
    auto setButtons = [dialog](bool enabled) {
        if (dialog) dialog->setResultButtonsEnabled(enabled);
    };
    // The slicing job worked on the first task of the queue: its files are the ones sent.
    const PrintTask& task = _host.taskToSend();
    cloud::UploadJob job;
    job.registrationCode = _registrationCode;
    job.files = task.slicedFiles;
    job.estimateTime = task.estimatedTime;
    job.filamentTotal = task.filamentTotal;
    std::string error;
    network::HttpRequest* request = cloud::buildUploadRequest(job, &error);
    if (!request) {
        qvLog("print screen: upload not sent: %s", error.c_str());
        _host.tellPerson(lookupWord("server_failed"));
        setButtons(true);
        return;
    }
    if (dialog) dialog->setSendEnabled(false);
    _uploading = true;
    _uploadAbandoned = false;
    if (dialog) dialog->retain();
    // The upload shows itself at once: an empty bar, and a line whose dots keep moving for
    // as long as it lasts, also while no byte moves and no total is known yet.
    if (ui::LoadingBar* bar = dialog ? dialog->uploadBar() : nullptr) {
        bar->setPercent(0.0f);
        bar->setVisible(true);
    }
    const std::string sending =
        lookupWordFilled("PRINT_SENDING", {_printer.name.empty() ? job.registrationCode : _printer.name});
    auto beats = std::make_shared<int>(0);
    auto busySign = [dialog, sending, beats](float) {
        if (!dialog) return;
        const int dots = *beats % 4;
        ++*beats;
        dialog->setTipText(sending + std::string(static_cast<std::size_t>(dots), '.'), Color4B(66, 66, 66, 255));
    };
    busySign(0.0f);
    _host.panelStage().schedule(busySign, 0.4f, Scheduler::kRepeatForever, 0.4f, "uploadBusySign");
    std::weak_ptr<std::atomic<bool>> alive = _alive;
    request->setEnableProgress(true);
    request->setProgressCallback([alive, dialog](int64_t, int64_t, int64_t total, int64_t done) {
        auto flag = alive.lock();
        if (!flag || !flag->load() || !dialog || !dialog->isVisible()) return;
        const auto percent = cloud::uploadPercent(total, done);
        ui::LoadingBar* bar = dialog->uploadBar();
        if (!percent || !bar) return;
        bar->setVisible(true);
        bar->setPercent(*percent);
    });
    const std::string code = job.registrationCode;
    cloud::sendPrepared(request, [this, alive, dialog, setButtons, code](cloud::Reply& reply,
                                                                        network::HttpResponse* response) {
        if (live(alive)) {
            _uploading = false;
            _host.panelStage().unschedule("uploadBusySign");
            const cloud::UploadVerdict verdict = cloud::judgeUpload(reply, response->getErrorBuffer());
            // A bar left full beside a failure would read as a job sent: an upload that was
            // not taken shows no bar.
            if (!verdict.sent)
                if (ui::LoadingBar* bar = dialog ? dialog->uploadBar() : nullptr) bar->setVisible(false);
            if (cloud::sessionLost(reply) && accountState().loggedIn) {
                // Said in the dialog too; Send works again once the person has logged in.
                if (dialog) dialog->setTipText(lookupWord("CLOUD_SESSION_LOST"), Color4B(200, 40, 40, 255));
                setButtons(true);
                endLostSession();
            } else if (verdict.sent) {
                requestJobList(code);
                requestPrinterList();
                _host.tellPerson(lookupWord("JOB_SEND_SUC"));
                if (!_uploadAbandoned) {
                    if (dialog) dialog->setVisible(false);
                    _host.taskSent();
                    resetStartButtonAfterSend(code, verdict.jobId);
                }
            } else {
                qvLog("print screen: upload failed (status %ld)", reply.status);
                // Said in the dialog as well as in a message: the dialog stays open for a retry.
                if (dialog) dialog->setTipText(verdict.text.empty() ? lookupWord("JOB_SEND_REFUSED") : verdict.text,
                                               Color4B(200, 40, 40, 255));
                if (!verdict.text.empty()) _host.tellPerson(verdict.text);
                if (verdict.enableButtons) setButtons(true);
            }
        }
        if (dialog) dialog->release();
    });
}

void CloudPanel::resetStartButtonAfterSend(const std::string& registrationCode, const std::string& jobId) {
    // Only the printer the job went to, and only while it is idle with an empty queue.
    auto it = std::find_if(_printers.begin(), _printers.end(),
                           [&](const cloud::Printer& p) { return p.registrationCode == registrationCode; });
    if (it == _printers.end() || it->status != "ready" || it->jobsCount >= 1) return;
    if (registrationCode == _registrationCode) {
        _currentJobId = jobId;
        setStartPauseTitle(_stopButton, cloud::StartPauseTitle::Start);
    }
    sendJobCommand(cloud::JobCommand::Resume, registrationCode, jobId);
}

}  // namespace qv
