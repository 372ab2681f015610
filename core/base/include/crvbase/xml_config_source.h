#pragma once

#include <crvbase/config_source.h>
#include <crvbase/logging.h>

#include <list>
#include <map>
#include <memory>
#include <string>

struct _xmlDoc;
struct _xmlNode;

namespace Vudaviz {

// A configuration source over XML files: a key is an element, a named value an attribute of
// it, and the element's own text its unnamed value. Besides its main document it opens
// repositories by dotted name ("Resources.Camera" is Resources/Camera.xml on the search path).
// All sources of the process share one lock. Every change is saved to the file of the
// document it was made in, through a temporary file renamed over the old one.
class CRVBASE_API XmlConfigSource : public IConfigSource {
public:
    enum CreateFilePath : int {
        CREATE_FILE_PATH_AS_GIVEN = 0,
        CREATE_FILE_PATH_ON_SEARCH_PATH = 1,
        CREATE_FILE_PATH_IN_WORKING_DIRECTORY = 2,
    };

    XmlConfigSource();
    XmlConfigSource(const XmlConfigSource&) = delete;
    XmlConfigSource& operator=(const XmlConfigSource&) = delete;
    virtual ~XmlConfigSource();

    // Only CREATE_FILE_PATH_AS_GIVEN is supported; nothing is written until the first save.
    virtual unsigned long create_source(CreateFilePath mode, const char* file_name,
                                        const char* root_name);

    // Directories separated by the platform's search-path delimiter; an empty entry (the
    // working directory) always ends the list.
    unsigned long set_search_path(const char* path);

    // create_key: with commit, a key whose document cannot be saved is taken out again and null
    // returned. commit: saves the main document and every repository changed since it was last
    // saved.
    VIZI_CONFIG_SOURCE_OVERRIDES

    const std::string& get_file_name() const { return _file_name; }
    const std::list<std::string>& get_search_path() const { return _search_path; }

    static int _instance_count;

    struct Repository;
    struct DocumentFree {
        void operator()(_xmlDoc* doc) const;
    };
    using DocumentPtr = std::unique_ptr<_xmlDoc, DocumentFree>;

    VIZI_LOG_DECLARE(XmlConfigSource)

protected:
    // Writes the main document to its file.
    bool save();
    unsigned long find_file(const char* file_name, std::string* found_path);

private:
    // The file a document of this source is saved to, or null when the source does not hold
    // that document.
    const std::string* file_of(const _xmlDoc* doc) const;
    bool save_document(_xmlDoc* doc);
    void mark_changed(const _xmlDoc* doc);

    ConfigRoot _config_root;
    DocumentPtr _document;
    _xmlNode* _root;
    _xmlNode* _reserved;
    std::string _file_name;
    bool _changed;
    std::map<std::string, std::unique_ptr<Repository>> _repositories;
    std::list<std::string> _search_path;
};

} // namespace Vudaviz
