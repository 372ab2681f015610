#include "project/project_xml.h"

#include "project/path_helpers.h"
#include "replace_file.h"
#include "xml_text.h"

#include <platform/ui/message_box.h>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

namespace {

const char kRootName[] = "QUILLProject";
const char kPageName[] = "FileInfo";
const char kProjectNamespace[] = "urn:QUILLProject";

const xmlChar* X(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}
const xmlChar* X(const std::string& text) {
    return X(text.c_str());
}

struct XPathContextFree {
    void operator()(xmlXPathContext* p) const { xmlXPathFreeContext(p); }
};
struct XPathObjectFree {
    void operator()(xmlXPathObject* p) const { xmlXPathFreeObject(p); }
};
struct DocFree {
    void operator()(xmlDoc* p) const { xmlFreeDoc(p); }
};
struct ParserFree {
    void operator()(xmlParserCtxt* p) const { xmlFreeParserCtxt(p); }
};
struct StylesheetFree {
    void operator()(xsltStylesheet* p) const { xsltFreeStylesheet(p); }
};
struct TransformFree {
    void operator()(xsltTransformContext* p) const { xsltFreeTransformContext(p); }
};
struct SecurityFree {
    void operator()(xsltSecurityPrefs* p) const { xsltFreeSecurityPrefs(p); }
};
struct XmlFree {
    void operator()(xmlChar* p) const { xmlFree(p); }
};

// Every selection of the class, in document order.
std::vector<xmlNode*> select_all(xmlDoc* doc, xmlNode* context, const std::string& expression) {
    std::vector<xmlNode*> nodes;
    if (doc == nullptr)
        return nodes;
    std::unique_ptr<xmlXPathContext, XPathContextFree> xpath(xmlXPathNewContext(doc));
    if (!xpath)
        return nodes;
    xpath->node = context != nullptr ? context : reinterpret_cast<xmlNode*>(doc);
    std::unique_ptr<xmlXPathObject, XPathObjectFree> result(
        xmlXPathEvalExpression(X(expression), xpath.get()));
    if (!result || result->type != XPATH_NODESET || result->nodesetval == nullptr)
        return nodes;
    for (int i = 0; i < result->nodesetval->nodeNr; ++i)
        nodes.push_back(result->nodesetval->nodeTab[i]);
    return nodes;
}

// An element that a name test without a prefix selects.
bool is_element_named(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && node->ns == nullptr &&
           xmlStrEqual(node->name, X(name));
}

// Visits every element of the subtree at `top`, itself included, in document order, until
// `visit` answers true; returns that element, or null.
template <class Visit> xmlNode* find_element(xmlNode* top, Visit visit) {
    for (xmlNode* node = top; node != nullptr;) {
        if (node->type == XML_ELEMENT_NODE) {
            if (visit(node))
                return node;
            if (node->children != nullptr) {
                node = node->children;
                continue;
            }
        }
        while (node != top && node->next == nullptr)
            node = node->parent;
        node = node == top ? nullptr : node->next;
    }
    return nullptr;
}

// The text of the attribute that "@name" selects (one without a namespace), when there is one.
bool index_text(const xmlNode* node, const char* name, std::string* text) {
    for (const xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
        if (attr->ns != nullptr || !xmlStrEqual(attr->name, X(name)))
            continue;
        const xmlNode* only = attr->children;
        if (only != nullptr && only->next == nullptr && only->type == XML_TEXT_NODE) {
            text->assign(reinterpret_cast<const char*>(only->content));
        } else {
            std::unique_ptr<xmlChar, XmlFree> value(
                xmlNodeListGetString(node->doc, attr->children, 1));
            text->assign(value ? reinterpret_cast<const char*>(value.get()) : "");
        }
        return true;
    }
    return false;
}

// The first descendant of `top` that ".//name[@attribute='value']" selects.
xmlNode* first_descendant(xmlNode* top, const char* name, const char* attribute,
                          const std::string& value) {
    std::string text;
    for (xmlNode* child = top->children; child != nullptr; child = child->next) {
        xmlNode* found = find_element(child, [&](xmlNode* node) {
            return is_element_named(node, name) && index_text(node, attribute, &text) &&
                   text == value;
        });
        if (found != nullptr)
            return found;
    }
    return nullptr;
}

// Every page of the document, in document order.
std::vector<xmlNode*> all_pages(xmlDoc* doc) {
    std::vector<xmlNode*> pages;
    for (xmlNode* child = doc->children; child != nullptr; child = child->next)
        find_element(child, [&](xmlNode* node) {
            if (is_element_named(node, kPageName))
                pages.push_back(node);
            return false;
        });
    return pages;
}

// Whether the subtree at `top` holds a page.
bool holds_page(xmlNode* top) {
    return find_element(top, [](xmlNode* node) { return is_element_named(node, kPageName); }) !=
           nullptr;
}

xmlAttr* find_attribute(const xmlNode* node, const char* name) {
    if (node == nullptr || node->type != XML_ELEMENT_NODE)
        return nullptr;
    for (xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
        if (xmlStrEqual(attr->name, X(name)))
            return attr;
    }
    return nullptr;
}

// The attribute's text; nullopt-like empty flag through "found".
std::string attribute_text(const xmlNode* node, const char* name, bool* found = nullptr) {
    const xmlAttr* attr = find_attribute(node, name);
    if (found != nullptr)
        *found = attr != nullptr;
    if (attr == nullptr)
        return std::string();
    std::unique_ptr<xmlChar, XmlFree> value(xmlNodeListGetString(node->doc, attr->children, 1));
    return value ? std::string(reinterpret_cast<const char*>(value.get())) : std::string();
}

HRESULT set_attribute(xmlNode* node, const char* name, const std::string& value) {
    if (node == nullptr)
        return E_FAIL;
    if (!xml_text::storable(value))
        return E_INVALIDARG;
    return xmlSetProp(node, X(name), X(value)) != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Writes an attribute only where the element already has it.
HRESULT replace_attribute(xmlNode* node, const char* name, const std::string& value) {
    if (find_attribute(node, name) == nullptr)
        return E_FAIL;
    return set_attribute(node, name, value);
}

int child_count(const xmlNode* node) {
    int count = 0;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next)
        ++count;
    return count;
}

xmlNode* child_at(const xmlNode* node, int position) {
    if (position < 0)
        return nullptr;
    xmlNode* child = node->children;
    for (int i = 0; child != nullptr && i < position; ++i)
        child = child->next;
    return child;
}

// Numbers every node of the list by the attribute, from 0; a node without it stops the walk.
HRESULT renumber(const std::vector<xmlNode*>& nodes, const char* attribute) {
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (find_attribute(nodes[i], attribute) == nullptr)
            return E_FAIL;
        const HRESULT hr = set_attribute(nodes[i], attribute, std::to_string(i));
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

void remove_node(xmlNode* node) {
    xmlUnlinkNode(node);
    xmlFreeNode(node);
}

// Builds an element with its attributes in the order given; null when one cannot be written.
xmlNode* new_element(xmlDoc* doc, const char* name,
                     std::initializer_list<std::pair<const char*, std::string>> attributes,
                     HRESULT* hr) {
    *hr = S_OK;
    for (const auto& [key, value] : attributes) {
        if (!xml_text::storable(value)) {
            *hr = E_INVALIDARG;
            return nullptr;
        }
    }
    xmlNode* element = xmlNewDocNode(doc, nullptr, X(name), nullptr);
    if (element == nullptr) {
        *hr = E_FAIL;
        return nullptr;
    }
    for (const auto& [key, value] : attributes) {
        if (xmlNewProp(element, X(key), X(value)) == nullptr) {
            xmlFreeNode(element);
            *hr = E_OUTOFMEMORY;
            return nullptr;
        }
    }
    return element;
}

void silent_error(void*, xmlError*) {}
void silent_generic_error(void*, const char*, ...) {}

// A project file declares no entities: refusing their declarations keeps a file from reading
// other files or growing without bound through them.
void refuse_entity(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    auto* parser = static_cast<xmlParserCtxt*>(ctx);
    *static_cast<bool*>(parser->_private) = true;
    xmlStopParser(parser);
}
void refuse_unparsed_entity(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*,
                            const xmlChar*) {
    refuse_entity(ctx, nullptr, 0, nullptr, nullptr, nullptr);
}

// An element below the root selects by its name alone: its namespace goes, and so does a
// default namespace declared on it, which the root already carries for the whole file.
void drop_namespace(xmlNode* element) {
    element->ns = nullptr;
    for (xmlNs** link = &element->nsDef; *link != nullptr;) {
        xmlNs* ns = *link;
        if (ns->prefix == nullptr) {
            *link = ns->next;
            ns->next = nullptr;
            xmlFreeNs(ns);
        } else {
            link = &ns->next;
        }
    }
}

// The indentation the save writes comes back as text nodes of white space; they are not part of
// the project, and element namespaces are dropped so that names alone select, as they do for a
// document built in memory.
void normalise_children(xmlNode* node) {
    for (xmlNode* child = node->children; child != nullptr;) {
        xmlNode* next = child->next;
        if (child->type == XML_TEXT_NODE && xmlIsBlankNode(child)) {
            remove_node(child);
        } else if (child->type == XML_ELEMENT_NODE) {
            drop_namespace(child);
            normalise_children(child);
        }
        child = next;
    }
}

// Keeps the library's own reports (encoding errors, style sheet errors) off the program's
// error stream while the project side parses, and puts the previous handlers back.
class QuietLibraryErrors {
public:
    QuietLibraryErrors()
        : xml_handler_(xmlGenericError), xml_context_(xmlGenericErrorContext),
          xslt_handler_(xsltGenericError), xslt_context_(xsltGenericErrorContext) {
        xmlSetGenericErrorFunc(nullptr, silent_generic_error);
        xsltSetGenericErrorFunc(nullptr, silent_generic_error);
    }
    ~QuietLibraryErrors() {
        xmlSetGenericErrorFunc(xml_context_, xml_handler_);
        xsltSetGenericErrorFunc(xslt_context_, xslt_handler_);
    }
    QuietLibraryErrors(const QuietLibraryErrors&) = delete;
    QuietLibraryErrors& operator=(const QuietLibraryErrors&) = delete;

private:
    xmlGenericErrorFunc xml_handler_;
    void* xml_context_;
    xmlGenericErrorFunc xslt_handler_;
    void* xslt_context_;
};

// The whole file in large reads (a character-by-character copy is slow on big projects).
bool read_file(const std::string& path, std::string& bytes) {
    std::ifstream in(FileSystemPath(path), std::ios::binary);
    if (!in)
        return false;
    bytes.clear();
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        bytes.append(buffer, static_cast<size_t>(in.gcount()));
    return !in.bad();
}

} // namespace

CProjectXml::CProjectXml() {
    xmlInitParser();
}

CProjectXml::~CProjectXml() {
    Release();
}

void CProjectXml::Release() {
    ForgetPages();
    if (m_pDoc != nullptr)
        xmlFreeDoc(m_pDoc);
    m_pDoc = nullptr;
    m_pRoot = nullptr;
}

void CProjectXml::ForgetPages() {
    m_pages.clear();
    m_pageCount = 0;
    m_pagesKnown = false;
}

void CProjectXml::IndexPages() const {
    if (m_pagesKnown)
        return;
    m_pages.clear();
    m_pageCount = 0;
    if (m_pDoc != nullptr) {
        for (xmlNode* child = m_pDoc->children; child != nullptr; child = child->next)
            IndexPagesIn(child);
    }
    m_pagesKnown = true;
}

// Adds the pages of a subtree that comes after every page indexed so far.
void CProjectXml::IndexPagesIn(_xmlNode* subtree) const {
    std::string text;
    find_element(subtree, [&](xmlNode* node) {
        if (is_element_named(node, kPageName)) {
            ++m_pageCount;
            if (index_text(node, "FileIndex", &text))
                m_pages.emplace(text, node); // an earlier page with that text stays first
        }
        return false;
    });
}

_xmlNode* CProjectXml::SelectFirst(_xmlNode* context, const std::string& expression) const {
    const auto nodes = select_all(m_pDoc, context, expression);
    return nodes.empty() ? nullptr : nodes.front();
}

HRESULT CProjectXml::CreateProject(const std::string& projectName, const std::string& dbName,
                                   const std::string& folder) {
    Release();
    std::unique_ptr<xmlDoc, DocFree> doc(xmlNewDoc(X("1.0")));
    if (!doc)
        return E_FAIL;
    HRESULT hr = S_OK;
    xmlNode* root = new_element(doc.get(), kRootName, {}, &hr);
    if (root == nullptr)
        return hr;
    xmlDocSetRootElement(doc.get(), root);
    // The declaration goes first; the element itself stays without a namespace like every
    // element built in memory.
    if (xmlNewNs(root, X(kProjectNamespace), nullptr) == nullptr)
        return E_FAIL;
    const std::pair<const char*, std::string> attributes[] = {
        {"ProjectName", projectName},
        {"MotionDetection", "false"},
        {"DBName", dbName},
        {"SkinType", "0"},
    };
    for (const auto& [key, value] : attributes) {
        if (!xml_text::storable(value))
            return E_INVALIDARG;
        if (xmlNewProp(root, X(key), X(value)) == nullptr)
            return E_OUTOFMEMORY;
    }
    m_pDoc = doc.release();
    m_pRoot = SelectFirst(nullptr, "//QUILLProject");
    if (m_pRoot == nullptr) {
        Release();
        return E_FAIL;
    }
    m_folder = FromNativePath(folder);
    return S_OK;
}

HRESULT CProjectXml::InitializeControl(const std::string& path) {
    Release();
    std::string bytes;
    if (!read_file(path, bytes) || bytes.size() > size_t(INT32_MAX))
        return E_FAIL;
    std::unique_ptr<xmlParserCtxt, ParserFree> parser(
        xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size())));
    if (!parser)
        return E_FAIL;
    const QuietLibraryErrors quiet;
    bool refused = false;
    parser->_private = &refused;
    parser->sax->entityDecl = refuse_entity;
    parser->sax->unparsedEntityDecl = refuse_unparsed_entity;
    parser->sax->serror = silent_error;
    parser->sax->error = silent_generic_error;
    parser->sax->warning = silent_generic_error;
    // No entity substitution, no DTD loading, no network.
    xmlCtxtUseOptions(parser.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const int status = xmlParseDocument(parser.get());
    std::unique_ptr<xmlDoc, DocFree> doc(parser->myDoc);
    parser->myDoc = nullptr;
    const bool input_failed =
        parser->input != nullptr && parser->input->buf != nullptr && parser->input->buf->error != 0;
    if (status != 0 || !parser->wellFormed || refused || input_failed || parser->errNo != 0 || !doc)
        return E_FAIL;
    xmlNode* element = xmlDocGetRootElement(doc.get());
    if (element == nullptr || !xmlStrEqual(element->name, X(kRootName)))
        return E_FAIL;
    element->ns = nullptr; // its declaration stays
    normalise_children(element);
    m_pDoc = doc.release();
    m_pRoot = SelectFirst(nullptr, "//QUILLProject");
    if (m_pRoot == nullptr) {
        Release();
        return E_FAIL;
    }
    m_folder = GetFolderFromPath(FromNativePath(path));
    return S_OK;
}

