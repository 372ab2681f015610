#include "xml_text.h"

#include <libxml/tree.h>
#include <libxml/xmlstring.h>

namespace Vudaviz::xml_text {

bool valid_name(const char* name) {
    return name && *name && xmlValidateName(BAD_CAST name, 0) == 0;
}

bool valid_text(const char* text) {
    if (!text || !xmlCheckUTF8(BAD_CAST text))
        return false;
    for (const unsigned char* p = BAD_CAST text; *p; ++p)
        if (*p < 0x20 && *p != '\t' && *p != '\n' && *p != '\r')
            return false;
    return true;
}

} // namespace Vudaviz::xml_text
