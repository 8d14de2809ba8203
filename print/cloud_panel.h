#pragma once
// The print screen's cloud panel: the account corner, the printer list with the
// current-printer panel, the job list with its commands, and the upload of a sliced task.
// The print screen owns it and reads from it the selected printer (its bed, type and
// materials); the panel reaches its screen only through CloudPanelHost: it asks it to
// redraw the bed when the selected printer's bed changed, and hands a sent task back.
//
// The panel says what it knows about the service, not what it last saw: printer lists
// that fail (no answer, or none within two poll periods) turn the list into a "cannot be
// reached" notice and the greeting into a warning; a session the service no longer knows
// logs the person out with a message that says so; Send is refused with the reason that
// holds (not logged in, service out of reach, no printer).
//
// Its controls are bound once from the screen's layout: a missing or mistyped node ends
// the binding with a LayoutError naming it. Replies arrive on the UI thread; each handler
// first checks that the screen still exists and is not closing. A reply acts on what its
// request named (printer, job), never on whatever happens to be selected when it arrives.
// Lists are applied on the next frame by a keyed one-shot schedule on the screen that
// carries the whole list; a newer reply under the same key replaces a pending one, so the
// newest list wins.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "print/cloud/cloud_reply.h"
#include "print/cloud/cloud_request.h"
#include "print/cloud/job_info.h"
#include "print/cloud/printer_info.h"
#include "slicing/print_task.h"

namespace qv {

class EventCustom;
class Node;
class PrintSliceResultDlg;
class Ref;
namespace ui {
class Button;
class ListView;
class Text;
class Widget;
}  // namespace ui

// What the panel needs of the screen that shows it, and nothing more.
class CloudPanelHost {
public:
    virtual ~CloudPanelHost() = default;
    // The node the panel's dialogs are added to and its one-shot schedules run on.
    virtual Node& panelStage() = 0;
    // A notice for the person (a message box titled "Notice").
    virtual void tellPerson(const std::string& text) = 0;
    // The screen is leaving: replies that arrive now touch nothing.
    virtual bool isLeaving() const = 0;
    // The screen can take a new list now (on stage, with its 3D view, no print flow open).
    virtual bool canTakeLists() const = 0;
    // A print flow (parameter dialog, slicing, result) holds the screen: rows do not react.
    virtual bool inPrintFlow() const = 0;
    // Another printer with this bed ("WxDxH") is now the selected one.
    virtual void selectedBedChanged(const std::string& measure) = 0;
    // A printer list was applied.
    virtual void printerListShown() = 0;
    // The task whose sliced files Send uploads.
    virtual const PrintTask& taskToSend() const = 0;
    // The service took the task: the print flow ends, its files go and its bodies leave.
    virtual void taskSent() = 0;
};

class CloudPanel {
public:
    // The poll's period in seconds (the screen schedules pollPrinterList at it).
    static constexpr float kPollPeriod = 5.0f;

    // Binds the panel's controls under the screen's layout root; throws LayoutError when
    // one is missing. alive: the screen's flag, cleared when it leaves the stage or is
    // destroyed.
    CloudPanel(CloudPanelHost& host, Node* layoutRoot, std::weak_ptr<std::atomic<bool>> alive);
    CloudPanel(const CloudPanel&) = delete;
    CloudPanel& operator=(const CloudPanel&) = delete;

    // --- account
    void onLoginButton(Ref* sender);
    void onUserLogin(EventCustom* event);
    void onUserLogout(EventCustom* event);
    // The account corner and the add-printer button for the logged-in or logged-out state.
    void showAccount(bool loggedIn, const std::string& nickname);
    void onAddPrinterClicked(Ref* sender);
    void onPrinterAdded();
    void openCloudPage(Ref* sender);

    // --- printers
    void requestPrinterList();
    // The 5 s poll: asks for the list while logged in; a list that has not come for two
    // periods shows the service as out of reach.
    void pollPrinterList(float dt);
    void onPrinterListResponse(cloud::Reply& reply);
    // What a printer-list reply says: the printers it brought (read on the network thread;
    // nothing: the list stays), a service out of reach, or a session it no longer knows.
    // askedAt: how many job commands had been answered when the list was asked for (by
    // default: all of them, the list is newer than every answer).
    void applyPrinterListReply(const cloud::Reply& reply, std::optional<std::vector<cloud::Printer>> printers,
                               std::optional<std::uint64_t> askedAt = std::nullopt);
    // The list, the current-printer panel and the greeting say that the service cannot be
    // reached; the last selected printer (and so the bed) is kept for when it answers.
    void showServiceUnreachable();
    // The service no longer knows the session: the person is logged out and told why.
    void endLostSession();
    // What every end of a session (logout, a lost session, the service out of reach) clears:
    // the printer list, the current printer's readings and job, its buttons and job list.
    void clearSessionView();
    // False while the service has not answered the latest printer-list requests.
    bool serviceReachable() const { return _serviceReachable; }
    // Applies a printer list on the next frame; false while the screen cannot take it.
    // askedAt as for applyPrinterListReply.
    bool updatePrintListView(const std::vector<cloud::Printer>& printers,
                             std::optional<std::uint64_t> askedAt = std::nullopt);
    void onPrinterRowClicked(Ref* sender, int eventType);
    void selectPrinter(float dt);

