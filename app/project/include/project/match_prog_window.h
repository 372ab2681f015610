// The database update dialog as a window: a progress bar over the update's rules
// (CMatchProgDlg), its ticks on the window's own timers.
#pragma once

#include "project/project_xml.h"

#include <set>
#include <string>

class wxWindow;

// Shows the dialog modally over parent (may be null). IDOK once every page was handled;
// IDCANCEL when the user closed it first (what was trained so far stays in the file) or when the
// update could not start (its message shown).
int RunMatchProgDialog(wxWindow* parent, CProjectXml& xml, const std::string& dbFolder,
                       const std::string& projectName, std::set<std::string>* removedPages);
