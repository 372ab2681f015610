// The program's single document: the open project (its folders, its project file in memory and
// the files put into or taken out of it since the last save), new, open and save of projects,
// the program's registry values, names for new page pictures, and the state the program's
// windows keep on the document. It owns no window: what it needs of the windows goes through
// a DocumentHost.
#pragma once

#include "project/new_content_dlg.h"
#include "project/project_xml.h"

#include <platform/ui/win_ui.h>

#include <list>
#include <set>
#include <string>

// What the document asks of the program's windows. The shell implements it; tests script it.
// Message boxes and the open-file dialog go through the window layer's own sinks.
class DocumentHost {
public:
    virtual ~DocumentHost() = default;
    // Whether the main frame and the main view exist yet.
    virtual bool HasMainWindow() = 0;
    virtual bool HasMainView() = 0;
    // Sets the main window's text and the frame's stored title.
    virtual void SetTitle(const std::string& title) = 0;
    // Sets only the main window's text.
    virtual void SetWindowText(const std::string& text) = 0;
    virtual void EnableToolbarButton(int key, bool enable) = 0;
    // Posts WM_RELOAD_PAGE_LIST to the main view.
    virtual void PostReloadPageList() = 0;
    // The current work mode's frame is left before the project changes / entered again after.
    virtual void DeactivateFrame() = 0;
    virtual void ActivateFrame(BOOL changed) = 0;
    // Loads the open project's recognition database into the view's recognizer.
    virtual int LoadRecognitionDatabase() = 0;
    virtual void AddToRecentFileList(const std::string& path) = 0;
    // Sends the file-save command to the main window, which saves through the document.
    virtual void SendFileSave() = 0;
    // Shows the new-project dialog modally over the given rules; IDOK or IDCANCEL.
    virtual int RunNewContentDialog(CNewContentDlg& dialog) = 0;
    // Brings the recognition database up to date before a save; IDOK or IDCANCEL.
    virtual int RunDatabaseUpdate(CProjectXml& xml, const std::string& dbFolder,
                                  const std::string& projectName) = 0;
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}
};

class CVaranoDoc {
public:
    static constexpr const char* kRegistryKey = "SOFTWARE\\ORVANTEK\\QK318";
    static constexpr UINT ID_FILE_NEW = 57600;
    static constexpr UINT ID_FILE_OPEN = 57601;
    static constexpr UINT ID_FILE_SAVE = 57603;
    static constexpr int kSaveButton = 5;

    // Reads the installation folder from the registry.
    explicit CVaranoDoc(DocumentHost& host);
    CVaranoDoc(const CVaranoDoc&) = delete;
    CVaranoDoc& operator=(const CVaranoDoc&) = delete;

    // Framework steps. Paths are in stored form (a native path is taken as well).
    BOOL OnNewDocument();
    BOOL OnOpenDocument(const std::string& path);
    // Whether the last OnOpenDocument that failed kept the open project without trying the
    // other one (its changes were not to be given up, or could not be saved).
    bool WasOpenDeclined() const { return m_openDeclined; }
    // Whether the last OnOpenDocument that failed told the user why in a box of its own.
    bool WasOpenFailureShown() const { return m_openFailureShown; }
    BOOL OnSaveDocument(const std::string& path);
    BOOL SaveModified();
    void SetModifiedFlag(BOOL modified = TRUE);
    BOOL IsModified() const { return m_modified; }
    void DeleteContents();

    // Commands.
    void OnFileNew();
    void OnFileOpen();
    BOOL SaveProject();

    // The open project.
    CProjectXml& GetProjectXml() { return m_xml; }
    BOOL IsProjectOpen() const { return m_projectOpen; }
    std::string GetProjectName() const { return m_projectName; }
    std::string GetProjectFolder() const { return m_projectFolder; }
    std::string GetProjectFilePath() const { return m_projectFilePath; }
    std::string GetImageFolder() const { return m_imageFolder; }
    std::string GetDBFolder() const { return m_dbFolder; }
    std::string GetSoundFolder() const { return m_soundFolder; }
    std::string GetDataFolder() const { return m_dataFolder; }
    std::string GetInstallPath() const { return m_installPath; }
    // The folder where projects live (under the installation folder), made when it is missing,
    // so that a box opened there starts there.
    std::string GetProjectsFolder();
    void SetProjectPaths(const std::string& projectFilePath);

