#include <crvbase/environment_setup.h>
#include <crvbase/platform.h>
#include <crvbase/vizi_snprintf.h>
#include <crvmath/numeric.h>
#include <crvresource/camera_parameters.h>
#include <crvresource/resource_config.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

namespace Vudaviz {

namespace {

LoggingCategory& log() {
    return vizi_log_category(CameraParameters::CameraParameters__vizi_log,
                             CameraParameters::CameraParameters__vizi_log_category_name);
}

void trace(const char* format, const char* a, const char* b = "") {
    LoggingCategoryPostfixed(&log()).trace(format, a, b);
}

struct DocumentFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Document = std::unique_ptr<xmlDoc, DocumentFree>;

// Reads `count` numbers from an element's text; false when fewer can be read.
bool read_numbers(xmlNode* node, double* out, int count) {
    xmlChar* content = xmlNodeGetContent(node);
    if (content == nullptr) {
        return false;
    }
    const char* p = reinterpret_cast<const char*>(content);
    int n = 0;
    for (; n < count; ++n) {
        char* end = nullptr;
        const double value = c_strtod(p, &end);
        if (end == p) {
            break;
        }
        out[n] = value;
        p = end;
    }
    xmlFree(content);
    return n == count;
}

std::string node_name(const xmlNode* node) {
    return node->name != nullptr ? reinterpret_cast<const char*>(node->name) : "";
}

// Opens and parses one calibration file; null (after the warning) when it cannot.
Document open_document(const std::string& path, const char* missing, const char* unparsed) {
    if (Platform::file_exists(path.c_str()) != RESULT_SUCCESS) {
        log().warn(missing, path.c_str());
        return nullptr;
    }
    Document doc(xmlReadFile(path.c_str(), nullptr,
                             XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET));
    if (!doc) {
        log().warn(unparsed, path.c_str());
    }
    return doc;
}

// Values read from a file pair; the object takes them only once both files were read whole.
struct Calibration {
    double fx, fy, cx, cy, kc[5], alpha_c;
    Pose3D pose;
};

bool read_intrinsic(const std::string& path, Calibration* c) {
    Document doc = open_document(path, "Intrinsic camera parameter file '%s' not found",
                                 "Intrinsic camera model (Oulu):  parsing xml '%s' failed");
    if (!doc) {
        return false;
    }
    xmlNode* root = xmlDocGetRootElement(doc.get());
    const std::string root_name = root != nullptr ? node_name(root) : "";
    if (root_name != "Intrinsic-Calibration-Oulu") {
        log().warn("Oulu camera model:  expected <Intrinsic-Calibration-Oulu>, got <%s>",
                   root_name.c_str());
        return false;
    }
    LoggingCategoryPostfixed tracer(&log());
    for (xmlNode* node = root->children; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) {
            continue;
        }
        const std::string name = node_name(node);
        double v[5];
        if (name == "focal-lengths-in-pixels") {
            if (!read_numbers(node, v, 2)) {
                return false;
            }
            c->fx = v[0];
            c->fy = v[1];
            tracer.trace("Setting focal-lengths-in-pixels (x,y) to %f,%f", v[0], v[1]);
        } else if (name == "principal-point") {
            if (!read_numbers(node, v, 2)) {
                return false;
            }
            c->cx = v[0];
            c->cy = v[1];
            tracer.trace("Setting principal (center) point to %f,%f", v[0], v[1]);
        } else if (name == "distortion") {
            if (!read_numbers(node, v, 5)) {
                return false;
            }
            std::memcpy(c->kc, v, sizeof(c->kc));
            tracer.trace("Setting distortion parameters to %f,%f,%f,%f,%f", v[0], v[1], v[2], v[3],
                         v[4]);
        } else if (name == "alpha-c") {
            if (!read_numbers(node, v, 1)) {
                return false;
            }
            c->alpha_c = v[0];
            tracer.trace("Setting alpha-c to %f", v[0]);
        } else if (name == "pixel-size") {
            if (read_numbers(node, v, 2)) {
                log().warn("Intrinsic calibration file %s is using the old data format.",
                           path.c_str());
                log().warn("To fix the format, remove the <focal-length>1.0</focal-length> field");
                log().warn("and replace <pixel-size> with <focal-lengths-in-pixels> (keeping "
                           "numbers the same)");
                log().warn("Or re-create calibration file with new version of calibrate-camera.");
                c->fx = v[0];
                c->fy = v[1];
                tracer.trace("Setting focal-lengths-in-pixels (x,y) to %f,%f", v[0], v[1]);
            }
        } else if (name != "filename" && name != "resolution" && name != "timestamp") {
            trace("unknown tag <%s> loading oulu camera model from '%s'", name.c_str(),
                  path.c_str());
        }
    }
    return true;
}

bool read_extrinsic(const std::string& path, Calibration* c) {
    Document doc = open_document(path, "Extrinsic camera parameter file '%s' not found",
                                 "Extrinsic camera model:  parsing xml '%s' failed");
    if (!doc) {
        return false;
    }
    xmlNode* root = xmlDocGetRootElement(doc.get());
    const std::string root_name = root != nullptr ? node_name(root) : "";
    if (root_name != "Extrinsic-Calibration") {
        log().warn("Extrinsic camera model:  expected <Extrinsic-Calibration>, got <%s>",
                   root_name.c_str());
        return false;
    }
    for (xmlNode* node = root->children; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) {
            continue;
        }
        const std::string name = node_name(node);
        double v[9];
        if (name == "rotation") {
            if (!read_numbers(node, v, 9)) {
                return false;
            }
            // Column by column.
            for (int i = 0; i < 9; ++i) {
                c->pose.rotation[i % 3][i / 3] = v[i];
            }
        } else if (name == "translation") {
            if (!read_numbers(node, v, 3)) {
                return false;
            }
            c->pose.translation.set(v[0], v[1], v[2]);
        } else if (name != "filename" && name != "resolution" && name != "timestamp") {
            trace("unknown tag <%s> parsing extrinsic camera model from '%s", name.c_str(),
                  path.c_str());
        }
    }
    return true;
}

} // namespace

