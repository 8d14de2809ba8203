#pragma once
// The slicer run of the slicing job: a ChildProcess plus the reading of the slicer's
// progress lines ("progress:<fraction>" and "export finished").
//
// The command is kept both as the text that the log and the golden tests see (its
// pieces joined by one blank, ending in a blank) and as the argument vector that the
// process receives, split at the same field boundaries, so a path with blanks or shell
// characters reaches the slicer as one argument.

#include <string>
#include <vector>

#include "platform/process/child_process.h"

namespace qv {

class CommandLine {
public:
    // Appends one argument: its text followed by one blank.
    CommandLine& add(const std::string& argument);
    // Appends text to the last argument (no blank between): the pieces of one field that
    // the builder writes in several steps.
    CommandLine& append(const std::string& text);

    const std::string& text() const { return _text; }
    const std::vector<std::string>& arguments() const { return _arguments; }

private:
    std::string _text;
    std::vector<std::string> _arguments;
};

class SlicerProcess {
public:
    // Starts the slicer (an absolute path) with args as argv[1..]: the command's
    // arguments after its first piece, the program's name.
    bool start(const std::string& program, const std::vector<std::string>& args);
    // 1 while running, 0 once after the end, -1 on a failed wait and at every later call.
    int poll() { return _process.poll(); }
    // Reads one chunk (at most 4095 bytes, up to ten 100 ms waits) and looks for a
    // progress value in it: the text after the chunk's first "progress:" up to the line
    // end, or 100 for "export finished". True when a value was found; a marker with
    // nothing after it leaves value as it was and still gives true.
    bool readProgress(float& value);
    // For the end of a run: the slicer may still be writing its file after its last
    // progress line.
    bool waitForExit(int timeoutMs) { return _process.waitForExit(timeoutMs); }
    void stop() { _process.stop(); }

    // The progress rule on one chunk of text (exposed for the reading tests).
    static bool parseProgress(const std::string& chunk, float& value);

private:
    ChildProcess _process;
};

}  // namespace qv
