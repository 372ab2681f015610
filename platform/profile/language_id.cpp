#include <platform/profile.h>

#include <cstdlib>
#include <string>

namespace {

struct Language {
    const char* name; // language, or language_TERRITORY where the territory changes the id
    LANGID id;
};

// Territory forms come first so that they win over the bare language.
constexpr Language kLanguages[] = {
    {"en_GB", 2057}, {"en_AU", 3081}, {"en_CA", 4105}, {"en_NZ", 5129}, {"en_IE", 6153},
    {"fr_BE", 2060}, {"fr_CA", 3084}, {"fr_CH", 4108}, {"de_AT", 3079}, {"de_CH", 2055},
    {"es_MX", 2058}, {"pt_BR", 1046}, {"zh_TW", 1028}, {"zh_HK", 3076}, {"zh_SG", 4100},
    {"zh_CN", 2052}, {"ar", 1025},    {"bg", 1026},    {"ca", 1027},    {"zh", 2052},
    {"cs", 1029},    {"da", 1030},    {"de", 1031},    {"el", 1032},    {"en", 1033},
    {"es", 3082},    {"fi", 1035},    {"fr", 1036},    {"he", 1037},    {"hu", 1038},
    {"is", 1039},    {"it", 1040},    {"ja", 1041},    {"ko", 1042},    {"nl", 1043},
    {"nb", 1044},    {"no", 1044},    {"pl", 1045},    {"pt", 2070},    {"ro", 1048},
    {"ru", 1049},    {"hr", 1050},    {"sk", 1051},    {"sq", 1052},    {"sv", 1053},
    {"th", 1054},    {"tr", 1055},    {"ur", 1056},    {"id", 1057},    {"uk", 1058},
    {"be", 1059},    {"sl", 1060},    {"et", 1061},    {"lv", 1062},    {"lt", 1063},
    {"fa", 1065},    {"vi", 1066},    {"hi", 1081},    {"ms", 1086},
};

constexpr LANGID kEnglishUnitedStates = 1033;

} // namespace

LANGID GetSystemDefaultLangID() {
    std::string locale;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(variable); value && *value) {
            locale = value;
            break;
        }
    }
    // "ko_KR.UTF-8@mod" -> "ko_KR"
    locale = locale.substr(0, locale.find_first_of(".@"));
    const std::string language = locale.substr(0, locale.find('_'));
    for (const Language& l : kLanguages)
        if (locale == l.name)
            return l.id;
    for (const Language& l : kLanguages)
        if (language == l.name)
            return l.id;
    return kEnglishUnitedStates;
}
