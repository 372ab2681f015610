// Launcher menu items of the board: each is described by one profile section with the keys
// "action", "icon", "description" and "parameters", has four icons (normal, disabled, open, open
// disabled) and starts its target. Targets and icon files may be written relative to the
// profile's folder.
#pragma once

#include <slateo/board_contents.h>
#include <slateo/sl_profile.h>

#include <string>
#include <vector>

#ifndef SLATEO_API
#define SLATEO_API
#endif

// An icon: colour words 0xAARRGGBB (not premultiplied), top row first, and a mask that is 1
// where the icon is transparent.
struct SlIcon {
    int width = 0;
    int height = 0;
    std::vector<DWORD> colour;
    std::vector<BYTE> mask;
};
typedef SlIcon* HICON;

SLATEO_API BOOL DestroyIcon(HICON icon);

namespace BoardContentsInterface {

// Resolves path against base (both in the stored form, with backslashes): "." and ".." steps,
// drives and root references. Returns the result's length; a null out only measures. out holds
// length characters: at most length - 1 are copied, then the terminator.
SLATEO_API int ChangeFilePath(const wchar_t* base, const wchar_t* path, wchar_t* out, int length);

} // namespace BoardContentsInterface

namespace BoardManagerInterface {

class SLATEO_API CMenuItem : public BoardContentsInterface::BoardObject {
public:
    enum State { Normal = 0, Disabled = 1, Open = 2, OpenDisabled = 3 };

    // Takes ownership of the profile (may be null: no icons, no description, no action); name
    // is the default target when the profile gives no action.
    CMenuItem(IProfile* profile, const wchar_t* name);
    virtual ~CMenuItem();
    CMenuItem(const CMenuItem&) = delete;
    CMenuItem& operator=(const CMenuItem&) = delete;

    virtual int Action() = 0;
    virtual int IsActived() = 0;
    virtual int IsEnabled() = 0;
    // The item keeps ownership; null for a state outside 0 to 3.
    virtual HICON GetIcon(State state);
    // text and length: at most *length characters, no terminator, the count in *length; text
    // alone: the whole description with its terminator; length alone: the description's length.
    virtual int GetDescription(wchar_t* text, int* length);

protected:
    IProfile* m_pProfile;
    std::wstring m_action; // resolved
    HICON m_icons[4];
    wchar_t* m_pDescription;
};

class SLATEO_API CMenuItemExec : public CMenuItem {
public:
    CMenuItemExec(IProfile* profile, const wchar_t* name);
    // Starts the action with its parameters in the profile's folder: a program directly (no
    // shell reads the parameters), a document, folder or address with the desktop's opener.
    int Action() override;
    int IsActived() override;
    int IsEnabled() override;
};

} // namespace BoardManagerInterface
