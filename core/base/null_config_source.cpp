#include <crvbase/config_source.h>

namespace Vudaviz {

unsigned long NullConfigSource::init_source(const char*) {
    return RESULT_FAILURE;
}
unsigned long NullConfigSource::init_source(ConfigRoot, const char*) {
    return RESULT_FAILURE;
}
const void* NullConfigSource::open_repository(const char*) {
    return nullptr;
}
void NullConfigSource::close_repository(const char*) {}
IConfigSource::ConfigRoot NullConfigSource::get_config_root() {
    return CONFIG_ROOT_NONE;
}
const void* NullConfigSource::find_first(const void*, std::string*) {
    return nullptr;
}
const void* NullConfigSource::find_next(const void*, std::string*) {
    return nullptr;
}
const void* NullConfigSource::find_first_value(const void*, std::string*, std::string*) {
    return nullptr;
}
const void* NullConfigSource::find_next_value(const void*, std::string*, std::string*) {
    return nullptr;
}
const void* NullConfigSource::find_indexed_sub_key(const void*, const char*, int) {
    return nullptr;
}
bool NullConfigSource::get_key_name(const void*, std::string*) {
    return false;
}
bool NullConfigSource::get_value_data(const void*, std::string*, std::string*) {
    return false;
}
const void* NullConfigSource::create_key(const void*, const char*, bool) {
    return nullptr;
}
unsigned long NullConfigSource::set_value(const void*, const char*, const char*, bool) {
    return RESULT_FAILURE;
}
unsigned long NullConfigSource::delete_key(const void*) {
    return RESULT_FAILURE;
}
unsigned long NullConfigSource::delete_value(const void*) {
    return RESULT_FAILURE;
}
unsigned long NullConfigSource::commit() {
    return RESULT_FAILURE;
}

} // namespace Vudaviz
