// Translation of page texts from a language file: the English text is the key, its translation
// the value, and a text without a translation stays English.
#pragma once

#include <string>

template <class Char> class BasicPageTextTranslator {
public:
    using String = std::basic_string<Char>;

    void set_file(const String& path) { file_ = path; }
    const String& file() const { return file_; }

    // Each line of the text is looked up on its own (at most 255 characters of translation a
    // line); the lines are joined again with one line feed between them.
    String translate_text(const String& text, const String& section) const;

private:
    String file_;
};

using PageTextTranslator = BasicPageTextTranslator<char>;     // the older module's narrow texts
using PageTextTranslatorW = BasicPageTextTranslator<wchar_t>; // the newer module's wide texts

// The older module: "<Windows>\TWAIN_32\<model>\km518.lrc", one file with a section per page
// and language named "<page word>_<language id>".
std::string TarvexLanguageFile(const std::string& model);
std::string TarvexSection(const std::string& page_word);

// The newer module: "<Windows>\TWAIN_32\<model>\<model>_<language id, 4 digits>.lrc", one file a
// language with a section per page word.
std::wstring TarvpageLanguageFile(const std::wstring& model);
