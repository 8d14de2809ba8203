#pragma once
// A vertical list with a root row and one row per entry, each row carrying a two-state check
// box drawn with images. The box's state is its button's tag: 0 unchecked, 1 checked. Row 0
// is the root; row i (i >= 1) is entry i. Toggling the root's box changes only the root;
// toggling a row's box brings the root up to date: checked when every row is, unchecked when
// none is, and in between drawn with the mixed image and tag 0 (so that touching it checks
// every row, the usual "select all").
//
// The widget knows nothing of what its rows stand for: it remembers the widget touched last
// and raises the list's ordinary selection events, whose listener decides what happens.
// A check box is toggled on ENDED before the selection-end event; MOVED never toggles; a
// CANCELED touch raises selection-end without toggling.

#include <string>
#include <vector>

#include "platform/ui/scroll_view.h"

namespace qv {

namespace ui {
class Button;
class Widget;
}  // namespace ui

class MyTreeListView : public ui::ListView {
public:
    static MyTreeListView* create(const Size& size, const std::string& rootText, const std::string& titleBackground,
                                  const std::string& rowBackground, const std::string& selectedRowBackground,
                                  const std::string& uncheckedImage, const std::string& checkedImage,
                                  const std::string& disabledImage);
    virtual bool initWithImages(const Size& size, bool hasRoot, const std::string& rootText,
                                const std::string& titleBackground, const std::string& rowBackground,
                                const std::string& selectedRowBackground, const std::string& uncheckedImage,
                                const std::string& checkedImage, const std::string& disabledImage);
    ~MyTreeListView() override;

    void setRootText(const std::string& text);
    void showRootCheckBox();
    bool addRow(const std::string& text);
    void clearRows();
    // Every entry row's box; the root's box is left as it is.
    void setAllChecked(bool checked);
    void setRowChecked(int row, bool checked);
    // The tag of the row's box (1 checked, 0 unchecked); 0 for a row that does not exist.
    int isRowChecked(int row) const;
    void updateRootCheckBox();
    // The image of a root box whose rows are partly checked (without one: the unchecked image).
    void setMixedImage(const std::string& image) { _mixedImage = image; }
    // True while the root shows that only some rows are checked.
    bool isRootMixed() const { return _rootMixed; }

    // The row's "checkBox" and "defaultBtn" (null when missing).
    ui::Button* rowCheckBox(int row) const;
    ui::Button* rowButton(int row) const;
    std::string rowText(int row) const;
    int rowCount() const { return static_cast<int>(_rowTexts.size()); }
    bool hasRoot() const { return _hasRoot; }
    // Valid only inside the list's event listener: it names the widget of the touch that
    // raised the event and may be gone afterwards.
    ui::Widget* lastTouchedWidget() const { return _lastTouched; }

    void interceptTouchEvent(TouchEventType event, ui::Widget* sender, Touch* touch) override;

protected:
    MyTreeListView() = default;
    void setBoxState(ui::Button* box, bool checked);

    bool _hasRoot = false;
    std::vector<std::string> _rowTexts;
    std::string _uncheckedImage;
    std::string _checkedImage;
    std::string _disabledImage;
    std::string _mixedImage;
    bool _rootMixed = false;
    ui::Widget* _lastTouched = nullptr;  // not retained
};

}  // namespace qv
