#pragma once

// A project folder with page pictures for the recognition tests: the project XML, its Image and
// DB folders, pictures copied from the shared page pictures or made at a given size, and the
// models a database file holds.

#include "project/page_recognizer.h"
#include "project/path_helpers.h"
#include "project/project_xml.h"

#include "temp_dir.h"
#include "test_data.h"

#include <crvobjrec/ruzade_database.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace training_test {

// A shared page picture ("blox").
inline std::string page_picture(const std::string& page) {
    return test_support::test_data_file("pages/models/" + page + ".jpg");
}

class ProjectFolder {
public:
    explicit ProjectFolder(const std::string& name = "Lesson") : m_name(name) {
        m_folder = FromNativePath(m_dir.path() + "/" + name);
        std::filesystem::create_directories(m_dir.path() + "/" + name + "/Image");
        std::filesystem::create_directories(m_dir.path() + "/" + name + "/DB");
        m_xml.CreateProject(name, name + ".ndb", m_folder);
    }

    CProjectXml& Xml() { return m_xml; }
    const std::string& Name() const { return m_name; }
    std::string DBFolder() const { return m_folder + "\\DB"; }
    std::string DatabasePath() const { return DBFolder() + "\\" + m_name + ".ndb"; }
    std::string ImagePath(const std::string& file) const { return m_folder + "\\Image\\" + file; }

    // Puts a picture into the Image folder and returns its file name. "blox" copies that page
    // picture as "blox.jpg"; "640x480" is the blox picture scaled to that size; a name ending in
    // ".jpg" names a picture that is not there.
    std::string Picture(const std::string& spec) {
        if (spec.size() > 4 && spec.compare(spec.size() - 4, 4, ".jpg") == 0)
            return spec;
        const auto x = spec.find('x');
        if (x != std::string::npos && std::isdigit(static_cast<unsigned char>(spec[0]))) {
            const cv::Size size(std::stoi(spec.substr(0, x)), std::stoi(spec.substr(x + 1)));
            cv::Mat picture = cv::imread(page_picture("blox"));
            cv::resize(picture, picture, size, 0, 0, cv::INTER_LINEAR);
            cv::imwrite(ToNativePath(ImagePath(spec + ".jpg")), picture);
            return spec + ".jpg";
        }
        std::filesystem::copy_file(page_picture(spec), ToNativePath(ImagePath(spec + ".jpg")),
                                   std::filesystem::copy_options::overwrite_existing);
        return spec + ".jpg";
    }
    // A page of the project showing that picture.
    std::string AddPage(const std::string& spec) {
        const std::string file = Picture(spec);
        m_xml.AddFileInfo(ImagePath(file));
        return file;
    }

private:
    test_support::TempDir m_dir{"qk318-training"};
    std::string m_name;
    std::string m_folder;
    CProjectXml m_xml;
};

// The models of a database file, read into a fresh database.
inline std::vector<Vudaviz::RuzAdeDatabase::ModelInfo> models_in(const std::string& path) {
    std::vector<Vudaviz::RuzAdeDatabase::ModelInfo> models;
    auto* database = new Vudaviz::RuzAdeDatabase();
    if (database->load_from(ToNativePath(path).c_str()) == Vudaviz::RESULT_SUCCESS)
        database->get_all_models(&models);
    database->remove_ref();
    return models;
}

inline std::vector<std::string> labels_in(const std::string& path) {
    std::vector<std::string> labels;
    for (const auto& model : models_in(path))
        labels.push_back(model.label);
    std::sort(labels.begin(), labels.end());
    return labels;
}

// The camera's view of a picture file: a 640 x 480 frame, bottom-up and blue first.
inline CPageRecognizer::FrameSource camera_view(const std::string& picture) {
    cv::Mat view = cv::imread(ToNativePath(picture));
    cv::resize(view, view, cv::Size(640, 480), 0, 0, cv::INTER_LINEAR);
    cv::flip(view, view, 0);
    return [view](int* width, int* height, BYTE** bits) {
        *bits = new BYTE[view.total() * 3];
        std::memcpy(*bits, view.data, view.total() * 3);
        *width = view.cols;
        *height = view.rows;
        return 1;
    };
}

} // namespace training_test