unsigned long CameraParameters::load_intrinsic_and_extrinsic_parameters(const char* path_prefix) {
    if (path_prefix == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    char intrinsic[1024];
    char extrinsic[1024];
    vizi_snprintf(intrinsic, sizeof(intrinsic), "%s-intrinsic.xml", path_prefix);
    vizi_snprintf(extrinsic, sizeof(extrinsic), "%s-extrinsic.xml", path_prefix);
    Calibration c{_fx, _fy, _cx, _cy, {}, _alpha_c, _pose};
    std::memcpy(c.kc, _kc, sizeof(_kc));
    if (!read_intrinsic(intrinsic, &c) || !read_extrinsic(extrinsic, &c)) {
        return RESULT_FAILURE;
    }
    _fx = c.fx;
    _fy = c.fy;
    _cx = c.cx;
    _cy = c.cy;
    std::memcpy(_kc, c.kc, sizeof(_kc));
    _alpha_c = c.alpha_c;
    _pose.translation = c.pose.translation;
    _pose.rotation = c.pose.rotation;
    return RESULT_SUCCESS;
}

unsigned long CameraParameters::load_camera_calibration(const char* prefix) {
    if (prefix == nullptr) {
        return RESULT_INVALID_ARGUMENT;
    }
    const std::string p(prefix);
    std::string intrinsic, extrinsic;
    if (Platform::find_system_file(Platform::CONFIG_PATH, (p + "-intrinsic.xml").c_str(),
                                   &intrinsic) == RESULT_SUCCESS &&
        Platform::find_system_file(Platform::CONFIG_PATH, (p + "-extrinsic.xml").c_str(),
                                   &extrinsic) == RESULT_SUCCESS) {
        const std::string found = intrinsic.substr(0, intrinsic.size() - 14);
        if (load_intrinsic_and_extrinsic_parameters(found.c_str()) == RESULT_SUCCESS) {
            trace("Successfully using calibration file %s.", found.c_str());
            return RESULT_SUCCESS;
        }
    }
    const char* delimiter = Platform::get_path_delimiter();
    char path[1024];
    if (p.find('/') != std::string::npos) {
        vizi_snprintf(path, sizeof(path), "%s", prefix);
    } else {
        // The data folder of the program's own folder, found when it runs.
        vizi_snprintf(path, sizeof(path), "%s%sdata%scamera%s%s",
                      Platform::get_installation_folder(), delimiter, delimiter, delimiter, prefix);
    }
    if (load_intrinsic_and_extrinsic_parameters(path) == RESULT_SUCCESS) {
        log().info("Successfully loaded camera parameters file %s from: '%s'", prefix, path);
        return RESULT_SUCCESS;
    }
    log().warn("Couldn't load camera parameters file %s from default path: '%s' (either not "
               "present, or incorrectly formatted)",
               prefix, path);
    if (EnvironmentSetup::in_source_tree(0, nullptr)) {
        vizi_snprintf(path, sizeof(path), "%s%sdata%scamera%s%s",
                      EnvironmentSetup::source_config_directory(), delimiter, delimiter, delimiter,
                      prefix);
    } else {
        vizi_snprintf(path, sizeof(path), ".%s%s", delimiter, prefix);
    }
    log().warn("Trying alternate path: '%s'", path);
    if (load_intrinsic_and_extrinsic_parameters(path) == RESULT_SUCCESS) {
        log().info("Successfully loaded camera parameters file %s from: '%s'", prefix, path);
        return RESULT_SUCCESS;
    }
    log().warn("Also failed loading camera parameters file %s from: '%s'.", prefix, path);
    return RESULT_FAILURE;
}

void CameraParameters::load_config() {
    if (!_config) {
        log().warn("Can't load configuration! CameraConfig was NULL");
        return;
    }
    double value;
    if (_config->get_parameter("zoom", &value) == RESULT_SUCCESS) {
        _zoom = value;
    }
    for (const char* obsolete :
         {"focal_length", "cx", "cy", "fov_x", "fov_y", "xsize", "ysize", "k1", "k2"}) {
        if (_config->get_parameter(obsolete, &value) == RESULT_SUCCESS) {
            log().warn("Found obsolete parameter '%s' in resource-config.xml, Ignoring.  All "
                       "camera calibration info is now in separate files, pointed to by the "
                       "'config_filename' parameter.",
                       obsolete);
        }
    }
    std::string prefix;
    if (_config->get_parameter("calibration_filename_prefix", &prefix) == RESULT_SUCCESS &&
        !prefix.empty()) {
        if (load_camera_calibration(prefix.c_str()) == RESULT_SUCCESS) {
            trace("Successfully loaded calibration from filename-prefix '%s'", prefix.c_str());
            return;
        }
        log().warn("Failed when trying to load camera calibration from filename-prefix '%s'",
                   prefix.c_str());
    } else {
        log().info("calibration_filename_prefix parameter not specified in resource-config.xml\n"
                   "   Will use defaults for intrinsic and any available extrinisic "
                   "parameters.");
    }
    const char* names[6] = {"x", "y", "z", "roll", "pitch", "yaw"};
    double v[6];
    for (int i = 0; i < 6; ++i) {
        if (_config->get_parameter(names[i], &v[i]) != RESULT_SUCCESS) {
            log().warn("Camera position values not set.");
            return;
        }
    }
    Matrix3 rotation;
    rotation.set(EulerAngles(v[5], v[4], v[3]));
    _pose.rotation = rotation * Z_FWD_REL_X_FWD;
    _pose.translation.set(v[0], v[1], v[2]);
}

} // namespace Vudaviz