    // --- jobs
    void requestJobList(const std::string& registrationCode);
    void onJobListResponse(cloud::Reply& reply);
    void onJobListResponse(cloud::Reply& reply, std::optional<std::vector<cloud::JobInfo>> jobs);
    bool updateJobListView(const std::vector<cloud::JobInfo>& jobs, int row);
    void onJobRowSelected(Ref* sender, int eventType);
    void requestDeleteJob(Ref* sender);
    void requestSetSequence(Ref* sender);
    void requestPauseResume(Ref* sender);
    void requestCancelJob(Ref* sender);
    void onJobPanelClicked(Ref* sender);
    void updateStartPauseButton(const cloud::Printer& printer);
    // Pause, resume or cancel the job named, on the printer named.
    void sendJobCommand(cloud::JobCommand command, const std::string& registrationCode, const std::string& jobId);

    // --- upload
    // Sends the screen's first task's sliced files to the selected printer; the dialog (may
    // be null) shows the progress and gets its buttons back after a failure. Refused, with
    // the reason, while logged out, while the service is out of reach or without a printer.
    void uploadPrintJob(PrintSliceResultDlg* dialog);
    // True while an upload is in flight.
    bool isUploading() const { return _uploading; }
    // The user gave up on the job being sent: its reply completes nothing and starts nothing.
    void abandonUpload() { _uploadAbandoned = true; }
    void resetStartButtonAfterSend(const std::string& registrationCode, const std::string& jobId);

    // --- state
    // The printers of the last list the service gave (empty after a refusal, and while the
    // service cannot be reached).
    std::vector<cloud::Printer>& printers() { return _printers; }
    // The selected printer; it stays when a list comes back empty. A default record (a 600
    // x 600 x 100 bed) while none was selected.
    cloud::Printer& printer() { return _printer; }
    const cloud::Printer& printer() const { return _printer; }
    bool isPrinterSelected() const { return _printerNumber >= 1; }
    void setSelectedPrinter(int row) { _printerNumber = row; }
    int selectedPrinterRow() const { return _printerNumber; }
    const std::string& selectedRegistrationCode() const { return _registrationCode; }
    const std::string& currentJobId() const { return _currentJobId; }
    const std::vector<cloud::JobInfo>& jobs() const { return _jobs; }
    int selectedJobRow() const { return _selectedJobRow; }
    ui::ListView* printerListView() const { return _printerListView; }
    ui::ListView* jobListView() const { return _jobListView; }

private:
    // A job command's reply that did not reach the service or that it refused is told to
    // the person (the refusal in the service's own words, when it gave some; a lost session
    // logs out); true then.
    bool toldCommandFailure(const cloud::Reply& reply);
    // The reply's handler may act: the screen exists and is not leaving.
    bool live(const std::weak_ptr<std::atomic<bool>>& alive) const;
    void initPrinterListView();
    // Every printer row goes; the header stays.
    void clearPrinterRows();
    // The service answered (or no longer matters): the notice row goes.
    void leaveUnreachableState();
    void initJobListView();
    void fillCurrentPrinterPanel(const cloud::Printer& p);

    CloudPanelHost& _host;
    std::weak_ptr<std::atomic<bool>> _alive;

    ui::Button* _loginButton = nullptr;
    ui::Text* _userName = nullptr;
    ui::Widget* _addButton = nullptr;
    ui::ListView* _printerListView = nullptr;
    ui::ListView* _jobListView = nullptr;
    // The current printer's start/pause button (named "start" or "pause" after what a
    // press does), cancel, job-list buttons and values.
    ui::Button* _stopButton = nullptr;
    ui::Widget* _cancelButton = nullptr;
    ui::Widget* _jobButton = nullptr;
    ui::Text* _extruderTemp = nullptr;
    ui::Text* _platformTemp = nullptr;
    ui::Text* _jobName = nullptr;
    ui::Text* _remainingTime = nullptr;

    // The list as the service last gave it, the selected printer and its row (1-based;
    // below 1: none).
    std::vector<cloud::Printer> _printers;
    cloud::Printer _printer;
    int _printerNumber = -1;
    std::string _registrationCode;
    std::string _currentJobId;
    std::recursive_mutex _printerListLock;
    // Set while a printer-list request is out (expires with the request); an ask made
    // meanwhile is remembered and sent when it ends.
    std::weak_ptr<void> _printerListInFlight;
    bool _printerListAgain = false;
    // Job commands answered so far, and for each printer the last answer: its number in that
    // count and the title it gave the start/pause button. A list asked for before that
    // answer shows the job as it was before the command (a pause answered while the list
    // was on its way still reads "printing"), so the button keeps the answer's title until
    // a list asked for after it arrives.
    struct CommandAnswer {
        std::uint64_t number;
        cloud::StartPauseTitle title;
    };
    std::uint64_t _jobCommandsAnswered = 0;
    std::map<std::string, CommandAnswer> _commandAnswers;
    std::uint64_t _printersAskedAt = 0;  // of the list shown
    std::mutex _jobListLock;
    std::vector<cloud::JobInfo> _jobs;
    int _selectedJobRow = -1;
    bool _uploading = false;
    bool _uploadAbandoned = false;
    // The current printer's job state as last shown (the job list follows its changes).
    std::string _shownJobState;
    // Whether the latest printer-list request was answered, and the poll time since the
    // last answer.
    bool _serviceReachable = true;
    float _quietFor = 0.0f;
};

}  // namespace qv
