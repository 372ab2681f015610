#include <crvbase/platform.h>
#include <crvbase/xml_config_source.h>

#include "xml_text.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace Vudaviz {

VIZI_LOG_DEFINE(XmlConfigSource, "Vudaviz.Core.Base.XmlConfigSource")

int XmlConfigSource::_instance_count = 0;

struct XmlConfigSource::Repository {
    DocumentPtr document;
    xmlNode* root = nullptr;
    void* spare = nullptr;
    std::string file_name;
    bool changed = false;
};

void XmlConfigSource::DocumentFree::operator()(xmlDoc* doc) const {
    xmlFreeDoc(doc);
}

namespace {

LoggingCategory& source_log() {
    return vizi_log_category(XmlConfigSource::XmlConfigSource__vizi_log,
                             XmlConfigSource::XmlConfigSource__vizi_log_category_name);
}

// One lock for every source of the process. It lives until the library unloads, so a source
// made while the last one is destroyed never finds it gone.
IMutex* source_mutex() {
    static std::unique_ptr<IMutex> mutex(Platform::create_mutex(true));
    return mutex.get();
}

// Takes the shared lock for a scope; warns when it cannot be had.
class SourceLock {
public:
    SourceLock() {
        if (IMutex* mutex = source_mutex()) {
            _lock.emplace(*mutex);
            _held = _lock->is_held();
        }
        if (!_held)
            source_log().warn("Could not obtain mutex lock");
    }
    bool held() const { return _held; }

private:
    std::optional<AcquirableLock> _lock;
    bool _held = false;
};

// The library is set up once and never cleaned up: other sources, and other users of libxml2
// in the process, may still hold documents.
void init_xml_library() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

constexpr int PARSE_OPTIONS =
    XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

xmlNode* element(const void* key) {
    auto* node = static_cast<xmlNode*>(const_cast<void*>(key));
    return node && node->type == XML_ELEMENT_NODE ? node : nullptr;
}

xmlNode* first_element(xmlNode* node) {
    while (node && node->type != XML_ELEMENT_NODE)
        node = node->next;
    return node;
}

void set_out(std::string* out, const xmlChar* text) {
    if (out)
        *out = text ? reinterpret_cast<const char*>(text) : "";
}

// The text of a node; false when libxml2 cannot give it.
bool node_text(const xmlNode* node, std::string* out) {
    xmlChar* text = xmlNodeGetContent(node);
    if (!text)
        return false;
    set_out(out, text);
    xmlFree(text);
    return true;
}

// Blank text left in an element that gets child keys is layout, not a value; kept, it would
// stop the element's children from being indented when saved.
void drop_blank_text(xmlNode* node) {
    for (xmlNode* child = node->children; child;) {
        xmlNode* next = child->next;
        if (child->type == XML_TEXT_NODE && xmlIsBlankNode(child)) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        }
        child = next;
    }
}

bool readable_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

xmlDoc* parse_file(const std::string& path) {
    init_xml_library();
    return xmlReadFile(path.c_str(), nullptr, PARSE_OPTIONS);
}

IConfigSource::ConfigRoot root_kind(const xmlNode* root) {
    static const struct {
        const char* name;
        IConfigSource::ConfigRoot kind;
    } kinds[] = {
        {"Applications", IConfigSource::CONFIG_ROOT_APPLICATIONS},
        {"Behaviors", IConfigSource::CONFIG_ROOT_BEHAVIORS},
        {"Resources", IConfigSource::CONFIG_ROOT_RESOURCES},
        {"Personalities", IConfigSource::CONFIG_ROOT_PERSONALITIES},
        {"Semantics", IConfigSource::CONFIG_ROOT_SEMANTICS},
        {"UserConfig", IConfigSource::CONFIG_ROOT_USER},
    };
    for (const auto& k : kinds)
        if (xmlStrcmp(root->name, BAD_CAST k.name) == 0)
            return k.kind;
    return IConfigSource::CONFIG_ROOT_OTHER;
}

