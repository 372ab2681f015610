// The project file in memory: a QUILLProject root holding one FileInfo per page, below each page
// its ContentPage pictures and below each picture its LinkItem links. Elements are addressed by
// their index attributes (file index, image index, item index). Texts pass in and out as UTF-8;
// the file on disk is EUC-KR, characters it cannot hold written as character references.
#pragma once

#include <platform/com.h>
#include <platform/ui/win_ui.h>

#include <string>
#include <unordered_map>

struct _xmlDoc;
struct _xmlNode;

// A failed transform through the indenting style sheet.
inline constexpr HRESULT XSLT_E_TRANSFORM = static_cast<HRESULT>(0x80040200u);
// The saved file could not be written.
inline constexpr HRESULT STG_E_CANTSAVE = static_cast<HRESULT>(0x80030103u);

class CProjectXml {
public:
    CProjectXml();
    ~CProjectXml();
    CProjectXml(const CProjectXml&) = delete;
    CProjectXml& operator=(const CProjectXml&) = delete;

    // Document life.
    HRESULT CreateProject(const std::string& projectName, const std::string& dbName,
                          const std::string& folder);
    HRESULT InitializeControl(const std::string& path);
    // Writes the document through "indent.xsl" of the program folder (GetProgramFolder). The
    // file is replaced only by a complete new one.
    HRESULT Save(const std::string& path);
    BOOL IsEmpty() const;
    // Exchanges the documents and folders of two objects.
    void Swap(CProjectXml& other) noexcept;
    std::string GetXml() const;
    // Shows the whole text in a message box.
    void ShowXml() const;

    // Root attributes.
    HRESULT SetProjectName(const std::string& name);
    HRESULT SetDBName(const std::string& name);
    UINT GetSkinType() const;
    HRESULT SetSkinType(UINT type);
    BOOL GetMotionDetection() const;
    HRESULT SetMotionDetection(BOOL on);
    std::string GetProjectFilePath() const;
    std::string GetDBFilePath() const;

    // Pages.
    int GetFileInfoCount() const;
    HRESULT AddFileInfo(const std::string& picturePath);
    HRESULT InsertFileInfo(int position, const std::string& picturePath);
    HRESULT RemoveFileInfo(int fileIndex);
    HRESULT SetCameraImagePath(int fileIndex, const std::string& path);
    HRESULT SetCameraImageName(int fileIndex, const std::string& name);
    std::string GetCameraImageName(int fileIndex) const;
    std::string GetCameraImageFullPath(int fileIndex) const;
    int GetContentListCount(int fileIndex) const;

    // Content pictures.
    HRESULT AddContentPage(int fileIndex, int linkCount, const std::string& picturePath);
    HRESULT InsertContentPage(int fileIndex, int position, const std::string& picturePath);
    HRESULT RemoveContentPage(int fileIndex, int imageIndex);
    std::string GetImagePath(int fileIndex, int imageIndex) const;
    HRESULT SetImagePath(int fileIndex, int imageIndex, const std::string& path);
    int GetLinkCount(int fileIndex, int imageIndex) const;
    HRESULT SetLinkCount(int fileIndex, int imageIndex, int count);
    std::string GetExplainText(int fileIndex, int imageIndex) const;
    HRESULT SetExplainText(int fileIndex, int imageIndex, const std::string& text);
    std::string GetFontStyle(int fileIndex, int imageIndex) const;
    HRESULT SetFontStyle(int fileIndex, int imageIndex, const std::string& style);
    int GetLinkItemCount(int fileIndex, int imageIndex) const;

    // Links.
    HRESULT AddLinkItem(int fileIndex, int imageIndex, int itemIndex, const std::string& path);
    HRESULT RemoveLinkItem(int fileIndex, int imageIndex, int itemIndex);
    std::string GetLinkPath(int fileIndex, int imageIndex, int itemIndex) const;
    HRESULT SetLinkPath(int fileIndex, int imageIndex, int itemIndex, const std::string& path);
    BOOL GetAutoRun(int fileIndex, int imageIndex, int itemIndex) const;
    HRESULT SetAutoRun(int fileIndex, int imageIndex, int itemIndex, BOOL on);
    UINT GetIconType(int fileIndex, int imageIndex, int itemIndex) const;
    HRESULT SetIconType(int fileIndex, int imageIndex, int itemIndex, UINT type);
    std::string GetIconTitle(int fileIndex, int imageIndex, int itemIndex) const;
    HRESULT SetIconTitle(int fileIndex, int imageIndex, int itemIndex, const std::string& title);

    // Appends a deep copy of a node of any document to the root.
    HRESULT AppendNodeCopy(const _xmlNode* node);

    _xmlNode* FindFileInfo(int fileIndex) const;
    _xmlNode* FindContentPage(int fileIndex, int imageIndex) const;
    _xmlNode* FindLinkItem(int fileIndex, int imageIndex, int itemIndex) const;

private:
    void Release();
    HRESULT RenumberFileInfos();
    HRESULT RenumberContentPages(int fileIndex);
    _xmlNode* SelectFirst(_xmlNode* context, const std::string& expression) const;
    // The page index below is built on the first lookup after an edit that can renumber, move
    // or free a page; appends keep it in step.
    void ForgetPages();
    void IndexPages() const;
    void IndexPagesIn(_xmlNode* subtree) const;

    _xmlDoc* m_pDoc = nullptr;
    _xmlNode* m_pRoot = nullptr;
    std::string m_folder;
    // Every FileInfo by the text of its FileIndex (the first in document order for each text),
    // and the count of them all, so that a page is found without a walk of the document.
    mutable std::unordered_map<std::string, _xmlNode*> m_pages;
    mutable int m_pageCount = 0;
    mutable bool m_pagesKnown = false;
};
