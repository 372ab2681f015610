#pragma once

// A stand-in for the program's windows: records what the document asks of them and answers the
// new-project dialog and the database update from a script. Message boxes and file dialogs go to
// the window layer's own test doubles.

#include "project/varano_doc.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

class ScriptedHost : public DocumentHost {
public:
    // Everything the document asked for, one line each.
    std::vector<std::string> calls;
    // The new-project dialog; unset: cancelled.
    std::function<int(CNewContentDlg&)> dialog;
    // Database updates answered in order; an empty script answers OK.
    std::deque<int> updates;
    bool mainWindow = true;
    bool mainView = true;
    // Where the file-save command ends up.
    CVaranoDoc* document = nullptr;

    bool HasMainWindow() override { return mainWindow; }
    bool HasMainView() override { return mainView; }
    void SetTitle(const std::string& title) override { calls.push_back("title " + title); }
    void SetWindowText(const std::string& text) override { calls.push_back("text " + text); }
    void EnableToolbarButton(int key, bool enable) override {
        calls.push_back("button " + std::to_string(key) + (enable ? " on" : " off"));
    }
    void PostReloadPageList() override { calls.push_back("reload"); }
    void DeactivateFrame() override { calls.push_back("deactivate"); }
    void ActivateFrame(BOOL changed) override {
        calls.push_back("activate " + std::to_string(changed));
    }
    int LoadRecognitionDatabase() override {
        calls.push_back("load database");
        return 1;
    }
    void AddToRecentFileList(const std::string& path) override {
        calls.push_back("recent " + path);
    }
    void SendFileSave() override {
        calls.push_back("file save");
        if (document != nullptr)
            document->SaveProject();
    }
    int RunNewContentDialog(CNewContentDlg& dlg) override {
        calls.push_back("new project dialog");
        dlg.OnInitDialog();
        return dialog ? dialog(dlg) : IDCANCEL;
    }
    int RunDatabaseUpdate(CProjectXml&, const std::string& dbFolder,
                          const std::string& projectName) override {
        calls.push_back("update " + dbFolder + " " + projectName);
        return next(updates);
    }

    // Only the calls that match the filter (e.g. "title"), in order.
    std::vector<std::string> Calls(const std::string& start) const {
        std::vector<std::string> matching;
        for (const auto& call : calls) {
            if (call.rfind(start, 0) == 0)
                matching.push_back(call);
        }
        return matching;
    }
    void Clear() { calls.clear(); }

private:
    static int next(std::deque<int>& script) {
        if (script.empty())
            return IDOK;
        const int answer = script.front();
        script.pop_front();
        return answer;
    }
};
