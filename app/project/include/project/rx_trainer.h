// Training of page pictures into a project's recognition database: one model per picture,
// labelled with the picture's file name, the database file written after every added model.
// A plain object: the progress dialog drives it one page per timer tick.
#pragma once

#include "project/counted_ref.h"

#include <crvobjrec/ruzade_database.h>

#include <set>
#include <string>

// A recognition database file at a stored or native path, loaded into (added to) or saved from
// the database; the library's result (not found, with no warning, where there is no file yet).
unsigned long LoadDatabaseFile(Vudaviz::RuzAdeDatabase& database, const std::string& path);
unsigned long SaveDatabaseFile(Vudaviz::RuzAdeDatabase& database, const std::string& path);

class CRXTrainer {
public:
    CRXTrainer() = default;
    CRXTrainer(const CRXTrainer&) = delete;
    CRXTrainer& operator=(const CRXTrainer&) = delete;

    // Keeps the path and holds a fresh database with the file's models (none when the file does
    // not load). 0 only when no database object can be made.
    int LoadDatabase(const std::string& path);
    // Trains one picture under the label. 0 when the model was added and saved, or when the
    // label has a model already; otherwise the failure's code (1, 3, 4, 5 or 6) after its
    // message.
    int Train(const std::string& picturePath, const std::string& label);
    // The database file's models whose labels are in (not in) the set are removed and the file
    // written again. 1 also when the file does not load (nothing to remove); 0 on failure.
    int RemoveModelsOf(const std::set<std::string>& labels, const std::string& path);
    // As above; the database stays held afterwards.
    int RemoveModelsNotIn(const std::set<std::string>& labels, const std::string& path);
    void ReleaseDatabase() { m_database.reset(); }

    Vudaviz::RuzAdeDatabase* GetDatabase() const { return m_database.get(); }

    // The whole factor that brings a picture of that size to about 320 pixels: 1 unless both
    // sides exceed 320 × 240.
    static unsigned ReductionFactor(unsigned width, unsigned height);

private:
    // Removes the models of the file for which `doomed` says so; the database object is
    // returned (null when the file did not load) through `kept`.
    template <class Doomed>
    int RemoveModels(const std::string& path, Doomed doomed,
                     CountedRef<Vudaviz::RuzAdeDatabase>& kept);

    CountedRef<Vudaviz::RuzAdeDatabase> m_database;
    std::string m_databasePath;
};