HRESULT CProjectXml::Save(const std::string& path) {
    if (m_pDoc == nullptr)
        return E_FAIL;
    const QuietLibraryErrors quiet;
    const std::string sheet_path = FileSystemPath(GetProgramFolder() + "indent.xsl").string();
    std::unique_ptr<xmlDoc, DocFree> sheet_doc(xmlReadFile(
        sheet_path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!sheet_doc)
        return E_FAIL;
    std::unique_ptr<xsltStylesheet, StylesheetFree> sheet(xsltParseStylesheetDoc(sheet_doc.get()));
    if (!sheet)
        return E_FAIL;
    static_cast<void>(sheet_doc.release()); // the style sheet owns it now

    std::unique_ptr<xsltTransformContext, TransformFree> transform(
        xsltNewTransformContext(sheet.get(), m_pDoc));
    std::unique_ptr<xsltSecurityPrefs, SecurityFree> security(xsltNewSecurityPrefs());
    if (!transform || !security)
        return E_OUTOFMEMORY;
    for (const auto option : {XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                              XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
        xsltSetSecurityPrefs(security.get(), option, xsltSecurityForbid);
    xsltSetCtxtSecurityPrefs(security.get(), transform.get());
    xsltSetTransformErrorFunc(transform.get(), nullptr, silent_generic_error);
    std::unique_ptr<xmlDoc, DocFree> result(
        xsltApplyStylesheetUser(sheet.get(), m_pDoc, nullptr, nullptr, nullptr, transform.get()));
    if (!result || transform->state != XSLT_STATE_OK)
        return XSLT_E_TRANSFORM;

    xmlChar* text = nullptr;
    int size = 0;
    if (xsltSaveResultToString(&text, &size, result.get(), sheet.get()) != 0 || text == nullptr)
        return STG_E_CANTSAVE;
    std::unique_ptr<xmlChar, XmlFree> owned(text);
    return ReplaceFileContents(path, reinterpret_cast<const char*>(text), static_cast<size_t>(size))
               ? S_OK
               : STG_E_CANTSAVE;
}

BOOL CProjectXml::IsEmpty() const {
    return m_pRoot == nullptr;
}

void CProjectXml::Swap(CProjectXml& other) noexcept {
    std::swap(m_pDoc, other.m_pDoc);
    std::swap(m_pRoot, other.m_pRoot);
    m_folder.swap(other.m_folder);
    m_pages.swap(other.m_pages);
    std::swap(m_pageCount, other.m_pageCount);
    std::swap(m_pagesKnown, other.m_pagesKnown);
}

std::string CProjectXml::GetXml() const {
    if (m_pDoc == nullptr)
        return std::string();
    xmlBuffer* buffer = xmlBufferCreate();
    if (buffer == nullptr)
        return std::string();
    std::string text;
    if (xmlSaveCtxt* save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL)) {
        xmlSaveDoc(save, m_pDoc);
        xmlSaveClose(save);
        text.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                    static_cast<size_t>(xmlBufferLength(buffer)));
    }
    xmlBufferFree(buffer);
    return text;
}

void CProjectXml::ShowXml() const {
    ui::MessageBox(GetXml(), MB_OK);
}

// Root attributes.

HRESULT CProjectXml::SetProjectName(const std::string& name) {
    return replace_attribute(m_pRoot, "ProjectName", name);
}

HRESULT CProjectXml::SetDBName(const std::string& name) {
    return replace_attribute(m_pRoot, "DBName", name);
}

UINT CProjectXml::GetSkinType() const {
    return xml_text::to_unsigned(attribute_text(m_pRoot, "SkinType"));
}

HRESULT CProjectXml::SetSkinType(UINT type) {
    return replace_attribute(m_pRoot, "SkinType", std::to_string(type));
}

BOOL CProjectXml::GetMotionDetection() const {
    return xml_text::to_bool(attribute_text(m_pRoot, "MotionDetection"));
}

HRESULT CProjectXml::SetMotionDetection(BOOL on) {
    return replace_attribute(m_pRoot, "MotionDetection", xml_text::from_bool(on));
}

std::string CProjectXml::GetProjectFilePath() const {
    bool found = false;
    const std::string name = attribute_text(m_pRoot, "ProjectName", &found);
    return found ? m_folder + "\\" + name : std::string();
}

std::string CProjectXml::GetDBFilePath() const {
    const std::string name = attribute_text(m_pRoot, "DBName");
    return name.empty() ? std::string() : m_folder + "\\DB" + "\\" + name;
}

// Pages.

int CProjectXml::GetFileInfoCount() const {
    if (m_pRoot == nullptr)
        return -1;
    if (m_pRoot->children == nullptr)
        return 0;
    IndexPages();
    return m_pageCount;
}

HRESULT CProjectXml::AddFileInfo(const std::string& picturePath) {
    if (m_pRoot == nullptr)
        return E_FAIL;
    HRESULT hr = S_OK;
    xmlNode* page = new_element(m_pDoc, "FileInfo",
                                {{"FileIndex", std::to_string(GetFileInfoCount())},
                                 {"CameraImagePath", GetFileNameFromPath(picturePath)}},
                                &hr);
    if (page == nullptr)
        return hr;
    const int count = m_pagesKnown ? m_pageCount : -1;
    if (xmlAddChild(m_pRoot, page) == nullptr) {
        xmlFreeNode(page);
        return E_FAIL;
    }
    // The root's last child is the last element of the document: the index only grows.
    if (count >= 0)
        IndexPagesIn(page);
    return S_OK;
}

HRESULT CProjectXml::InsertFileInfo(int position, const std::string& picturePath) {
    if (m_pRoot == nullptr)
        return E_FAIL;
    xmlNode* before = child_at(m_pRoot, position - 1);
    if (before == nullptr)
        return AddFileInfo(picturePath);
    HRESULT hr = S_OK;
    xmlNode* page = new_element(m_pDoc, "FileInfo",
                                {{"FileIndex", std::to_string(position)},
                                 {"CameraImagePath", GetFileNameFromPath(picturePath)}},
                                &hr);
    if (page == nullptr)
        return 0;
    if (xmlAddPrevSibling(before, page) == nullptr) {
        xmlFreeNode(page);
        return 0;
    }
    ForgetPages();
    RenumberFileInfos();
    return 1;
}

HRESULT CProjectXml::RemoveFileInfo(int fileIndex) {
    xmlNode* page = FindFileInfo(fileIndex);
    if (page == nullptr || page->parent != m_pRoot)
        return E_FAIL;
    ForgetPages();
    remove_node(page);
    return RenumberFileInfos();
}

HRESULT CProjectXml::RenumberFileInfos() {
    if (m_pDoc == nullptr)
        return E_FAIL;
    ForgetPages();
    return renumber(all_pages(m_pDoc), "FileIndex");
}

HRESULT CProjectXml::SetCameraImagePath(int fileIndex, const std::string& path) {
    return set_attribute(FindFileInfo(fileIndex), "CameraImagePath", path);
}

HRESULT CProjectXml::SetCameraImageName(int fileIndex, const std::string& name) {
    return set_attribute(FindFileInfo(fileIndex), "CameraImageName", name);
}

std::string CProjectXml::GetCameraImageName(int fileIndex) const {
    return attribute_text(FindFileInfo(fileIndex), "CameraImageName");
}

std::string CProjectXml::GetCameraImageFullPath(int fileIndex) const {
    const std::string name = attribute_text(FindFileInfo(fileIndex), "CameraImagePath");
    return name.empty() ? std::string() : m_folder + "\\Image" + "\\" + name;
}

int CProjectXml::GetContentListCount(int fileIndex) const {
    const xmlNode* page = FindFileInfo(fileIndex);
    return page == nullptr ? -1 : child_count(page);
}

// Content pictures.

HRESULT CProjectXml::AddContentPage(int fileIndex, int linkCount, const std::string& picturePath) {
    xmlNode* page = FindFileInfo(fileIndex);
    if (page == nullptr)
        return E_FAIL;
    HRESULT hr = S_OK;
    xmlNode* content = new_element(m_pDoc, "ContentPage",
                                   {{"ImagePath", picturePath},
                                    {"ImageIndex", std::to_string(child_count(page))},
                                    {"LinkCount", std::to_string(linkCount)}},
                                   &hr);
    if (content == nullptr)
        return hr;
    xmlAddChild(page, content);
    return S_OK;
}

HRESULT CProjectXml::InsertContentPage(int fileIndex, int position,
                                       const std::string& picturePath) {
    xmlNode* page = FindFileInfo(fileIndex);
    if (page == nullptr)
        return E_FAIL;
    xmlNode* before = child_at(page, position);
    if (before == nullptr)
        return AddContentPage(fileIndex, position, picturePath);
    HRESULT hr = S_OK;
    xmlNode* content =
        new_element(m_pDoc, "ContentPage",
                    {{"ImageIndex", std::to_string(position)}, {"ImagePath", picturePath}}, &hr);
    if (content == nullptr)
        return 0;
    if (xmlAddPrevSibling(before, content) == nullptr) {
        xmlFreeNode(content);
        return 0;
    }
    RenumberContentPages(fileIndex);
    return 1;
}

HRESULT CProjectXml::RemoveContentPage(int fileIndex, int imageIndex) {
    xmlNode* page = FindFileInfo(fileIndex);
    xmlNode* content = FindContentPage(fileIndex, imageIndex);
    if (page == nullptr || content == nullptr || content->parent != page)
        return E_FAIL;
    if (holds_page(content))
        ForgetPages();
    remove_node(content);
    return RenumberContentPages(fileIndex);
}

HRESULT CProjectXml::RenumberContentPages(int fileIndex) {
    xmlNode* page = FindFileInfo(fileIndex);
    if (page == nullptr)
        return E_FAIL;
    std::vector<xmlNode*> children;
    for (xmlNode* child = page->children; child != nullptr; child = child->next)
        children.push_back(child);
    return renumber(children, "ImageIndex");
}

std::string CProjectXml::GetImagePath(int fileIndex, int imageIndex) const {
    return attribute_text(FindContentPage(fileIndex, imageIndex), "ImagePath");
}

HRESULT CProjectXml::SetImagePath(int fileIndex, int imageIndex, const std::string& path) {
    return set_attribute(FindContentPage(fileIndex, imageIndex), "ImagePath", path);
}

int CProjectXml::GetLinkCount(int fileIndex, int imageIndex) const {
    return xml_text::to_int(attribute_text(FindContentPage(fileIndex, imageIndex), "LinkCount"));
}

HRESULT CProjectXml::SetLinkCount(int fileIndex, int imageIndex, int count) {
    return set_attribute(FindContentPage(fileIndex, imageIndex), "LinkCount",
                         std::to_string(count));
}

std::string CProjectXml::GetExplainText(int fileIndex, int imageIndex) const {
    return attribute_text(FindContentPage(fileIndex, imageIndex), "ExplainText");
}

HRESULT CProjectXml::SetExplainText(int fileIndex, int imageIndex, const std::string& text) {
    return set_attribute(FindContentPage(fileIndex, imageIndex), "ExplainText", text);
}

std::string CProjectXml::GetFontStyle(int fileIndex, int imageIndex) const {
    return attribute_text(FindContentPage(fileIndex, imageIndex), "FontStyle");
}

HRESULT CProjectXml::SetFontStyle(int fileIndex, int imageIndex, const std::string& style) {
    return set_attribute(FindContentPage(fileIndex, imageIndex), "FontStyle", style);
}

int CProjectXml::GetLinkItemCount(int fileIndex, int imageIndex) const {
    const xmlNode* content = FindContentPage(fileIndex, imageIndex);
    return content == nullptr ? -1 : child_count(content);
}

// Links.

HRESULT CProjectXml::AddLinkItem(int fileIndex, int imageIndex, int itemIndex,
                                 const std::string& path) {
    xmlNode* content = FindContentPage(fileIndex, imageIndex);
    if (content == nullptr)
        return E_FAIL;
    HRESULT hr = S_OK;
    xmlNode* link = new_element(m_pDoc, "LinkItem",
                                {{"ItemIndex", std::to_string(itemIndex)},
                                 {"LinkPath", path},
                                 {"AutoRun", "0"},
                                 {"IconType", "0"}},
                                &hr);
    if (link == nullptr)
        return hr;
    if (xmlNode* old = FindLinkItem(fileIndex, imageIndex, itemIndex)) {
        if (holds_page(old))
            ForgetPages();
        xmlReplaceNode(old, link);
        xmlFreeNode(old);
        return S_OK;
    }
    if (xmlAddChild(content, link) == nullptr) {
        xmlFreeNode(link);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CProjectXml::RemoveLinkItem(int fileIndex, int imageIndex, int itemIndex) {
    xmlNode* link = FindLinkItem(fileIndex, imageIndex, itemIndex);
    if (link == nullptr)
        return E_FAIL;
    if (holds_page(link))
        ForgetPages();
    remove_node(link);
    return S_OK;
}

std::string CProjectXml::GetLinkPath(int fileIndex, int imageIndex, int itemIndex) const {
    return attribute_text(FindLinkItem(fileIndex, imageIndex, itemIndex), "LinkPath");
}

HRESULT CProjectXml::SetLinkPath(int fileIndex, int imageIndex, int itemIndex,
                                 const std::string& path) {
    return set_attribute(FindLinkItem(fileIndex, imageIndex, itemIndex), "LinkPath", path);
}

BOOL CProjectXml::GetAutoRun(int fileIndex, int imageIndex, int itemIndex) const {
    return xml_text::to_bool(
        attribute_text(FindLinkItem(fileIndex, imageIndex, itemIndex), "AutoRun"));
}

HRESULT CProjectXml::SetAutoRun(int fileIndex, int imageIndex, int itemIndex, BOOL on) {
    return set_attribute(FindLinkItem(fileIndex, imageIndex, itemIndex), "AutoRun",
                         xml_text::from_bool(on));
}

UINT CProjectXml::GetIconType(int fileIndex, int imageIndex, int itemIndex) const {
    return xml_text::to_unsigned(
        attribute_text(FindLinkItem(fileIndex, imageIndex, itemIndex), "IconType"));
}

HRESULT CProjectXml::SetIconType(int fileIndex, int imageIndex, int itemIndex, UINT type) {
    return set_attribute(FindLinkItem(fileIndex, imageIndex, itemIndex), "IconType",
                         std::to_string(type));
}

std::string CProjectXml::GetIconTitle(int fileIndex, int imageIndex, int itemIndex) const {
    return attribute_text(FindLinkItem(fileIndex, imageIndex, itemIndex), "IconTitle");
}

HRESULT CProjectXml::SetIconTitle(int fileIndex, int imageIndex, int itemIndex,
                                  const std::string& title) {
    return set_attribute(FindLinkItem(fileIndex, imageIndex, itemIndex), "IconTitle", title);
}

HRESULT CProjectXml::AppendNodeCopy(const _xmlNode* node) {
    if (m_pRoot == nullptr || node == nullptr)
        return E_FAIL;
    xmlNode* copy = xmlDocCopyNode(const_cast<xmlNode*>(node), m_pDoc, 1);
    if (copy == nullptr)
        return E_FAIL;
    if (copy->type == XML_ELEMENT_NODE) {
        drop_namespace(copy);
        normalise_children(copy);
    }
    // A text node may be merged into the root's last text (and freed) on the append; only an
    // element brings pages, and as the root's last child it follows every other element.
    const bool element = copy->type == XML_ELEMENT_NODE;
    if (xmlAddChild(m_pRoot, copy) == nullptr) {
        xmlFreeNode(copy);
        return E_FAIL;
    }
    if (element && m_pagesKnown)
        IndexPagesIn(copy);
    return S_OK;
}

// Lookups.

// Each lookup compares the index attribute's text with the decimal text of the index, and takes
// the first match in document order.

_xmlNode* CProjectXml::FindFileInfo(int fileIndex) const {
    if (m_pDoc == nullptr)
        return nullptr;
    IndexPages();
    const auto found = m_pages.find(std::to_string(fileIndex));
    return found == m_pages.end() ? nullptr : found->second;
}

_xmlNode* CProjectXml::FindContentPage(int fileIndex, int imageIndex) const {
    xmlNode* page = FindFileInfo(fileIndex);
    if (page == nullptr)
        return nullptr;
    return first_descendant(page, "ContentPage", "ImageIndex", std::to_string(imageIndex));
}

_xmlNode* CProjectXml::FindLinkItem(int fileIndex, int imageIndex, int itemIndex) const {
    xmlNode* content = FindContentPage(fileIndex, imageIndex);
    if (content == nullptr)
        return nullptr;
    return first_descendant(content, "LinkItem", "ItemIndex", std::to_string(itemIndex));
}
