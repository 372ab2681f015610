// Menus by number: the main window's menu with its accelerators and the context menus.

#include "rc_resources.h"

namespace rc {
namespace {

constexpr uint32_t P = QK_MF_POPUP, E = QK_MF_END, S = QK_MF_SEPARATOR, G = QK_MF_GRAYED;

const QkRcMenuItem kMain[] = {
    {P, 0, "&File"},
    {0, 57600, "&New Project\tCtrl+N"},
    {0, 57601, "&Open Project...\tCtrl+O"},
    {0, 57603, "&Save Project\tCtrl+S"},
    {S, 0, nullptr},
    {0, 32817, "&Import Project..."},
    {0, 32819, "&Export Project..."},
    {S, 0, nullptr},
    {0, 57607, "&Print...\tCtrl+P"},
    {0, 57606, "P&rint Setup..."},
    {S, 0, nullptr},
    {G, 57616, "Recent File"},
    {S, 0, nullptr},
    {E, 57665, "E&xit"},
    {P, 0, "&View"},
    {0, 32802, "&Camera Mode"},
    {0, 32803, "&Make Mode"},
    {0, 32804, "&Teach Mode"},
    {S, 0, nullptr},
    {0, 32795, "&Full Screen"},
    {0, 32797, "Tool &Bar Top or Bottom"},
    {S, 0, nullptr},
    {E, 32791, "&Whiteboard"},
    {P, 0, "&Camera"},
    {0, 32808, "&Freeze"},
    {0, 32809, "&Still Capture"},
    {0, 32810, "&Video Recording..."},
    {S, 0, nullptr},
    {0, 32788, "Zoom &In"},
    {0, 32789, "Zoom &Out"},
    {0, 32790, "&Zoom Reset"},
    {S, 0, nullptr},
    {0, 32811, "Turn &Right"},
    {0, 32812, "Turn &Left"},
    {0, 32813, "&Half Turn"},
    {0, 32787, "&Picture Reset"},
    {S, 0, nullptr},
    {0, 32805, "&Compare View"},
    {0, 32806, "Foc&us Once"},
    {S, 0, nullptr},
    {0, 32800, "Hi&gh Resolution"},
    {0, 32801, "&Normal Resolution"},
    {S, 0, nullptr},
    {E, 32798, "Camera S&ettings..."},
    {P, 0, "&Teach"},
    {0, 32794, "Recognition &On"},
    {E, 32793, "Recognition O&ff"},
    {P | E, 0, "&Help"},
    {E, 57664, "&About QK318..."},
};

const QkRcAccel kMainAccels[] = {
    {QK_FVIRTKEY | QK_FCONTROL, 'N', 57600},
    {QK_FVIRTKEY | QK_FCONTROL, 'O', 57601},
    {QK_FVIRTKEY | QK_FCONTROL, 'S', 57603},
    {QK_FVIRTKEY | QK_FCONTROL, 'P', 57607},
};

const QkRcMenuItem kPageList[] = {
    // Only what the list does: selecting all and the page's properties have no action.
    {P | E, 0, "Pages"},
    {0, 32776, "&Delete Pages"},
    {E, 32777, "&Rename Page"},
};

const QkRcMenuItem kLink[] = {
    {P | E, 0, "Link"},
    {0, 32812, "&Remove Link"},
    {E, 32821, "&No Automatic Play"},
};

const QkRcMenuItem kEditor[] = {
    {P | E, 0, "Selection"},
    {0, 32815, "&Crop"},
    {E, 32816, "&Reset Selection"},
};

} // namespace

const QkRcMenu kMenus[] = {
    {128, count(kMain), kMain, count(kMainAccels), kMainAccels},
    {137, count(kPageList), kPageList, 0, nullptr},
    {243, count(kLink), kLink, 0, nullptr},
    {306, count(kEditor), kEditor, 0, nullptr},
};
const size_t kMenuCount = sizeof kMenus / sizeof kMenus[0];

} // namespace rc
