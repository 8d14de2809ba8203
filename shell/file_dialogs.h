#pragma once
// Open and save dialogs for files. The program asks through one process-wide FileDialogs;
// the real one runs the desktop's zenity program (by absolute path, with an argument
// vector, never through a shell) and waits for the answer, as a modal dialog would. Tests
// put a ScriptedFileDialogs in its place.

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// One entry of a dialog's type list: a label such as "PLT File(*.plt)" and its patterns
// ("*.plt").
struct FileFilter {
    std::string label;
    std::vector<std::string> patterns;
};

struct FileDialogResult {
    enum class Status { Chosen, Cancelled, Failed };
    Status status = Status::Cancelled;
    std::string path;   // UTF-8, when chosen
    std::string error;  // a sentence for the user, when failed
    bool chosen() const { return status == Status::Chosen; }
};

struct FileDialogRequest {
    bool save = false;
    std::string title;
    std::vector<FileFilter> filters;
    std::string suggestedName;  // save only: the name the dialog proposes
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual FileDialogResult run(const FileDialogRequest& request) = 0;

    FileDialogResult openFile(const std::string& title, const std::vector<FileFilter>& filters);
    // Asks before overwriting an existing file; the chosen file need not exist.
    FileDialogResult saveFile(const std::string& title, const std::vector<FileFilter>& filters,
                              const std::string& suggestedName = {});

    // The process-wide dialogs: zenity unless a test has set its own.
    static FileDialogs& instance();
    // Replaces the process-wide dialogs (null: back to zenity).
    static void setInstance(std::unique_ptr<FileDialogs> dialogs);
};

class ZenityFileDialogs : public FileDialogs {
public:
    explicit ZenityFileDialogs(std::string program = "/usr/bin/zenity");
    FileDialogResult run(const FileDialogRequest& request) override;

    // The argument vector for a request (without the program itself).
    static std::vector<std::string> arguments(const FileDialogRequest& request);

private:
    std::string _program;
};

// Answers from a script, in order, and records every request; with the script used up,
// every further dialog is cancelled.
class ScriptedFileDialogs : public FileDialogs {
public:
    void chooseNext(std::string path);
    void cancelNext();
    void failNext(std::string error);
    FileDialogResult run(const FileDialogRequest& request) override;

    const std::vector<FileDialogRequest>& requests() const { return _requests; }

private:
    std::deque<FileDialogResult> _script;
    std::vector<FileDialogRequest> _requests;
};

}  // namespace qv
