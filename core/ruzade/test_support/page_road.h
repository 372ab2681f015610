// The main program's recognition road over the shared page pictures: each page picture is read,
// reduced to about 320 pixels, trained into a database that is saved to a file and loaded into
// a fresh database; each camera frame is then recognised with the program's acceptance rule.
#pragma once

#include "../../base/tests/test_data.h"
#include "held.h"

#include <crvobjrec/ruzade_database.h>
#include <crvobjrec/ruzade_keypoint_list.h>
#include <crvobjrec/ruzade_query.h>
#include <crvresource/image.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace page_road {

// A file of the page pictures ("models/blox.jpg"); a missing one fails the test that asks for
// it, or ends the benchmark, with one line naming it.
inline std::string page_file(const std::string& name) {
    return test_support::test_data_file("pages/" + name);
}

// One camera frame and the page it shows ("-" for none).
struct View {
    std::string file;
    std::string page;
};

inline std::vector<View> read_views() {
    std::vector<View> views;
    std::ifstream truth(page_file("truth.tsv"));
    std::string line;
    while (std::getline(truth, line)) {
        std::istringstream fields(line);
        View view;
        if (fields >> view.file >> view.page)
            views.push_back(view);
    }
    return views;
}

// The page names: those the frames show.
inline std::vector<std::string> page_names(const std::vector<View>& views) {
    std::vector<std::string> names;
    for (const View& view : views)
        if (view.page != "-" && std::find(names.begin(), names.end(), view.page) == names.end())
            names.push_back(view.page);
    return names;
}

// A picture file as the program reads it; null when it cannot be read.
inline Vudaviz::Image* read_picture(const std::string& path) {
    auto* image = new Vudaviz::Image();
    if (image->read_file(path.c_str()) != Vudaviz::RESULT_SUCCESS) {
        image->remove_ref();
        return nullptr;
    }
    return image;
}

// Trains every page into a database and saves it; 0 on success, else the first failure.
inline unsigned long train(const std::vector<std::string>& pages, const std::string& ndb_path) {
    Held<Vudaviz::RuzAdeDatabase> database;
    for (const std::string& page : pages) {
        const std::string file = page + ".jpg";
        Held<Vudaviz::Image> picture(read_picture(page_file("models/" + file)));
        if (picture.object == nullptr)
            return Vudaviz::RESULT_IO_ERROR;
        const unsigned w = picture->get_width(), h = picture->get_height();
        if (w > 320 && h > 240) {
            const unsigned factor = std::max(w, h) / 320;
            if (factor > 1 && picture->down_sample(factor, factor, true) != Vudaviz::RESULT_SUCCESS)
                return Vudaviz::RESULT_FAILURE;
        }
        Held<Vudaviz::RuzAdeKeypointList> list;
        if (const unsigned long r = list->extract(picture.object); r != Vudaviz::RESULT_SUCCESS)
            return r;
        if (const unsigned long r = database->add_model(file, list.object, 0);
            r != Vudaviz::RESULT_SUCCESS)
            return r;
    }
    return database->save_to(ndb_path.c_str());
}

// What the program made of one frame.
struct Outcome {
    std::string label; // of the accepted match, empty for none
    unsigned keypoints = 0;
    // The first match before the acceptance rule (empty label and 0 without one).
    std::string best_label;
    unsigned best_features = 0;
    double milliseconds = 0;
    // Of which finding the keypoints.
    double finding_milliseconds = 0;
};

// Recognises one frame: a new keypoint list and a new query each time, group 0, and the
// program's acceptance rule (at least 10 keypoints; the first match's features at least 2 % of
// the frame's keypoints).
inline Outcome recognise(Vudaviz::RuzAdeDatabase* database, const std::string& frame_path) {
    Outcome outcome;
    Held<Vudaviz::Image> frame(read_picture(frame_path));
    if (frame.object == nullptr)
        return outcome;
    const auto start = std::chrono::steady_clock::now();
    Held<Vudaviz::RuzAdeKeypointList> list;
    const unsigned long extracted = list->extract(frame.object);
    outcome.finding_milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (extracted == Vudaviz::RESULT_SUCCESS) {
        outcome.keypoints = list->get_num_features();
        Held<Vudaviz::RuzAdeQuery> query;
        if (outcome.keypoints >= 10 &&
            query->recognize(database, list.object, 0) == Vudaviz::RESULT_SUCCESS &&
            query->get_num_matches() != 0) {
            // The program takes the first match and wants its features to be at least 2 % of
            // the frame's keypoints (the percentage truncated).
            Vudaviz::RuzAdeQuery::MatchInfo best;
            if (query->get_match_info(0, &best) == Vudaviz::RESULT_SUCCESS) {
                outcome.best_label = best.label;
                outcome.best_features = best.num_features;
                if (best.num_features * 100 / outcome.keypoints >= 2)
                    outcome.label = best.label.substr(0, best.label.size() - 4); // without ".jpg"
            }
        }
    }
    outcome.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

// Views recognised, false matches and the per-frame times of one pass over the frames.
struct Score {
    int views = 0;
    int recognised = 0;
    int false_matches = 0;
    std::vector<double> milliseconds;
    std::vector<double> finding_milliseconds;

    void add(const View& view, const std::string& found, double ms, double finding_ms = 0) {
        milliseconds.push_back(ms);
        finding_milliseconds.push_back(finding_ms);
        if (view.page != "-")
            ++views;
        if (found.empty())
            return;
        if (found == view.page)
            ++recognised;
        else
            ++false_matches;
    }
    static double median(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    }
    double median_ms() const { return median(milliseconds); }
    double median_finding_ms() const { return median(finding_milliseconds); }
};

// The whole road: train, save, load into a fresh database, recognise every frame.
// `each` is told every frame's outcome.
template <class Each = void (*)(const View&, const Outcome&)>
Score run(
    const std::string& ndb_path, unsigned long* result,
    Each each = [](const View&, const Outcome&) {}) {
    Score score;
    const std::vector<View> views = read_views();
    *result = train(page_names(views), ndb_path);
    if (*result != Vudaviz::RESULT_SUCCESS)
        return score;
    Held<Vudaviz::RuzAdeDatabase> database;
    *result = database->load_from(ndb_path.c_str());
    if (*result != Vudaviz::RESULT_SUCCESS)
        return score;
    for (const View& view : views) {
        const Outcome outcome = recognise(database.object, page_file("queries/" + view.file));
        each(view, outcome);
        score.add(view, outcome.label, outcome.milliseconds, outcome.finding_milliseconds);
    }
    return score;
}

} // namespace page_road
