#pragma once
// The save question ("save first?") and the save itself, for every screen: New and Open on
// the design screen ask it, and so does the window's close button on any screen while the
// program's design editor says there is unsaved work. One dialog, one answer, one save.

#include <functional>
#include <string>

namespace qv {

class BaseScene;
class DesignEditor;
class DialogLayer;
class Node;
enum class DialogAnswer : int;

// The question's answers.
enum class SaveAnswer { SaveFirst, Discard, KeepEditing };

// The name of the question on its host, while it waits for an answer.
inline constexpr const char* kSaveQuestionName = "saveQuestion";

// A message box of the program's art, stretched to the dialog's size so that the texts of
// every language sit inside it; buttons are added with addBoxButton.
DialogLayer* makeBoxDialog(const std::string& title, const std::string& text, float height = 228.0f);
void addBoxButton(DialogLayer* dialog, const std::string& title, DialogAnswer answer);

// Shows the question over host; then hears the answer once (a dialog closed any other way
// counts as KeepEditing). Nothing when the question is already open on host.
void askToSaveFirst(Node* host, std::function<void(SaveAnswer)> then);

// Asks for a file name and writes the project through the editor; false when cancelled or
// not written (a failure is said on host, when there is one).
bool saveDesignAs(DesignEditor& editor, BaseScene* host);

// The window's close button on any screen: true when nothing would be lost; otherwise the
// save question is shown over the running screen and the program ends once it is answered
// with a save that succeeded or with Discard. KeepEditing keeps the program and the design.
bool allowCloseOrAsk(DesignEditor& editor);

}  // namespace qv