    // Files put into or taken out of the project since the last save (full stored paths).
    std::list<std::string>& GetCapturedFileList() { return m_capturedFiles; }
    std::list<std::string>& GetAddedFileList() { return m_addedFiles; }
    std::list<std::string>& GetRemovedFileList() { return m_removedFiles; }
    // Pictures of pages deleted since the last save; the database update empties it.
    std::set<std::string>& GetRemovedPageSet() { return m_removedPages; }
    // Deletes the captured and added files, or the removed ones, then empties the three lists.
    // Only files inside the project folder are deleted: a project file can name any path. A
    // removed file that a page of the project still names is kept.
    void DiscardAddedFiles();
    void DeleteRemovedFiles();

    // The file name (no folder) for the next page picture.
    std::string GetNextImageFileName();
    void ResetPictureCounter() { m_pictureCounter = 0; }
    int GetPictureCounter() const { return m_pictureCounter; }

    // Registry values under HKEY_LOCAL_MACHINE\SOFTWARE\ORVANTEK\QK318. The buffer holds
    // MAX_PATH bytes; a missing value leaves it as it was.
    static void ReadRegistryValue(const std::string& name, char* buffer);
    static BOOL WriteRegistryValue(const std::string& name, const std::string& text);
    // Folder of the program file, ending in a backslash.
    static std::string GetModuleFolder();

    // State the program's windows keep here.
    int GetWorkMode() const { return m_workMode; }
    void SetWorkMode(int mode) { m_workMode = mode; }
    int GetToolbarTop() const { return m_toolbarTop; }
    // Stores the position and writes IS_TOOLBAR_TOP.
    void SetToolbarTop(int top);
    int GetToolbarPinned() const { return m_toolbarPinned; }
    void SetToolbarPinned(int pinned) { m_toolbarPinned = pinned; }
    int GetToolbarShown() const { return m_toolbarShown; }
    void SetToolbarShown(int shown) { m_toolbarShown = shown; }
    int GetResolutionMode() const { return m_resolutionMode; }
    void SetResolutionMode(int mode) { m_resolutionMode = mode; }
    int GetZoomLevel() const { return m_zoomLevel; }
    void SetZoomLevel(int level) { m_zoomLevel = level; }
    int GetRotation() const { return m_rotation; }
    void SetRotation(int degrees) { m_rotation = degrees; }
    int GetCompareView() const { return m_compareView; }
    void SetCompareView(int on) { m_compareView = on; }
    int GetPanMode() const { return m_panMode; }
    void SetPanMode(int on) { m_panMode = on; }
    int GetOverflow() const { return m_overflow; }
    void SetOverflow(int on) { m_overflow = on; }
    void GetMovedPosition(int& x, int& y) const { x = m_movedX, y = m_movedY; }
    void SetMovedPosition(int x, int y) { m_movedX = x, m_movedY = y; }
    BOOL GetCameraReady() const { return m_cameraReady; }
    void SetCameraReady(BOOL ready) { m_cameraReady = ready; }
    int GetCameraModel() const { return m_cameraModel; }
    void SetCameraModel(int model) { m_cameraModel = model; }
    UINT GetIconDragState() const { return m_iconDragState; }
    void SetIconDragState(UINT state) { m_iconDragState = state; }

private:
    BOOL CreateProjectFiles(const std::string& path, CProjectXml& xml);
    void DiscardAddedFilesIn(const std::string& folder);
    void SetTitle(const std::string& title);

    DocumentHost& m_host;
    int m_workMode = 0;
    std::set<std::string> m_removedPages;
    int m_toolbarTop = 1;
    int m_toolbarShown = 1;
    int m_toolbarPinned = 0;
    BOOL m_projectOpen = FALSE;
    std::string m_projectName;
    std::string m_projectFolder;
    std::string m_projectFilePath;
    std::string m_soundFolder;
    std::string m_imageFolder;
    std::string m_dbFolder;
    std::string m_dataFolder;
    int m_pictureCounter = 0;
    std::list<std::string> m_capturedFiles;
    std::list<std::string> m_addedFiles;
    std::list<std::string> m_removedFiles;
    CProjectXml m_xml;
    std::string m_installPath;
    UINT m_iconDragState = 0;
    int m_cameraModel = 0;
    BOOL m_cameraReady = FALSE;
    int m_resolutionMode = 1;
    int m_zoomLevel = 0;
    int m_rotation = 0;
    int m_compareView = 0;
    int m_panMode = 0;
    int m_overflow = 0;
    int m_movedX = 0, m_movedY = 0;
    BOOL m_modified = FALSE;
    bool m_openDeclined = false;
    bool m_openFailureShown = false;
    std::string m_title = "QK318";
};
