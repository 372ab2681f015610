#pragma once

// Checks that keep every saved configuration file well-formed.
namespace Vudaviz::xml_text {

// An XML name: what an element or attribute may be called.
bool valid_name(const char* name);
// UTF-8 text made only of characters that XML 1.0 allows.
bool valid_text(const char* text);

} // namespace Vudaviz::xml_text
