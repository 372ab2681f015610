// Message boxes by resource number or by plain text.
//
// Every box goes to one sink: the toolkit's dialog in the program, a log file when
// QK318_MESSAGE_LOG names one (each box is written as one line, its number or its text, and its
// default answer is taken), or a recorder in tests. Nothing here needs the toolkit, so classes
// that show boxes can be tested without a display.
#pragma once

#include <platform/ui/win_ui.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace ui {

struct MessageBoxRequest {
    UINT id = 0;      // resource number of the text; 0 for a plain text
    std::string text; // the text shown (the resource string for a number)
    UINT style = MB_OK;
};

class PLATFORM_UI_API MessageBoxSink {
public:
    virtual ~MessageBoxSink() = default;
    virtual int Show(const MessageBoxRequest& request) = 0;
};

// Shows the resource string `id`; an id without a string shows its number.
PLATFORM_UI_API int MessageBox(UINT id, UINT style = MB_OK);
// Shows a plain text.
PLATFORM_UI_API int MessageBox(const std::string& text, UINT style = MB_OK);
// Shows a box whose text a program takes from its own strings, still known by its number.
PLATFORM_UI_API int ShowMessageBox(const MessageBoxRequest& request);

// The answer of a box whose user only presses Enter: the default button of the style.
PLATFORM_UI_API int DefaultAnswer(UINT style);

// Installs the sink that shows the boxes (not owned); null puts the program's own back.
PLATFORM_UI_API void SetMessageBoxSink(MessageBoxSink* sink);

// Writes each box as a line into a file, newlines as "\n", and answers with the default.
class PLATFORM_UI_API MessageLogSink : public MessageBoxSink {
public:
    explicit MessageLogSink(std::string path) : _path(std::move(path)) {}
    int Show(const MessageBoxRequest& request) override;
    static std::string Line(const MessageBoxRequest& request);

private:
    std::string _path;
    std::mutex _mutex;
};

// Test double: keeps every box and answers from a script, then with the default answer.
class PLATFORM_UI_API MessageBoxRecorder : public MessageBoxSink {
public:
    // Installs itself while it lives.
    MessageBoxRecorder();
    ~MessageBoxRecorder() override;
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    int Show(const MessageBoxRequest& request) override;

    // The next boxes are answered with these, in order.
    void Answer(std::vector<int> answers);

    const std::vector<MessageBoxRequest>& Boxes() const { return _boxes; }
    // The numbers of the boxes shown by number, in order.
    std::vector<UINT> Ids() const;
    // The lines the message log would hold.
    std::vector<std::string> Lines() const;
    void Clear() { _boxes.clear(); }

private:
    std::vector<MessageBoxRequest> _boxes;
    std::deque<int> _answers;
};

} // namespace ui