const char* root_file_name(IConfigSource::ConfigRoot root) {
    switch (root) {
    case IConfigSource::CONFIG_ROOT_APPLICATIONS:
        return "application-config.xml";
    case IConfigSource::CONFIG_ROOT_BEHAVIORS:
        return "behavior-config.xml";
    case IConfigSource::CONFIG_ROOT_PERSONALITIES:
        return "personality-config.xml";
    case IConfigSource::CONFIG_ROOT_RESOURCES:
        return "resource-config.xml";
    case IConfigSource::CONFIG_ROOT_SEMANTICS:
        return "semantic-config.xml";
    case IConfigSource::CONFIG_ROOT_USER:
        return "user-config.xml";
    default:
        return nullptr;
    }
}

// libxml2 indents saved documents only while its global switch is on. The switch is set for
// our own saves alone and put back afterwards, so other users of libxml2 in the process keep
// the setting they chose.
int save_indented(const char* path, xmlDoc* doc) {
    const int previous = xmlIndentTreeOutput;
    xmlIndentTreeOutput = 1;
    const int written = xmlSaveFormatFile(path, doc, 1);
    xmlIndentTreeOutput = previous;
    return written;
}

// Writes the document next to its file and renames it over the file, so that the old file
// stays whole until the new one is complete on disk.
bool write_whole_file(xmlDoc* doc, const std::string& path) {
    if (path.empty())
        return false;
    const std::string temporary =
        path + ".tmp" + std::to_string(Platform::get_current_process_id());
    if (save_indented(temporary.c_str(), doc) <= 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    bool synced = fd >= 0 && ::fsync(fd) == 0;
    struct stat old_state;
    if (synced && ::stat(path.c_str(), &old_state) == 0)
        synced = ::fchmod(fd, old_state.st_mode & 07777) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!synced || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

XmlConfigSource::XmlConfigSource()
    : _config_root(CONFIG_ROOT_NONE), _root(nullptr), _reserved(nullptr), _changed(false) {
    init_xml_library();
    std::string path;
    unsigned long result;
    {
        SourceLock lock;
        if (lock.held())
            ++_instance_count;
        result = Platform::get_system_property(Platform::CONFIG_PATH, &path);
    }
    if (result != RESULT_SUCCESS) {
        source_log().warn("Failed to determine system configuration path");
        return;
    }
    set_search_path(path.c_str());
}

XmlConfigSource::~XmlConfigSource() {
    SourceLock lock;
    _repositories.clear();
    if (lock.held())
        --_instance_count;
    _search_path.clear();
    _root = nullptr;
    _document.reset();
}

unsigned long XmlConfigSource::set_search_path(const char* path) {
    SourceLock lock;
    if (!lock.held())
        return RESULT_ACQUISITION_ERROR;
    _search_path.clear();
    if (path) {
        const std::string text = path;
        const std::string delimiter = Platform::get_search_path_delimiter();
        size_t start = 0;
        for (;;) {
            const size_t at = delimiter.empty() ? std::string::npos : text.find(delimiter, start);
            if (at == std::string::npos) {
                _search_path.push_back(text.substr(start));
                break;
            }
            _search_path.push_back(text.substr(start, at - start));
            start = at + delimiter.size();
        }
    }
    _search_path.push_back(std::string());
    return RESULT_SUCCESS;
}

unsigned long XmlConfigSource::find_file(const char* file_name, std::string* found_path) {
    if (!file_name || !found_path)
        return RESULT_INVALID_ARGUMENT;
    const std::string delimiter = Platform::get_path_delimiter();
    const bool rooted = std::strncmp(file_name, delimiter.c_str(), delimiter.size()) == 0;
    std::vector<std::string> tried;
    auto try_path = [&](const std::string& candidate) {
        tried.push_back(candidate);
        if (!readable_file(candidate))
            return false;
        *found_path = candidate;
        return true;
    };
    bool bare_name_tried = false;
    for (const std::string& entry : _search_path) {
        std::string candidate = entry.empty() ? std::string(".") : entry;
        if (!rooted)
            candidate += delimiter;
        candidate += file_name;
        if (try_path(candidate))
            return RESULT_SUCCESS;
        if (entry.empty() && !bare_name_tried) {
            bare_name_tried = true;
            if (try_path(file_name))
                return RESULT_SUCCESS;
        }
    }
    for (const std::string& candidate : tried)
        source_log().warn("Unable to find file '%s'", candidate.c_str());
    return RESULT_NOT_FOUND;
}

unsigned long XmlConfigSource::init_source(const char* file_name) {
    SourceLock lock;
    if (!lock.held())
        return RESULT_ACQUISITION_ERROR;
    if (!file_name)
        return RESULT_INVALID_ARGUMENT;
    std::string path;
    const unsigned long found = find_file(file_name, &path);
    if (found != RESULT_SUCCESS) {
        source_log().warn("Failed to find file '%s'", file_name);
        return found;
    }
    LoggingCategoryPostfixed(&source_log()).trace("Loading '%s'", path.c_str());
    // A file that does not parse leaves the source as it was, so its old document is never
    // saved over the file that failed.
    DocumentPtr document(parse_file(path));
    if (!document) {
        source_log().warn("Failed to parse config file %s", path.c_str());
        return RESULT_FAILURE;
    }
    xmlNode* root = xmlDocGetRootElement(document.get());
    if (!root) {
        source_log().warn("Invalid Root node in xml file %s; aborting parse", path.c_str());
        return RESULT_FAILURE;
    }
    _document = std::move(document);
    _root = root;
    _file_name = path;
    _changed = false;
    _config_root = root_kind(root);
    return RESULT_SUCCESS;
}

unsigned long XmlConfigSource::init_source(ConfigRoot root, const char* search_path) {
    if (search_path) {
        const unsigned long result = set_search_path(search_path);
        if (result != RESULT_SUCCESS)
            return result;
    }
    const char* file_name = root_file_name(root);
    if (!file_name)
        return RESULT_INVALID_ARGUMENT;
    return init_source(file_name);
}

const void* XmlConfigSource::open_repository(const char* name) {
    SourceLock lock;
    if (!lock.held() || !name || !*name)
        return nullptr;
    auto held = _repositories.find(name);
    if (held != _repositories.end())
        return held->second->root;
    const char* delimiter = Platform::get_path_delimiter();
    if (std::strlen(delimiter) != 1)
        return nullptr;
    // Dots name subfolders; a name that spells a path of its own is refused. The name stays
    // relative: each search path entry puts its own delimiter before it, and the last resort is
    // the working directory, never the root of the file system.
    if (std::strpbrk(name, "/\\"))
        return nullptr;
    std::string file_name = name;
    for (char& c : file_name)
        if (c == '.')
            c = delimiter[0];
    file_name += ".xml";
    auto repository = std::make_unique<Repository>();
    if (find_file(file_name.c_str(), &repository->file_name) != RESULT_SUCCESS)
        return nullptr;
    const std::string& path = repository->file_name;
    repository->document.reset(parse_file(path));
    if (!repository->document) {
        source_log().warn("Failed to parse config file %s", path.c_str());
        return nullptr;
    }
    repository->root = xmlDocGetRootElement(repository->document.get());
    if (!repository->root) {
        source_log().warn("Root node of %s is null, aborting parse", path.c_str());
        return nullptr;
    }
    xmlNode* root = repository->root;
    _repositories.emplace(name, std::move(repository));
    return root;
}

void XmlConfigSource::close_repository(const char* name) {
    SourceLock lock;
    if (lock.held() && name)
        _repositories.erase(name);
}

IConfigSource::ConfigRoot XmlConfigSource::get_config_root() {
    return _config_root;
}

const void* XmlConfigSource::find_first(const void* key, std::string* name) {
    SourceLock lock;
    if (!lock.held())
        return nullptr;
    xmlNode* found = nullptr;
    if (!key) {
        found = _document ? xmlDocGetRootElement(_document.get()) : nullptr;
    } else if (xmlNode* parent = element(key)) {
        found = first_element(parent->children);
    }
    if (found)
        set_out(name, found->name);
    return found;
}

const void* XmlConfigSource::find_next(const void* key, std::string* name) {
    SourceLock lock;
    xmlNode* node = element(key);
    if (!lock.held() || !node)
        return nullptr;
    xmlNode* found = first_element(node->next);
    if (found)
        set_out(name, found->name);
    return found;
}

const void* XmlConfigSource::find_first_value(const void* key, std::string* name,
                                              std::string* data) {
    SourceLock lock;
    xmlNode* node = element(key);
    if (!lock.held() || !node)
        return nullptr;
    std::string text;
    if (node_text(node, &text)) {
        if (name)
            name->clear();
        if (data)
            *data = text;
        return node;
    }
    xmlAttr* attribute = node->properties;
    if (!attribute || !node_text(reinterpret_cast<xmlNode*>(attribute), &text))
        return nullptr;
    set_out(name, attribute->name);
    if (data)
        *data = text;
    return attribute;
}

const void* XmlConfigSource::find_next_value(const void* value, std::string* name,
                                             std::string* data) {
    SourceLock lock;
    auto* node = static_cast<xmlNode*>(const_cast<void*>(value));
    if (!lock.held() || !node)
        return nullptr;
    xmlAttr* next = nullptr;
    if (node->type == XML_ATTRIBUTE_NODE)
        next = reinterpret_cast<xmlAttr*>(node)->next;
    else if (node->type == XML_ELEMENT_NODE)
        next = node->properties;
    std::string text;
    if (!next || !node_text(reinterpret_cast<xmlNode*>(next), &text))
        return nullptr;
    set_out(name, next->name);
    if (data)
        *data = text;
    return next;
}

// The three look-ups below read the document like their siblings, so they hold the same lock: a
// change made meanwhile on another thread may free the nodes they walk.
const void* XmlConfigSource::find_indexed_sub_key(const void* key, const char* name, int index) {
    SourceLock lock;
    xmlNode* parent = element(key);
    if (!lock.held() || !parent || !name || index < 0)
        return nullptr;
    int count = 0;
    for (xmlNode* child = parent->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || xmlStrcmp(child->name, BAD_CAST name) != 0)
            continue;
        if (count++ == index)
            return child;
    }
    return nullptr;
}

bool XmlConfigSource::get_key_name(const void* key, std::string* name) {
    SourceLock lock;
    xmlNode* node = element(key);
    if (!lock.held() || !node || !node->name)
        return false;
    set_out(name, node->name);
    return true;
}

bool XmlConfigSource::get_value_data(const void* value, std::string* name, std::string* data) {
    SourceLock lock;
    auto* node = static_cast<xmlNode*>(const_cast<void*>(value));
    if (!lock.held() || !node ||
        (node->type != XML_ATTRIBUTE_NODE && node->type != XML_ELEMENT_NODE))
        return false;
    std::string text;
    if (!node_text(node, &text))
        return false;
    if (node->type == XML_ATTRIBUTE_NODE)
        set_out(name, node->name);
    else if (name)
        name->clear();
    if (data)
        *data = text;
    return true;
}

const void* XmlConfigSource::create_key(const void* parent, const char* name, bool commit) {
    SourceLock lock;
    xmlNode* node = element(parent);
    if (!lock.held() || !node || !xml_text::valid_name(name) || !file_of(node->doc))
        return nullptr;
    drop_blank_text(node);
    xmlNode* child = xmlNewChild(node, nullptr, BAD_CAST name, nullptr);
    if (!child)
        return nullptr;
    if (!commit) {
        mark_changed(node->doc);
        return child;
    }
    if (!save_document(node->doc)) {
        // The file did not take the key: neither does the tree.
        xmlUnlinkNode(child);
        xmlFreeNode(child);
        return nullptr;
    }
    return child;
}

unsigned long XmlConfigSource::set_value(const void* key, const char* name, const char* data,
                                         bool commit) {
    SourceLock lock;
    if (!lock.held())
        return RESULT_ACQUISITION_ERROR;
    xmlNode* node = element(key);
    if (!node || !data || !file_of(node->doc) || (name && !xml_text::valid_name(name)) ||
        !xml_text::valid_text(data))
        return RESULT_INVALID_ARGUMENT;
    if (name) {
        if (!xmlSetProp(node, BAD_CAST name, BAD_CAST data))
            return RESULT_FAILURE;
    } else {
        // Set as plain text: "&" and "<" in the data are characters, not markup.
        xmlChar* escaped = xmlEncodeSpecialChars(node->doc, BAD_CAST data);
        if (!escaped)
            return RESULT_OUT_OF_MEMORY;
        xmlNodeSetContent(node, escaped);
        xmlFree(escaped);
    }
    if (!commit) {
        mark_changed(node->doc);
        return RESULT_SUCCESS;
    }
    return save_document(node->doc) ? RESULT_SUCCESS : RESULT_IO_ERROR;
}

unsigned long XmlConfigSource::delete_key(const void* key) {
    SourceLock lock;
    if (!lock.held())
        return RESULT_ACQUISITION_ERROR;
    xmlNode* node = element(key);
    // A document's root element stays: without it the document could never be saved again.
    if (!node || !file_of(node->doc) || xmlDocGetRootElement(node->doc) == node)
        return RESULT_INVALID_ARGUMENT;
    xmlDoc* doc = node->doc;
    xmlUnlinkNode(node);
    xmlFreeNode(node);
    return save_document(doc) ? RESULT_SUCCESS : RESULT_IO_ERROR;
}

unsigned long XmlConfigSource::delete_value(const void* value) {
    SourceLock lock;
    if (!lock.held())
        return RESULT_ACQUISITION_ERROR;
    auto* node = static_cast<xmlNode*>(const_cast<void*>(value));
    if (!node || !file_of(node->doc))
        return RESULT_INVALID_ARGUMENT;
    xmlDoc* doc = node->doc;
    if (node->type != XML_ATTRIBUTE_NODE || xmlRemoveProp(reinterpret_cast<xmlAttr*>(node)) != 0)
        return RESULT_FAILURE;
    return save_document(doc) ? RESULT_SUCCESS : RESULT_IO_ERROR;
}

unsigned long XmlConfigSource::commit() {
    SourceLock lock;
    if (!lock.held())
        return RESULT_ACQUISITION_ERROR;
    bool saved_any = false;
    if (_document) {
        if (!save())
            return RESULT_FAILURE;
        saved_any = true;
    }
    for (auto& [name, repository] : _repositories) {
        if (!repository->changed)
            continue;
        if (!save_document(repository->document.get()))
            return RESULT_FAILURE;
        saved_any = true;
    }
    return saved_any ? RESULT_SUCCESS : RESULT_FAILURE;
}

unsigned long XmlConfigSource::create_source(CreateFilePath mode, const char* file_name,
                                             const char* root_name) {
    switch (mode) {
    case CREATE_FILE_PATH_AS_GIVEN:
        break;
    case CREATE_FILE_PATH_ON_SEARCH_PATH:
    case CREATE_FILE_PATH_IN_WORKING_DIRECTORY:
        return RESULT_NOT_IMPLEMENTED;
    default:
        return RESULT_INVALID_ARGUMENT;
    }
    if (!file_name || !xml_text::valid_name(root_name))
        return RESULT_INVALID_ARGUMENT;
    init_xml_library();
    DocumentPtr document(xmlNewDoc(BAD_CAST "1.0"));
    if (!document) {
        source_log().warn("Failed to create new file %s", file_name);
        return RESULT_FAILURE;
    }
    xmlNode* root = xmlNewNode(nullptr, BAD_CAST root_name);
    if (!root) {
        source_log().warn("Failed to create new root node in '%s'", file_name);
        return RESULT_FAILURE;
    }
    xmlDocSetRootElement(document.get(), root);
    if (xmlDocGetRootElement(document.get()) != root) {
        xmlFreeNode(root);
        source_log().warn("Failed to create new root node in '%s'", file_name);
        return RESULT_FAILURE;
    }
    SourceLock lock;
    if (!lock.held())
        return RESULT_ACQUISITION_ERROR;
    _document = std::move(document);
    _root = root;
    _file_name = file_name;
    _changed = true;
    return RESULT_SUCCESS;
}

bool XmlConfigSource::save() {
    return _document && save_document(_document.get());
}

const std::string* XmlConfigSource::file_of(const xmlDoc* doc) const {
    if (!doc)
        return nullptr;
    if (doc == _document.get())
        return &_file_name;
    for (const auto& [name, repository] : _repositories)
        if (repository->document.get() == doc)
            return &repository->file_name;
    return nullptr;
}

void XmlConfigSource::mark_changed(const xmlDoc* doc) {
    if (doc == _document.get()) {
        _changed = true;
        return;
    }
    for (auto& [name, repository] : _repositories)
        if (repository->document.get() == doc)
            repository->changed = true;
}

bool XmlConfigSource::save_document(xmlDoc* doc) {
    const std::string* path = file_of(doc);
    if (!path || !write_whole_file(doc, *path))
        return false;
    if (doc == _document.get()) {
        _changed = false;
        return true;
    }
    for (auto& [name, repository] : _repositories)
        if (repository->document.get() == doc)
            repository->changed = false;
    return true;
}

} // namespace Vudaviz
