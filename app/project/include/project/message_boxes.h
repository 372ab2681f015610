// Message boxes as the project side shows them: by the number of a text in the resource library
// or with a text of its own. The program connects its message boxes; tests script the answers.
// Styles and answers have the Windows values.
#pragma once

#include <string>

typedef unsigned int UINT;

namespace project {

inline constexpr UINT kMbOk = 0x0;
inline constexpr UINT kMbYesNoCancel = 0x3;
inline constexpr UINT kMbYesNo = 0x4;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

} // namespace project

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows the text numbered id with the buttons of style; the button chosen.
    virtual int Show(UINT id, UINT style) = 0;
    virtual int ShowText(const std::string& text, UINT style) = 0;
};
