#pragma once
// One run of the external slicer: the program started by absolute path with the
// command's argument vector (ChildProcess: no PATH lookup, no shell, standard input the
// null device, output and errors through one pipe), its end seen by poll and its
// progress lines read from the pipe.
//
// Everything the slicer prints is looked through for its "error: " line, which says why a
// failed run failed, and its "warning: " line, which says what a run that succeeded could
// not do as asked; output still in the pipe when the slicer ends is read, not dropped.

#include <string>
#include <vector>

#include "platform/process/child_process.h"

namespace qv {

class SlicerProcess {
public:
    // Starts program (absolute) with args as argv[1..]: the command's arguments after its
    // first one, the program's name (SlicerCommand::args without args[0]).
    bool start(const std::string& program, const std::vector<std::string>& args);
    // 1 while running, 0 once after the end, -1 on a failed wait and at every later call.
    // Waits up to 30 ms for the end; what the slicer wrote before it ended stays readable.
    int poll();
    // Reads one chunk (at most 4095 bytes, after up to ten 100 ms waits) and takes the
    // progress from it (parseProgressChunk). False when nothing was read or the chunk
    // holds no progress.
    bool readProgress(float& value);
    // The slicer may still be writing its G-code after its last progress line: the job
    // waits for the end with a short time-out before it reads the file.
    bool waitForExit(int timeoutMs);
    void stop() { _process.stop(); }
    // The slicer's exit code once it has ended normally, -1 otherwise (killed, running).
    int exitCode() const { return _process.exitCode(); }
    // The text of the slicer's last "error: " line ("" when it printed none).
    const std::string& errorLine() const { return _errorLine; }
    // The text of the slicer's last "warning: " line ("" when it printed none).
    const std::string& warningLine() const { return _warningLine; }

private:
    void drain();
    void scan(const std::string& chunk);
    void takeLine();  // notes the line read so far when it is an error or a warning

    ChildProcess _process;
    bool _started = false;
    bool _ended = false;
    std::string _left;      // output read after the end, not yet handed out
    std::string _partial;   // the start of a line whose end has not come yet
    std::string _errorLine;
    std::string _warningLine;
};

}  // namespace qv
