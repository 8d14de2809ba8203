#pragma once
// Where document operations that finish with a note to the user send it. Texts are word
// keys; the receiver (the design screen, which shows them in its message box) looks them
// up in the word table. Tests record them.

#include <string>

namespace qv {

class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void showMessage(const std::string& titleKey, const std::string& textKey) = 0;
};

}  // namespace qv
