// Message boxes as the project side shows them: by the number of a text in the resource library
// or with a text of its own. The program connects its message boxes; tests script the answers.
#pragma once

#include <string>

typedef unsigned int UINT;

#ifndef MB_OK
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#endif
#ifndef IDOK
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7
#endif

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows the text numbered id with the buttons of type; the button chosen (IDOK, IDYES ...).
    virtual int Show(unsigned id, unsigned type) = 0;
    virtual int ShowText(const std::string& text, unsigned type) = 0;
};
