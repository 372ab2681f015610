#include "project/rx_trainer.h"

#include "project/path_helpers.h"
#include "project/picture_file.h"

#include <crvobjrec/ruzade_keypoint_list.h>
#include <crvresource/image.h>
#include <platform/ui/message_box.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

using Vudaviz::RESULT_SUCCESS;

namespace {

int fail(int code, const std::string& text) {
    ui::MessageBox(text, MB_OK);
    return code;
}

} // namespace

unsigned long LoadDatabaseFile(Vudaviz::RuzAdeDatabase& database, const std::string& path) {
    const std::string native = ToNativePath(path);
    // A project none of whose pages was taught yet has no file: nothing to load, and nothing to
    // warn of. A file that cannot be looked at goes to the loader, which says why.
    std::error_code error;
    if (!std::filesystem::exists(native, error) && !error)
        return Vudaviz::RESULT_NOT_FOUND;
    return database.load_from(native.c_str());
}

unsigned long SaveDatabaseFile(Vudaviz::RuzAdeDatabase& database, const std::string& path) {
    return database.save_to(ToNativePath(path).c_str());
}

unsigned CRXTrainer::ReductionFactor(unsigned width, unsigned height) {
    if (width > 320 && height > 240)
        return std::max(width, height) / 320;
    return 1;
}

int CRXTrainer::LoadDatabase(const std::string& path) {
    m_databasePath = path;
    m_database.reset();
    m_database = MakeCounted<Vudaviz::RuzAdeDatabase>();
    if (!m_database)
        return 0;
    // Loading adds to what a database holds, so it goes only into this fresh object. A file
    // that does not load (a project's first save) leaves the database empty.
    if (LoadDatabaseFile(*m_database, path) != RESULT_SUCCESS) {
        m_database = MakeCounted<Vudaviz::RuzAdeDatabase>();
        if (!m_database)
            return 0;
    }
    return 1;
}

int CRXTrainer::Train(const std::string& picturePath, const std::string& label) {
    std::vector<Vudaviz::RuzAdeDatabase::ModelInfo> models;
    if (!m_database || m_database->get_all_models(&models) != RESULT_SUCCESS)
        return fail(1, "Ret -10 : Error of ModelInfoList creation.");
    for (const auto& model : models) {
        if (model.label == label)
            return 0;
    }

    Vudaviz::Image picture;
    if (ReadImageFile(picturePath, picture) != RESULT_SUCCESS) {
        char text[64 + 4096];
        std::snprintf(text, sizeof text, "Ret 1 : Failed - Load image.\n %s",
                      DisplayPath(picturePath).c_str());
        return fail(1, text);
    }
    CountedRef<Vudaviz::RuzAdeKeypointList> list = MakeCounted<Vudaviz::RuzAdeKeypointList>();
    if (!list)
        return fail(3, "Ret 3 : Error of Feature Constructor.");
    const unsigned factor = ReductionFactor(picture.get_width(), picture.get_height());
    if (picture.down_sample(factor, factor, true) != RESULT_SUCCESS)
        return fail(3, "Ret 3-1 : Error of Image down sample.");
    if (list->extract(&picture, false) != RESULT_SUCCESS)
        return fail(4, "Ret 4 : Error of Feature Extract.");
    if (m_database->add_model(label, list.get(), 0) != RESULT_SUCCESS)
        return fail(5, "Ret 5 : Error of adding image of the database.");
    // Written after every page, so that an update cut short keeps what it trained.
    if (SaveDatabaseFile(*m_database, m_databasePath) != RESULT_SUCCESS)
        return fail(6, "Ret 6 : Fail to save the database to DB_FILE.");
    return 0;
}

template <class Doomed>
int CRXTrainer::RemoveModels(const std::string& path, Doomed doomed,
                             CountedRef<Vudaviz::RuzAdeDatabase>& kept) {
    kept.reset();
    CountedRef<Vudaviz::RuzAdeDatabase> database = MakeCounted<Vudaviz::RuzAdeDatabase>();
    if (!database)
        return 0;
    if (LoadDatabaseFile(*database, path) != RESULT_SUCCESS)
        return 1; // no file yet: nothing to remove
    std::vector<Vudaviz::RuzAdeDatabase::ModelInfo> models;
    if (database->get_all_models(&models) != RESULT_SUCCESS)
        return 0;
    for (const auto& model : models) {
        if (doomed(model.label) && database->remove_model(model.label) != RESULT_SUCCESS)
            return 0;
    }
    // A file that could not be written still holds the models: that is no clearance.
    if (SaveDatabaseFile(*database, path) != RESULT_SUCCESS)
        return 0;
    kept = std::move(database);
    return 1;
}

int CRXTrainer::RemoveModelsOf(const std::set<std::string>& labels, const std::string& path) {
    CountedRef<Vudaviz::RuzAdeDatabase> done;
    return RemoveModels(
        path, [&](const std::string& label) { return labels.count(label) != 0; }, done);
}

int CRXTrainer::RemoveModelsNotIn(const std::set<std::string>& labels, const std::string& path) {
    CountedRef<Vudaviz::RuzAdeDatabase> kept;
    const int result = RemoveModels(
        path, [&](const std::string& label) { return labels.count(label) == 0; }, kept);
    if (kept)
        m_database = std::move(kept);
    return result;
}
