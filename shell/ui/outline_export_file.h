#pragma once
// The file half of the outline export: the save dialog for the ".plt" file, the name rule
// and the writer, with every outcome told to the user through the message sink.

#include <string>

#include "document/hpgl_export.h"
#include "document/message_sink.h"
#include "shell/file_dialogs.h"

namespace qv {

// The file name to write for a name chosen in the save dialog: kept when it already ends
// in ".plt", otherwise ".plt" is appended. (Only the end counts: "x.plt.d/out" is a file
// "out" in the folder "x.plt.d" and becomes "x.plt.d/out.plt".)
std::string pltFileName(const std::string& chosen);

// Asks for the file (title: the word "FILEDLG_EXPORT"; the type list "PLT File(*.plt)")
// and writes the chosen sets of models into it. Cancelling does nothing. A file that cannot be
// written shows "TIP_WARNING" / "TIP_SAVEFAIL"; a dialog that cannot be shown shows
// "TIP_WARNING" / "FILEDLG_NOTOOL"; success shows "TIP_TIP" / "TIP_SAVESUC" (the writer's).
// True when the file was written.
bool exportOutlinesWithSaveDialog(const OutlineExportOptions& options, std::vector<ModelItem>& models,
                                  FileDialogs& dialogs, MessageSink* sink);

}  // namespace qv
