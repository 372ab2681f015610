// Recognition of a keypoint list against a database, and the answers about its matches.
#include <crvobjrec/posit_coplanar.h>
#include <crvobjrec/ruzade_database.h>
#include <crvobjrec/ruzade_internals.h>
#include <crvobjrec/ruzade_keypoint_list.h>
#include <crvobjrec/ruzade_query.h>

#include "engine_records.h"
#include "flag_table.h"
#include "ruzade_database_impl.h"
#include "ruzade_keypoint_list_impl.h"
#include "ruzade_log.h"
#include "ruzade_query_impl.h"

#include <crvresource/camera_parameters.h>
#include <crvvision/vision_utils.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>

namespace Vudaviz {

namespace {

constexpr double kPixelNoise = 0.0018018018018018018;
constexpr double kModelScalePerDistance = 0.0018018018018018018; // 1 / 555
constexpr float kInvalidDistance = 1e20f;

// Truncates toward zero into the range of a 32-bit integer (0 for NaN).
int32_t whole_pixels(float value) {
    if (!(value == value))
        return 0;
    const double t = std::trunc(static_cast<double>(value));
    if (t <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (t >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(t);
}

// The second pass of extended matching: mode 1 lets a model be found several times, mode 2
// verifies each candidate on a database of its model alone.
_VIZI_RuzadeDatabaseMatchOptions second_pass_options(int32_t mode) {
    _VIZI_RuzadeDatabaseMatchOptions o{};
    o.allow_multiple = mode == 1 ? 1 : 0;
    o.allow_model_repeats = 0;
    o.fit_kind = 1;
    o.num_neighbors = 3;
    o.min_keys = 4;
    o.accept_probability = 0.95f;
    o.reserved0 = 1;
    o.reserved1 = 0;
    o.max_dip = 0.95;
    o.max_check = 120;
    o.queue_exponent = 9;
    o.max_squared_distance = 8323200;
    o.max_dist_ratio = 0.9f;
    o.max_dist_ratio_for_extending = 0.95f;
    o.location_tolerance = 0.15f;
    o.insert_additional_keypoints = 1;
    o.min_condition_number = 0.2f;
    o.min_residual_robust_sigma = 40.0f;
    o.max_residual_robust_sigma = 40.0f;
    o.robust_outlier_multiplier_thresh = 3.0f;
    o.use_forced_residual_level = 1;
    o.forced_residual_level = 5.0f;
    o.merge_overlapping = 0;
    o.use_single_model_databases = mode == 2 ? 1 : 0;
    o.use_nonlinear_affine_estimation = 0;
    o.nonlinearity_scale = 1.0f;
    const float identity[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    std::memcpy(o.prior_pose, identity, sizeof identity);
    o.reserved2 = 0;
    return o;
}

const _VIZI_RuzadeMatchList* match_at(const _VIZI_RuzadeMatchList* list, unsigned index) {
    for (unsigned i = 0; list != nullptr && i < index; ++i)
        list = list->next;
    return list;
}

} // namespace

// ---- Recognition ------------------------------------------------------------------------------

unsigned long RuzAdeQuery::recognize(RuzAdeDatabase* database, RuzAdeKeypointList* list,
                                     uint32_t group) {
    LoggingCategoryPostfixed(&ruzade_log())
        .trace(">> recognize(): group 0x%8.8lx", static_cast<unsigned long>(group));
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    if (_impl->_database.get() != nullptr || _impl->_list.get() != nullptr || database == nullptr ||
        list == nullptr)
        return RESULT_PRECONDITION_ERROR;
    const char* state = list->get_state_name();
    if (state == nullptr ||
        std::strcmp(state, keypoint_list_state_machine().name_of(KEYPOINT_LIST_INIT)) == 0)
        return RESULT_PRECONDITION_ERROR;
    if (list->get_num_features() < front_match_options_defaults().min_keys)
        return RESULT_PRECONDITION_ERROR;

    _impl->_database = HeldRef<RuzAdeDatabase>(database);
    _impl->_database_impl = RuzAdeDatabaseImpl::of(database);
    _impl->_list = HeldRef<RuzAdeKeypointList>(list);
    if (_impl->_use_posit_coplanar && _impl->_camera_parameters.get() == nullptr &&
        list->get_camera_parameters() != nullptr)
        _impl->_camera_parameters.adopt(new (std::nothrow)
                                            CameraParameters(*list->get_camera_parameters()));

    RuzAdeDatabaseImpl* database_impl = _impl->_database_impl;
    _VIZI_RuzadeDatabase* engine_database = nullptr;
    if (database_impl != nullptr) {
        if (group == 0) {
            engine_database = database_impl->_main_database;
        } else {
            const uint32_t mask = group & database_impl->_group_mask;
            if (mask == 0) {
                _impl->set_state("recognize", QUERY_READY);
                return RESULT_SUCCESS;
            }
            engine_database = database_impl->group_database(mask);
        }
    }
    _impl->_engine_database = engine_database;
    if (engine_database == nullptr) {
        LoggingCategoryPostfixed(&ruzade_log()).trace("Empty database: no matches.");
        _impl->set_state("recognize", QUERY_READY);
        return RESULT_SUCCESS;
    }

    _VIZI_RuzadeKeypointList* engine_list = RuzAdeInternals::keypoint_list_peek_c(list);
    if (_impl->_use_extended_matching >= 1) {
        _VIZI_RuzadeDatabaseMatchOptions second =
            second_pass_options(_impl->_use_extended_matching);
        _impl->_match_list = VIZI_ruzade_database_match_extended(
            engine_database, engine_list, &_impl->_match_options, &second, nullptr);
    } else {
        _impl->_match_list =
            VIZI_ruzade_database_match(engine_database, engine_list, &_impl->_match_options);
    }

    // The matched models as they are now, so that the answers do not depend on the database
    // staying as it was.
    unsigned long result = RESULT_SUCCESS;
    try {
        for (const _VIZI_RuzadeMatchList* m = _impl->_match_list; m != nullptr; m = m->next) {
            MatchedModel model;
            if (const ModelEntry* entry = entry_of_engine_model(m->model)) {
                model.number = entry->number;
                model.label = entry->label;
                model.group = entry->group_mask;
                model.list = HeldRef<RuzAdeKeypointList>(entry->list);
            }
            _impl->_matched_models.push_back(std::move(model));
        }
    } catch (const std::bad_alloc&) {
        VIZI_ruzade_match_list_free(_impl->_match_list);
        _impl->_match_list = nullptr;
        _impl->_matched_models.clear();
        result = RESULT_OUT_OF_MEMORY;
    }
    _impl->set_state("recognize", QUERY_READY);
    return result;
}

unsigned long RuzAdeQuery::query(RuzAdeDatabase* database, RuzAdeKeypointList* list,
                                 uint32_t group) {
    return recognize(database, list, group);
}

// ---- Answers ----------------------------------------------------------------------------------

namespace {

// The coplanar pose of a match into the record's two pose slots; failures only log.
void compute_match_pose(RuzAdeQueryImpl& query, const _VIZI_RuzadeMatchList& match,
                        const RuzAdeKeypointList& model_list, RuzAdeQuery::MatchInfo* info) {
    const uint32_t n = match.num_pairs;
    if (n <= 3) {
        ruzade_log().warn("The computation of pose requires more than 3 matching features.");
        return;
    }
    const RuzAdeKeypointList* query_list = query._list.get();
    const double query_width = query_list->get_image_width();
    const double query_height = query_list->get_image_height();
    if (query._camera_parameters.get() == nullptr) {
        CameraParameters* camera = new (std::nothrow) CameraParameters();
        if (camera == nullptr)
            return;
        camera->set_camera_center(query_width / 2, query_height / 2);
        camera->set_focal_length_xy_pixels(query_width, query_width);
        query._camera_parameters.adopt(camera);
        LoggingCategoryPostfixed(&ruzade_log())
            .trace("Couldn't find CameraParameters from Image, so generating new "
                   "CameraParameters, with center %f, %f; focal lengths (in pixels): %d, %d",
                   query_width / 2, query_height / 2, static_cast<int>(query_width),
                   static_cast<int>(query_width));
    }
    try {
        const double scale = model_list.get_distance() * kModelScalePerDistance;
        const double half_width = model_list.get_image_width() / 2.0;
        const double half_height = model_list.get_image_height() / 2.0;
        Matrix<double> model_points(n, 2, 0.0);
        Matrix<double> pixels(2, n, 0.0);
        for (uint32_t i = 0; i < n; ++i) {
            const _VIZI_RuzadeKeypointFields q = engine_keypoint_fields(match.pairs[i].query);
            const _VIZI_RuzadeKeypointFields m = engine_keypoint_fields(match.pairs[i].model);
            model_points.data[i][0] = (m.x - half_width) * scale;
            model_points.data[i][1] = (m.y - half_height) * scale;
            pixels.data[0][i] = q.x;
            pixels.data[1][i] = q.y;
        }
        Matrix<double> normalised;
        if (VisionUtils::normalize_image_measurements(pixels, *query._camera_parameters.get(),
                                                      &normalised) != RESULT_SUCCESS) {
            ruzade_log().warn(
                "Failed to compute homogeneous coordinates of matching feature locations");
            return;
        }
        uint32_t reference = 0;
        for (uint32_t i = 1; i < n; ++i)
            if (model_points.data[i][0] + model_points.data[i][1] <
                model_points.data[reference][0] + model_points.data[reference][1])
                reference = i;
        Matrix<double> object_points(n - 1, 3, 0.0);
        Matrix<double> image_points(n - 1, 2, 0.0);
        for (uint32_t i = 0, row = 0; i < n; ++i) {
            if (i == reference)
                continue;
            object_points.data[row][0] = model_points.data[i][0] - model_points.data[reference][0];
            object_points.data[row][1] = model_points.data[i][1] - model_points.data[reference][1];
            image_points.data[row][0] = normalised.data[0][i];
            image_points.data[row][1] = normalised.data[1][i];
            ++row;
        }
        const Vector2 origin(normalised.data[0][reference], normalised.data[1][reference]);
        PositCoplanar posit(object_points, image_points, origin, 1.0, kPixelNoise, false);
        posit.set_camera_ref_frame(false);
        info->best_pose = new Pose();
        info->second_pose = new Pose();
        if (posit.compute_pose(info->best_pose, info->second_pose) != RESULT_SUCCESS)
            LoggingCategoryPostfixed(&ruzade_log()).trace("Failed to compute pose");
    } catch (const std::bad_alloc&) {
        // Without memory the match simply has no pose (or only the first one).
    }
}

void fill_match_info(RuzAdeQueryImpl& query, const _VIZI_RuzadeMatchList& match,
                     const MatchedModel& model, RuzAdeQuery::MatchInfo* info) {
    *info = RuzAdeQuery::MatchInfo();
    info->num = model.number;
    info->label = model.label;
    info->group = model.group;
    const RuzAdeKeypointList* model_list = model.list.get();
    if (model_list != nullptr) {
        const char* units = model_list->get_distance_units();
        info->distance_units = units != nullptr ? units : "";
    }
    info->num_features = match.num_pairs;
    info->probability = match.probability;
    info->residual = match.residual;
    info->engine_word = static_cast<int32_t>(match.user[0]);
    for (int i = 0; i < 6; ++i)
        info->pose_and_outline[i] = match.pose[i];
    for (int i = 0; i < 8; ++i)
        info->pose_and_outline[6 + i] = match.outline[i];
    info->pose_and_outline[14] = match.outline[0];
    info->pose_and_outline[15] = match.outline[1];
    info->center[0] = whole_pixels(match.center_x);
    info->center[1] = whole_pixels(match.center_y);

    const double a = match.pose[0], b = match.pose[1], c = match.pose[3], d = match.pose[4];
    const double det = a * d - c * b;
    const double model_width = model_list != nullptr ? model_list->get_image_width() : 0;
    const double model_height = model_list != nullptr ? model_list->get_image_height() : 0;
    if (det > 0 && model_width != 0 && model_height != 0) {
        const RuzAdeKeypointList* query_list = query._list.get();
        const double query_area = static_cast<double>(query_list->get_image_width()) *
                                  static_cast<double>(query_list->get_image_height());
        info->distance = static_cast<float>(model_list->get_distance() *
                                            std::sqrt(query_area / (model_width * model_height)) /
                                            std::sqrt(det));
    } else {
        ruzade_log().warn("The distance computation failed, the distance value is invalid.");
        info->distance = kInvalidDistance;
    }
    if (query._use_posit_coplanar && model_list != nullptr)
        compute_match_pose(query, match, *model_list, info);
}

} // namespace

unsigned RuzAdeQuery::get_num_matches() const {
    if (_impl == nullptr || !wait_until_ready())
        return 0;
    unsigned count = 0;
    for (const _VIZI_RuzadeMatchList* m = _impl->_match_list; m != nullptr; m = m->next)
        ++count;
    return count;
}

unsigned long RuzAdeQuery::get_match_info(unsigned index, MatchInfo* info) const {
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    if (!wait_until_ready())
        return RESULT_FAILURE;
    if (info == nullptr)
        return RESULT_PRECONDITION_ERROR;
    const _VIZI_RuzadeMatchList* match = match_at(_impl->_match_list, index);
    if (match == nullptr || index >= _impl->_matched_models.size()) {
        ruzade_log().warn("Match index '%u' is out of range", index);
        return RESULT_NOT_FOUND;
    }
    try {
        fill_match_info(*_impl, *match, _impl->_matched_models[index], info);
    } catch (const std::bad_alloc&) {
        return RESULT_OUT_OF_MEMORY;
    }
    return RESULT_SUCCESS;
}

unsigned long RuzAdeQuery::get_all_matches(std::vector<MatchInfo>* out) const {
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    if (!wait_until_ready())
        return RESULT_FAILURE;
    if (out == nullptr)
        return RESULT_PRECONDITION_ERROR;
    try {
        unsigned index = 0;
        for (const _VIZI_RuzadeMatchList* m = _impl->_match_list;
             m != nullptr && index < _impl->_matched_models.size(); m = m->next, ++index) {
            out->emplace_back();
            fill_match_info(*_impl, *m, _impl->_matched_models[index], &out->back());
        }
    } catch (const std::bad_alloc&) {
        return RESULT_OUT_OF_MEMORY;
    }
    return RESULT_SUCCESS;
}

unsigned long RuzAdeQuery::get_match_feature_points(unsigned index,
                                                    std::vector<FeaturePoint>* query_points,
                                                    std::vector<FeaturePoint>* model_points) const {
    if (query_points == nullptr)
        return RESULT_PRECONDITION_ERROR;
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    if (!wait_until_ready())
        return RESULT_FAILURE;
    const _VIZI_RuzadeMatchList* match = match_at(_impl->_match_list, index);
    if (match == nullptr)
        return RESULT_NOT_FOUND;
    try {
        for (uint32_t i = 0; i < match->num_pairs; ++i) {
            const _VIZI_RuzadeKeypointFields q = engine_keypoint_fields(match->pairs[i].query);
            query_points->push_back({q.x, q.y});
            if (model_points != nullptr) {
                const _VIZI_RuzadeKeypointFields m = engine_keypoint_fields(match->pairs[i].model);
                model_points->push_back({m.x, m.y});
            }
        }
    } catch (const std::bad_alloc&) {
        return RESULT_OUT_OF_MEMORY;
    }
    return RESULT_SUCCESS;
}

unsigned long RuzAdeQuery::get_match_feature_user0s(unsigned index, std::vector<int>* query_words,
                                                    std::vector<int>* model_words) const {
    if (!wait_until_ready())
        return RESULT_FAILURE;
    const _VIZI_RuzadeMatchList* match = match_at(_impl->_match_list, index);
    if (match == nullptr)
        return RESULT_NOT_FOUND;
    if (query_words != nullptr)
        query_words->clear();
    if (model_words != nullptr)
        model_words->clear();
    try {
        for (uint32_t i = 0; i < match->num_pairs; ++i) {
            if (query_words != nullptr)
                query_words->push_back(engine_keypoint_fields(match->pairs[i].query).user1);
            if (model_words != nullptr)
                model_words->push_back(engine_keypoint_fields(match->pairs[i].model).user1);
        }
    } catch (const std::bad_alloc&) {
        return RESULT_OUT_OF_MEMORY;
    }
    return RESULT_SUCCESS;
}

unsigned long RuzAdeQuery::get_match_navigational_data(int index, double hfov, double vfov,
                                                       double* horizontal, double* vertical) const {
    if (_impl == nullptr)
        return RESULT_OUT_OF_MEMORY;
    const RuzAdeKeypointList* list = _impl->_list.get();
    if (list == nullptr || horizontal == nullptr || vertical == nullptr || !(hfov > 0) ||
        !(vfov > 0))
        return RESULT_PRECONDITION_ERROR;
    const double w = list->get_image_width(), h = list->get_image_height();
    if (w == 0 || h == 0)
        return RESULT_PRECONDITION_ERROR;
    MatchInfo info;
    if (const unsigned long result = get_match_info(static_cast<unsigned>(index), &info);
        result != RESULT_SUCCESS)
        return result;
    *vertical = std::atan2(h / 2 - info.center[1], (h / 2) / std::tan(vfov / 2));
    *horizontal = std::atan2(w / 2 - info.center[0], (w / 2) / std::tan(hfov / 2));
    return RESULT_SUCCESS;
}

std::ostream& operator<<(std::ostream& os, const RuzAdeQuery::MatchInfo& info) {
    char distance[64], center[40], probability[64], residual[64], group[16];
    std::snprintf(distance, sizeof distance, "%.15f", static_cast<double>(info.distance));
    std::snprintf(center, sizeof center, "(%d, %d)", info.center[0], info.center[1]);
    std::snprintf(probability, sizeof probability, "%.10f", info.probability);
    std::snprintf(residual, sizeof residual, "%.10f", static_cast<double>(info.residual));
    std::snprintf(group, sizeof group, "0x%8.8lx", static_cast<unsigned long>(info.group));
    os << " num: " << info.num << "\n"
       << " label: " << info.label << "\n"
       << " distance: " << distance << " " << info.distance_units << "\n"
       << " num_features: " << info.num_features << "\n"
       << " center: " << center << "\n"
       << " probability: " << probability << "\n"
       << " residual: " << residual << "\n"
       << " group: " << group << "\n";
    return os;
}

} // namespace Vudaviz
