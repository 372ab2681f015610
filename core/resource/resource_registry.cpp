#include <crvresource/resource_config.h>
#include <crvresource/resource_driver.h>

#include <rizedodiza/shared_library_table.h>

#include <memory>
#include <mutex>
#include <new>

namespace Vudaviz {

VIZI_LOG_DEFINE(ResourceRegistry, "Vudaviz.Core.Resource.ResourceRegistry")

namespace {

using FactoryTable = ObjectRegistry<ResourceFactory>;

// Both live from this library's load to its unload: driver libraries, which depend on this
// one, are loaded after it and unloaded before it.
std::unique_ptr<FactoryTable> factories;
std::mutex factories_creation;
SharedLibraryTable driver_libraries;

} // namespace

unsigned long ResourceRegistry::initialize_resource_registry() {
    // Two threads may ask first at the same time; the table must be made once.
    std::lock_guard<std::mutex> hold(factories_creation);
    if (!factories)
        factories.reset(new (std::nothrow) FactoryTable);
    return factories ? RESULT_SUCCESS : RESULT_OUT_OF_MEMORY;
}

unsigned long ResourceRegistry::register_resource(const char* name, ResourceFactory factory) {
    if (name == nullptr || factory == nullptr)
        return RESULT_INVALID_ARGUMENT;
    if (unsigned long result = initialize_resource_registry(); result != RESULT_SUCCESS)
        return result;
    return factories->register_object(name, factory);
}

unsigned long ResourceRegistry::unregister_resource(unsigned long, const char* name) {
    if (name == nullptr)
        return RESULT_INVALID_ARGUMENT;
    if (unsigned long result = initialize_resource_registry(); result != RESULT_SUCCESS)
        return result;
    return factories->unregister_object(name);
}

unsigned long ResourceRegistry::create_resource(unsigned long ticket, const ResourceConfig& config,
                                                IResourceContainer& container,
                                                IResourceDriver** driver) {
    if (driver == nullptr)
        return RESULT_INVALID_ARGUMENT;
    if (unsigned long result = initialize_resource_registry(); result != RESULT_SUCCESS)
        return result;
    LoggingCategory& log = VIZI_LOG(ResourceRegistry);

    // A missing driver name stays empty and is simply not found.
    std::string name;
    config.get_driver(&name);
    ResourceFactory factory = nullptr;
    unsigned long result = factories->find_object(name, &factory);
    LoggingCategoryPostfixed(&log).trace("Looked up driver %s: Result is: %s", name.c_str(),
                                         result_code_get_str(ResultCode(result)));
    if (result == RESULT_NOT_FOUND) {
        std::string library;
        if (config.get_library(&library) != RESULT_SUCCESS) {
            log.warn("Failed to get library name for driver %s", name.c_str());
            return RESULT_NOT_FOUND;
        }
        if (library == "__internal") {
            log.warn("Failed to find resource driver %s in default library", name.c_str());
            return RESULT_NOT_FOUND;
        }
        {
            // The library stays loaded: drivers made from it run its code.
            AcquirableLock lock(driver_libraries);
            if (!lock.is_held())
                return RESULT_ACQUISITION_ERROR;
            const ISharedLibrary* loaded = nullptr;
            if (unsigned long loading = driver_libraries.load_library(library.c_str(), &loaded);
                loading != RESULT_SUCCESS) {
                log.warn("Failed to load library '%s'", library.c_str());
                return loading;
            }
        }
        LoggingCategoryPostfixed(&log).trace("Able to load library '%s'", library.c_str());
        result = factories->find_object(name, &factory);
        if (result != RESULT_SUCCESS) {
            LoggingCategoryPostfixed(&log).trace(
                "Failed to lookup resource '%s' after the\ndriver library'%s' listed in its "
                "schema was loaded.\nIs the wrong driver library listed in the resource schema "
                "or the\nresource id was mispelled?",
                name.c_str(), library.c_str());
            AcquirableLock lock(*factories);
            if (lock.is_held() && !factories->get_map().empty()) {
                LoggingCategoryPostfixed(&log).trace("List of all registered drivers:");
                for (const auto& entry : factories->get_map())
                    LoggingCategoryPostfixed(&log).trace("  >>  %s", entry.first.c_str());
            }
            return result;
        }
    }
    if (result != RESULT_SUCCESS)
        return result;
    return factory(ticket, config, container, driver);
}

} // namespace Vudaviz
