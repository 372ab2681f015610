/* Recognition engine: the flat C interface of libveld-ruzade.
 *
 * Handles are opaque; constructors return null on failure; keypoints and keypoint lists are
 * reference counted; tunables are option records set and read by name. Functions return 0 (or
 * null) for failure and non-zero for success, except the reader/writer and model-set 3.0
 * functions, which return the I/O status codes 0 to 6 (and 7 from a memory writer whose buffer
 * cannot grow). */
#ifndef RUZADE_RUZADE_H
#define RUZADE_RUZADE_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifndef VELD_RUZADE_API
#define VELD_RUZADE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Opaque handles ------------------------------------------------------------------------ */

typedef struct _VIZI_RuzadeKeypoint _VIZI_RuzadeKeypoint;
typedef struct _VIZI_RuzadeKeypointList _VIZI_RuzadeKeypointList;
typedef struct _VIZI_RuzadeKeypointListEntry _VIZI_RuzadeKeypointListEntry;
typedef struct _VIZI_RuzadeKeypointPolygon _VIZI_RuzadeKeypointPolygon;
typedef struct _VIZI_RuzadeLock _VIZI_RuzadeLock;
typedef struct _VIZI_RuzadeKeypointTable _VIZI_RuzadeKeypointTable;
typedef struct _VIZI_RuzadeDatabase _VIZI_RuzadeDatabase;
typedef struct _VIZI_RuzadeModel _VIZI_RuzadeModel;
typedef struct _VIZI_RuzadeReader _VIZI_RuzadeReader;
typedef struct _VIZI_RuzadeWriter _VIZI_RuzadeWriter;
typedef struct _VIZI_RuzadeGeometricModel _VIZI_RuzadeGeometricModel;
typedef struct _VIZI_Ruzade3_1KeypointListInfo _VIZI_Ruzade3_1KeypointListInfo;
typedef struct _VIZI_Ruzade3_1DatabaseInfo _VIZI_Ruzade3_1DatabaseInfo;
typedef struct _VIZI_Ruzade3_1Distance _VIZI_Ruzade3_1Distance;
typedef struct _VIZI_Ruzade3_0Model _VIZI_Ruzade3_0Model;

/* Keypoint type: 0 no descriptor, 1 128 bytes, 2 36 bytes, 3 512 bytes. */
typedef uint8_t _VIZI_RuzadeKeypointType;

/* ---- Option records ------------------------------------------------------------------------ */
/* Set and get carry every value in one 64-bit slot: integer options in its low 32 bits, real
 * options as a double (single-precision fields are narrowed on set and widened on get). */

typedef struct _VIZI_RuzadeFindKeyOptions {
    int32_t upsample;       /* "upsample", "use-upsampling-method", "double" */
    double max_dip;         /* "max-dip", "feature-quality" */
    uint32_t max_keypoints; /* "max-keypoints", "max-num-features" */
    uint32_t contrast_threshold;
    int32_t subsample; /* "subsample" */
    uint32_t reserved0;
    uint32_t x_index_size;                   /* "x-index-size" */
    uint32_t y_index_size;                   /* "y-index-size" */
    uint32_t ori_index_size;                 /* "ori-index-size" */
    uint32_t magnification_scale_b16;        /* "magnification-scale-b16", 16.16 fixed point */
    float min_orientation_peak_ratio;        /* "min-orientation-peak-ratio" */
    uint32_t ori_histogram_smoothing_passes; /* "ori-histogram-smoothing-passes" */
    int32_t interpolate_orientation;         /* "interpolate-orientation" */
    uint32_t max_duplicate_keypoints;        /* "max-duplicate-keypoints" */
    float sift_ceiling;                      /* "sift-ceiling" */
    float sift_int_to_float;                 /* "sift-int-to-float" */
    /* Outer-to-centre halves of symmetric 7-tap filters, units of 1/65536. */
    uint16_t first_smoothing_horizontal[4];
    uint16_t first_smoothing_vertical[4];
    uint16_t level_smoothing_horizontal[4];
    uint16_t level_smoothing_vertical[4];
} _VIZI_RuzadeFindKeyOptions;

typedef struct _VIZI_RuzadeDatabaseNewOptions {
    int32_t is_external;      /* "is_external" */
    int32_t supports_merging; /* "supports-merging" */
    uint32_t feature_vector_length;
} _VIZI_RuzadeDatabaseNewOptions;

typedef struct _VIZI_RuzadeDatabaseAddOptions {
    uint32_t reserved0;
    int32_t allow_merging; /* "allow-merging" */
    float max_dip;         /* "max-dip", "feature-quality" */
    float merge_location_tolerance;
    uint32_t merge_max_check;
    uint32_t merge_queue_exponent;
    uint32_t num_neighbors; /* "num-neighbors" */
} _VIZI_RuzadeDatabaseAddOptions;

typedef struct _VIZI_RuzadeDatabaseMatchOptions {
    int32_t allow_multiple;      /* "allow-multiple" */
    int32_t allow_model_repeats; /* "allow-model-repeats" */
    int32_t fit_kind;            /* 1 affine, 0 similarity */
    uint32_t num_neighbors;      /* "num-neighbors" */
    uint32_t min_keys;           /* "min-keys", "min-keypoints" */
    float accept_probability;    /* "accept-probability", "accept-prob",
                                    "detection-threshold" */
    uint32_t reserved0;
    uint32_t reserved1;
    double max_dip;     /* "max-dip", "feature-quality" */
    uint32_t max_check; /* "max-check" */
    uint32_t queue_exponent;
    uint32_t max_squared_distance;
    float max_dist_ratio;               /* "max-dist-ratio" */
    float max_dist_ratio_for_extending; /* "max-dist-ratio-for-extending",
                                           "max-dist-ratio-ext" */
    float location_tolerance;
    int32_t insert_additional_keypoints;    /* "insert-additional-keypoints" */
    float min_condition_number;             /* "min-condition-number" */
    float min_residual_robust_sigma;        /* "min-residual-robust-sigma" */
    float max_residual_robust_sigma;        /* "max-residual-robust-sigma" */
    float robust_outlier_multiplier_thresh; /* "robust-outlier-multiplier-thresh" */
    int32_t use_forced_residual_level;      /* "use-forced-residual-level" */
    float forced_residual_level;            /* "forced-residual-level" */
    int32_t merge_overlapping;
    int32_t use_single_model_databases;      /* "use-single-model-databases" */
    int32_t use_nonlinear_affine_estimation; /* "use-nonlinear-affine-estimation" */
    float nonlinearity_scale;                /* "nonlinearity-scale" */
    float prior_pose[6];
    uint32_t reserved2;
} _VIZI_RuzadeDatabaseMatchOptions;

typedef struct _VIZI_RuzadeKeypointTableOptions {
    uint32_t feature_vector_length;
} _VIZI_RuzadeKeypointTableOptions;

typedef struct _VIZI_RuzadeKeypointLookupOptions {
    uint32_t max_check;
    uint32_t max_squared_distance; /* carried; the table does not consult it */
    uint32_t queue_exponent;       /* the search queue holds 2^e - 1 entries */
} _VIZI_RuzadeKeypointLookupOptions;

/* One nearest-neighbour result; also one cell of a caller's neighbour table. */
typedef struct _VIZI_RuzadeKeypointLookupResult {
    _VIZI_RuzadeKeypoint* keypoint;
    uint32_t squared_distance;
    void* datum;
} _VIZI_RuzadeKeypointLookupResult;

/* ---- Match records ------------------------------------------------------------------------- */

typedef struct _VIZI_RuzadeMatchPair {
    _VIZI_RuzadeKeypoint* query; /* one reference held by the record */
    _VIZI_RuzadeKeypoint* model; /* one reference held by the record */
    uint32_t reserved;
} _VIZI_RuzadeMatchPair;

/* A match list is a chain of model-match records, one per accepted match. */
typedef struct _VIZI_RuzadeMatchList {
    _VIZI_RuzadeMatchPair* pairs;
    uint32_t num_pairs;
    float residual;
    _VIZI_RuzadeModel* model;
    float pose[6]; /* {a, b, tx, c, d, ty}: x' = a x + b y + tx, y' = c x + d y + ty */
    float center_x;
    float center_y;
    float outline[8]; /* images of (0,0), (w,0), (w,h), (0,h) as x, y pairs */
    float probability;
    float condition;
    uint32_t votes;
    uint32_t flags;   /* bit 0: affine fit */
    uint32_t user[2]; /* user[0]: overlap group number of grouped two-pass results */
    struct _VIZI_RuzadeMatchList* next;
    void* vote_records; /* valid only inside the matching run that made the record */
} _VIZI_RuzadeMatchList;

/* ---- Fields of engine records, for callers that read them ----------------------------------- */
/* The handles above stay opaque to the engine's interface; these records give the leading fields
 * of the engine's keypoints, keypoint lists and 3.1 descriptions in the engine's own layout, so a
 * caller can copy them out of a handle (memcpy of the record's size) and read them by name. The
 * front's tests check that the layouts agree. Nobody writes through them. */

typedef struct _VIZI_RuzadeKeypointFields {
    uint32_t ref_count;
    float x; /* column, pixels; the first pixel's centre is 0.5 */
    float y; /* row, pixels */
    int32_t user1;
    int32_t user2;
    float scale;
    float orientation;
    uint8_t orientation_bin;
    _VIZI_RuzadeKeypointType type;
} _VIZI_RuzadeKeypointFields;

typedef struct _VIZI_RuzadeKeypointListEntryFields {
    _VIZI_RuzadeKeypointListEntry* prev;
    _VIZI_RuzadeKeypointListEntry* next;
    _VIZI_RuzadeKeypoint* keypoint;
} _VIZI_RuzadeKeypointListEntryFields;

typedef struct _VIZI_RuzadeKeypointListFields {
    uint32_t ref_count;
    uint32_t width; /* of the picture the keypoints were found in */
    uint32_t height;
    uint32_t count; /* number of keypoints */
    _VIZI_RuzadeKeypointType type;
    _VIZI_RuzadeKeypointListEntry* first; /* chain in list order */
    _VIZI_RuzadeKeypointListEntry* last;
} _VIZI_RuzadeKeypointListFields;

/* A 3.1 keypoint-list description: the list, its keypoints and its annotations. */
typedef struct _VIZI_Ruzade3_1KeypointListInfoFields {
    _VIZI_RuzadeKeypointList* list;
    _VIZI_RuzadeKeypoint** keypoints;
    uint32_t num_annotations;
    uint32_t* tags;
    uint32_t* lengths;
    uint32_t* reserved;
    void** data;
    uint32_t annotation_capacity;
} _VIZI_Ruzade3_1KeypointListInfoFields;

/* One merge group of a 3.1 database description: count pairs {list index, key index}. */
typedef struct _VIZI_Ruzade3_1MergeGroupFields {
    uint32_t count;
    uint32_t* pairs;
} _VIZI_Ruzade3_1MergeGroupFields;

typedef struct _VIZI_Ruzade3_1DatabaseInfoFields {
    uint32_t num_lists;
    _VIZI_Ruzade3_1KeypointListInfo** lists;
    uint32_t num_merge_groups;
    _VIZI_Ruzade3_1MergeGroupFields* merge_groups;
} _VIZI_Ruzade3_1DatabaseInfoFields;

/* The whole distance record that VIZI_ruzade_3_1_distance_pack reads and _unpack writes. */
typedef struct _VIZI_Ruzade3_1DistanceFields {
    double distance;
    char units[9]; /* at most 8 characters and a terminating zero */
} _VIZI_Ruzade3_1DistanceFields;

/* The model record that VIZI_ruzade_compatibility__load_modelset_3_0 hands to its callback. */
typedef struct _VIZI_Ruzade3_0ModelFields {
    _VIZI_RuzadeKeypointList* list; /* the loader's reference, released after the callback */
    char* name;                     /* zero-terminated */
    float value;                    /* the stored distance; 1.0 in version 3 */
    char* text;                     /* its units (version 4), or null */
    uint32_t model_id;
    uint32_t reserved;
    uint32_t width;
    uint32_t height;
} _VIZI_Ruzade3_0ModelFields;

/* The head of every reader and writer object. A caller may make its own object by starting a
 * record with these two callbacks: transfer moves the bytes (a reader stores the count it
 * delivered; a writer gets a null count) and returns an I/O status; destroy frees the record. */
typedef struct _VIZI_RuzadeIoObjectFields {
    int (*transfer)(void* io, void* buffer, uint32_t length, uint32_t* count);
    void (*destroy)(void* io);
} _VIZI_RuzadeIoObjectFields;

/* ---- Callbacks ----------------------------------------------------------------------------- */

typedef int (*VIZI_RuzadeKeypointTableTest)(void* datum, void* argument);
typedef void* (*VIZI_RuzadeKeypointTableForeachFunc)(_VIZI_RuzadeKeypoint* keypoint, void* datum,
                                                     void* argument);
typedef void (*VIZI_RuzadeUserDataDestroyer)(void* user_data);
typedef void (*VIZI_RuzadeMemoryRelease)(void* argument);
typedef int (*VIZI_Ruzade3_1AnnotateFunc)(_VIZI_Ruzade3_1KeypointListInfo* info, void* user_data,
                                          void* argument);
typedef int (*VIZI_Ruzade3_1UserDataFunc)(_VIZI_Ruzade3_1KeypointListInfo* info,
                                          void** user_data_out, void* argument);
typedef void (*VIZI_Ruzade3_0ModelFunc)(_VIZI_Ruzade3_0Model* model, void* argument);
typedef int (*VIZI_Ruzade3_0ModelFilter)(void* user_data, void* argument);

/* ---- Allocator hooks, flag and locks ------------------------------------------------------- */

extern VELD_RUZADE_API void* (*vizi_ruzade_malloc)(size_t size);
extern VELD_RUZADE_API void (*vizi_ruzade_free)(void* block);
extern VELD_RUZADE_API void* (*vizi_ruzade_realloc)(void* block, size_t size);
extern VELD_RUZADE_API void* (*vizi_ruzade_calloc)(size_t count, size_t size);
extern VELD_RUZADE_API int32_t vizi_ruzade_malloc_failure_is_fatal;
extern VELD_RUZADE_API _VIZI_RuzadeLock keypoint_ref_lock;

VELD_RUZADE_API void VIZI_ruzade_lock_init(_VIZI_RuzadeLock* lock);
VELD_RUZADE_API void VIZI_ruzade_lock(_VIZI_RuzadeLock* lock);
VELD_RUZADE_API void VIZI_ruzade_unlock(_VIZI_RuzadeLock* lock);

/* ---- Option records ------------------------------------------------------------------------ */

VELD_RUZADE_API _VIZI_RuzadeFindKeyOptions* VIZI_ruzade_find_key_options_new(void);
VELD_RUZADE_API void VIZI_ruzade_find_key_options_destroy(_VIZI_RuzadeFindKeyOptions* options);
VELD_RUZADE_API int VIZI_ruzade_find_key_set_option(_VIZI_RuzadeFindKeyOptions* options,
                                                    const char* name, uint64_t value);
VELD_RUZADE_API int VIZI_ruzade_find_key_get_option(const _VIZI_RuzadeFindKeyOptions* options,
                                                    const char* name, uint64_t* out);
VELD_RUZADE_API _VIZI_RuzadeDatabaseNewOptions* VIZI_ruzade_database_new_options_new(void);
VELD_RUZADE_API void
VIZI_ruzade_database_new_options_destroy(_VIZI_RuzadeDatabaseNewOptions* options);
VELD_RUZADE_API int VIZI_ruzade_database_new_set_option(_VIZI_RuzadeDatabaseNewOptions* options,
                                                        const char* name, uint64_t value);
VELD_RUZADE_API int
VIZI_ruzade_database_new_get_option(const _VIZI_RuzadeDatabaseNewOptions* options, const char* name,
                                    uint64_t* out);
VELD_RUZADE_API _VIZI_RuzadeDatabaseAddOptions* VIZI_ruzade_database_add_options_new(void);
VELD_RUZADE_API void
VIZI_ruzade_database_add_options_destroy(_VIZI_RuzadeDatabaseAddOptions* options);
VELD_RUZADE_API int VIZI_ruzade_database_add_set_option(_VIZI_RuzadeDatabaseAddOptions* options,
                                                        const char* name, uint64_t value);
VELD_RUZADE_API int
VIZI_ruzade_database_add_get_option(const _VIZI_RuzadeDatabaseAddOptions* options, const char* name,
                                    uint64_t* out);
VELD_RUZADE_API _VIZI_RuzadeDatabaseMatchOptions* VIZI_ruzade_database_match_options_new(void);
VELD_RUZADE_API void
VIZI_ruzade_database_match_options_destroy(_VIZI_RuzadeDatabaseMatchOptions* options);
VELD_RUZADE_API int VIZI_ruzade_database_match_set_option(_VIZI_RuzadeDatabaseMatchOptions* options,
                                                          const char* name, uint64_t value);
VELD_RUZADE_API int
VIZI_ruzade_database_match_get_option(const _VIZI_RuzadeDatabaseMatchOptions* options,
                                      const char* name, uint64_t* out);

/* ---- Keypoints ----------------------------------------------------------------------------- */

VELD_RUZADE_API _VIZI_RuzadeKeypoint* VIZI_ruzade_keypoint_alloc(_VIZI_RuzadeKeypointType type);
VELD_RUZADE_API void _VIZI_ruzade_keypoint_free(_VIZI_RuzadeKeypoint* keypoint);
VELD_RUZADE_API uint32_t VIZI_ruzade_keypoints_distance(const _VIZI_RuzadeKeypoint* a,
                                                        const _VIZI_RuzadeKeypoint* b);
VELD_RUZADE_API void VIZI_ruzade_keypoint_refresh_mag_squared(_VIZI_RuzadeKeypoint* keypoint);

/* ---- Keypoint lists and polygons ----------------------------------------------------------- */
/* Polygon points are n pairs of doubles (x, y). */

VELD_RUZADE_API _VIZI_RuzadeKeypointList*
VIZI_ruzade_keypoint_list_new(uint32_t width, uint32_t height, _VIZI_RuzadeKeypointType type);
VELD_RUZADE_API _VIZI_RuzadeKeypointList*
VIZI_ruzade_keypoint_list_new_with_uninitialized(uint32_t n, uint32_t width, uint32_t height,
                                                 _VIZI_RuzadeKeypointType type);
VELD_RUZADE_API _VIZI_RuzadeKeypointListEntry*
VIZI_ruzade_keypoint_list_append(_VIZI_RuzadeKeypointList* list, _VIZI_RuzadeKeypoint* keypoint);
VELD_RUZADE_API int VIZI_ruzade_keypoint_list_finish(_VIZI_RuzadeKeypointList* list);
VELD_RUZADE_API int VIZI_ruzade_keypoint_list_is_finished(const _VIZI_RuzadeKeypointList* list);
VELD_RUZADE_API uint32_t VIZI_ruzade_keypoint_list_get_size(const _VIZI_RuzadeKeypointList* list);
VELD_RUZADE_API void VIZI_ruzade_keypoint_list_ref(_VIZI_RuzadeKeypointList* list);
VELD_RUZADE_API void VIZI_ruzade_keypoint_list_unref(_VIZI_RuzadeKeypointList* list);
VELD_RUZADE_API _VIZI_RuzadeKeypointList*
VIZI_ruzade_keypoint_list_select_polygon(const _VIZI_RuzadeKeypointList* list, uint32_t n,
                                         const double* points);
VELD_RUZADE_API uint32_t VIZI_ruzade_keypoint_list_delete_in_polygon(_VIZI_RuzadeKeypointList* list,
                                                                     uint32_t n,
                                                                     const double* points);
VELD_RUZADE_API _VIZI_RuzadeKeypointPolygon* VIZI_ruzade_new_keypoint_polygon(uint32_t n,
                                                                              const double* points);
VELD_RUZADE_API int VIZI_ruzade_check_keypoint_polygon(const _VIZI_RuzadeKeypointPolygon* polygon,
                                                       double x, double y);
VELD_RUZADE_API void VIZI_ruzade_delete_keypoint_polygon(_VIZI_RuzadeKeypointPolygon* polygon);

/* ---- Scale space and finding --------------------------------------------------------------- */

VELD_RUZADE_API void VIZI_ruzade_key_init(void);
VELD_RUZADE_API _VIZI_RuzadeKeypointList*
VIZI_ruzade_keypoint_list_find_b8(uint32_t width, uint32_t height, const uint8_t* samples,
                                  uint32_t stride, const _VIZI_RuzadeFindKeyOptions* options);
VELD_RUZADE_API _VIZI_RuzadeKeypointList*
VIZI_ruzade_keypoint_list_find_b15(uint32_t width, uint32_t height, const uint16_t* samples,
                                   uint32_t stride, const _VIZI_RuzadeFindKeyOptions* options);
VELD_RUZADE_API _VIZI_RuzadeKeypointList*
VIZI_ruzade_keypoint_list_find_b8_rgb(uint32_t width, uint32_t height, const uint8_t* samples,
                                      uint32_t stride, const _VIZI_RuzadeFindKeyOptions* options);

/* ---- Keypoint table ------------------------------------------------------------------------ */

VELD_RUZADE_API _VIZI_RuzadeKeypointTable*
VIZI_ruzade_keypoint_table_new(const _VIZI_RuzadeKeypointTableOptions* options,
                               _VIZI_RuzadeDatabase* owner);
VELD_RUZADE_API void VIZI_ruzade_keypoint_table_destroy(_VIZI_RuzadeKeypointTable* table);
/* 1 when the keypoint was inserted, 0 when no memory could be had (the table is unchanged). */
VELD_RUZADE_API int32_t VIZI_ruzade_keypoint_table_insert(_VIZI_RuzadeKeypointTable* table,
                                                          _VIZI_RuzadeKeypoint* keypoint,
                                                          void* datum);
VELD_RUZADE_API uint32_t VIZI_ruzade_keypoint_table_remove(_VIZI_RuzadeKeypointTable* table,
                                                           _VIZI_RuzadeKeypoint* keypoint,
                                                           void* datum);
VELD_RUZADE_API uint32_t VIZI_ruzade_keypoint_table_remove_pattern(
    _VIZI_RuzadeKeypointTable* table, _VIZI_RuzadeKeypoint* keypoint,
    VIZI_RuzadeKeypointTableTest test, void* argument);
VELD_RUZADE_API uint32_t VIZI_ruzade_keypoint_table_lookup(
    _VIZI_RuzadeKeypointTable* table, const _VIZI_RuzadeKeypoint* query, uint32_t k,
    _VIZI_RuzadeKeypointLookupResult* results, const _VIZI_RuzadeKeypointLookupOptions* options);
VELD_RUZADE_API uint32_t VIZI_ruzade_keypoint_table_lookup_exact(
    _VIZI_RuzadeKeypointTable* table, const _VIZI_RuzadeKeypoint* keypoint, uint32_t max_results,
    _VIZI_RuzadeKeypointLookupResult* results);
VELD_RUZADE_API void
VIZI_ruzade_keypoint_table_foreach(_VIZI_RuzadeKeypointTable* table,
                                   VIZI_RuzadeKeypointTableForeachFunc function, void* argument);
VELD_RUZADE_API uint32_t VIZI_ruzade_keypoint_table_count(const _VIZI_RuzadeKeypointTable* table);
VELD_RUZADE_API uint32_t
VIZI_ruzade_keypoint_table_get_feature_vector_length(const _VIZI_RuzadeKeypointTable* table);
VELD_RUZADE_API void* VIZI_ruzade_keypoint_table_maybe_refresh(_VIZI_RuzadeKeypointTable* table);
VELD_RUZADE_API _VIZI_RuzadeKeypointTableOptions* VIZI_ruzade_keypoint_table_options_new(void);
VELD_RUZADE_API void
VIZI_ruzade_keypoint_table_options_destroy(_VIZI_RuzadeKeypointTableOptions* options);
VELD_RUZADE_API _VIZI_RuzadeKeypointLookupOptions* VIZI_ruzade_keypoint_lookup_options_new(void);
VELD_RUZADE_API void
VIZI_ruzade_keypoint_lookup_options_destroy(_VIZI_RuzadeKeypointLookupOptions* options);

/* ---- Model database ------------------------------------------------------------------------ */

VELD_RUZADE_API _VIZI_RuzadeDatabase*
VIZI_ruzade_database_new(const _VIZI_RuzadeDatabaseNewOptions* options);
VELD_RUZADE_API void VIZI_ruzade_database_destroy(_VIZI_RuzadeDatabase* db);
VELD_RUZADE_API _VIZI_RuzadeModel*
VIZI_ruzade_database_add(_VIZI_RuzadeDatabase* db, _VIZI_RuzadeKeypointList* list, void* user_data,
                         const _VIZI_RuzadeDatabaseAddOptions* options);
/* neighbours: one row of k results per key of the list, in list order. */
VELD_RUZADE_API _VIZI_RuzadeModel*
VIZI_ruzade_database_external_add(_VIZI_RuzadeDatabase* db, _VIZI_RuzadeKeypointList* list,
                                  uint32_t k, const _VIZI_RuzadeKeypointLookupResult* neighbours,
                                  void* user_data, void** data_out,
                                  const _VIZI_RuzadeDatabaseAddOptions* options);
VELD_RUZADE_API void VIZI_ruzade_database_remove(_VIZI_RuzadeDatabase* db,
                                                 _VIZI_RuzadeModel* model);
VELD_RUZADE_API void VIZI_ruzade_database_enable_model(_VIZI_RuzadeDatabase* db,
                                                       _VIZI_RuzadeModel* model);
VELD_RUZADE_API int VIZI_ruzade_database_disable_model(_VIZI_RuzadeDatabase* db,
                                                       _VIZI_RuzadeModel* model);
VELD_RUZADE_API int VIZI_ruzade_database_maybe_rebuild(_VIZI_RuzadeDatabase* db);
VELD_RUZADE_API void VIZI_ruzade_database_merge_keys(_VIZI_RuzadeDatabase* db, uint32_t count,
                                                     _VIZI_RuzadeKeypoint* const* keypoints);
VELD_RUZADE_API _VIZI_RuzadeKeypoint*
VIZI_ruzade_database_merge_key_next(_VIZI_RuzadeDatabase* db, const _VIZI_RuzadeKeypoint* keypoint);
VELD_RUZADE_API _VIZI_RuzadeKeypoint*
VIZI_ruzade_database_merge_key_prev(_VIZI_RuzadeDatabase* db, const _VIZI_RuzadeKeypoint* keypoint);
VELD_RUZADE_API int VIZI_ruzade_database_check_neighbor_disabled(_VIZI_RuzadeDatabase* db,
                                                                 void* datum);
VELD_RUZADE_API uint32_t
VIZI_ruzade_database_keypoint_lookup(_VIZI_RuzadeDatabase* db, const _VIZI_RuzadeKeypoint* keypoint,
                                     const _VIZI_RuzadeKeypointLookupOptions* options, uint32_t k,
                                     _VIZI_RuzadeKeypointLookupResult* results);
VELD_RUZADE_API _VIZI_RuzadeModel* VIZI_ruzade_database_get_first(_VIZI_RuzadeDatabase* db);
VELD_RUZADE_API uint32_t VIZI_ruzade_database_get_num_models(const _VIZI_RuzadeDatabase* db);
VELD_RUZADE_API uint32_t VIZI_ruzade_database_get_num_keys(const _VIZI_RuzadeDatabase* db);
VELD_RUZADE_API uint32_t
VIZI_ruzade_database_get_feature_vector_length(const _VIZI_RuzadeDatabase* db);
VELD_RUZADE_API _VIZI_RuzadeKeypointType
VIZI_ruzade_database_get_keypoint_type(const _VIZI_RuzadeDatabase* db);
VELD_RUZADE_API void
VIZI_ruzade_database_set_user_data_destroyer(_VIZI_RuzadeDatabase* db,
                                             VIZI_RuzadeUserDataDestroyer destroyer);
VELD_RUZADE_API _VIZI_RuzadeModel* VIZI_ruzade_model_get_next(_VIZI_RuzadeModel* model);
VELD_RUZADE_API _VIZI_RuzadeDatabase* VIZI_ruzade_model_get_database(_VIZI_RuzadeModel* model);
VELD_RUZADE_API _VIZI_RuzadeKeypointList* VIZI_ruzade_model_get_keypoints(_VIZI_RuzadeModel* model);
VELD_RUZADE_API void* VIZI_ruzade_model_get_user_data(_VIZI_RuzadeModel* model);
VELD_RUZADE_API uint32_t VIZI_new_merge_key_list_for_keypoint(_VIZI_RuzadeDatabase* db,
                                                              const _VIZI_RuzadeKeypoint* keypoint,
                                                              _VIZI_RuzadeKeypoint*** array_out);
VELD_RUZADE_API void VIZI_delete_merge_key_list_for_keypoint(_VIZI_RuzadeKeypoint*** array);

/* ---- Matching ------------------------------------------------------------------------------ */

VELD_RUZADE_API _VIZI_RuzadeMatchList*
VIZI_ruzade_database_match(_VIZI_RuzadeDatabase* db, _VIZI_RuzadeKeypointList* list,
                           const _VIZI_RuzadeDatabaseMatchOptions* options);
VELD_RUZADE_API _VIZI_RuzadeMatchList*
VIZI_ruzade_database_external_match(_VIZI_RuzadeDatabase* db, _VIZI_RuzadeKeypointList* list,
                                    uint32_t k, const _VIZI_RuzadeKeypointLookupResult* neighbours,
                                    const _VIZI_RuzadeDatabaseMatchOptions* options);
VELD_RUZADE_API void VIZI_ruzade_match_list_free(_VIZI_RuzadeMatchList* matches);
VELD_RUZADE_API void VIZI_ruzade_match_list_free_1(_VIZI_RuzadeMatchList* match);
VELD_RUZADE_API const _VIZI_RuzadeGeometricModel* VIZI_ruzade_matcher_affine_new(void);
VELD_RUZADE_API const _VIZI_RuzadeGeometricModel* VIZI_ruzade_matcher_similarity_new(void);
VELD_RUZADE_API const _VIZI_RuzadeGeometricModel* VIZI_ruzade_matcher_homography_new(void);
VELD_RUZADE_API _VIZI_RuzadeMatchList*
VIZI_ruzade_database_match_extended(_VIZI_RuzadeDatabase* db, _VIZI_RuzadeKeypointList* list,
                                    const _VIZI_RuzadeDatabaseMatchOptions* first_options,
                                    _VIZI_RuzadeDatabaseMatchOptions* second_options,
                                    _VIZI_RuzadeMatchList** first_out);
/* points: count pairs of floats (x, y). */
VELD_RUZADE_API uint32_t VIZI_RuzadeComputeConvexHull(uint32_t count, float* points);

/* ---- Readers and writers ------------------------------------------------------------------- */

VELD_RUZADE_API _VIZI_RuzadeReader* VIZI_ruzade_reader_from_filename(const char* path);
VELD_RUZADE_API _VIZI_RuzadeReader* VIZI_ruzade_reader_from_stdio_fp(FILE* stream);
VELD_RUZADE_API _VIZI_RuzadeReader*
VIZI_ruzade_reader_from_memory(const void* data, uint32_t size, void* release_argument,
                               VIZI_RuzadeMemoryRelease release);
VELD_RUZADE_API int VIZI_ruzade_reader_read(_VIZI_RuzadeReader* reader, void* buffer,
                                            uint32_t length, uint32_t* count);
VELD_RUZADE_API void VIZI_ruzade_reader_destroy(_VIZI_RuzadeReader* reader);
VELD_RUZADE_API _VIZI_RuzadeWriter* VIZI_ruzade_writer_from_filename(const char* path);
VELD_RUZADE_API _VIZI_RuzadeWriter* VIZI_ruzade_writer_from_stdio_fp(FILE* stream);
/* The block is grown with the C library's realloc, not the allocator hooks; once the writer is
 * destroyed it is the caller's, to be released with free(). */
VELD_RUZADE_API _VIZI_RuzadeWriter* VIZI_ruzade_writer_for_memory(void** buffer, uint32_t* size);
VELD_RUZADE_API int VIZI_ruzade_writer_write(_VIZI_RuzadeWriter* writer, const void* buffer,
                                             uint32_t length);
VELD_RUZADE_API void VIZI_ruzade_writer_destroy(_VIZI_RuzadeWriter* writer);
VELD_RUZADE_API const char* VIZI_ruzade_io_status_string(int code);

/* ---- Database format 3.1 ------------------------------------------------------------------- */

VELD_RUZADE_API int VIZI_ruzade_3_1_serialize_kp(_VIZI_RuzadeWriter* writer,
                                                 const _VIZI_RuzadeKeypoint* keypoint);
VELD_RUZADE_API _VIZI_RuzadeKeypoint*
VIZI_ruzade_3_1_deserialize_kp(_VIZI_RuzadeReader* reader, _VIZI_RuzadeKeypoint* keypoint);
VELD_RUZADE_API int VIZI_ruzade_3_1_serialize_kp_list(_VIZI_RuzadeWriter* writer,
                                                      const _VIZI_Ruzade3_1KeypointListInfo* info);
VELD_RUZADE_API _VIZI_Ruzade3_1KeypointListInfo*
VIZI_ruzade_3_1_deserialize_kp_list(_VIZI_RuzadeReader* reader, int check_magic);
VELD_RUZADE_API int VIZI_ruzade_3_1_serialize_database(_VIZI_RuzadeWriter* writer,
                                                       const _VIZI_Ruzade3_1DatabaseInfo* info);
VELD_RUZADE_API _VIZI_Ruzade3_1DatabaseInfo*
VIZI_ruzade_3_1_deserialize_database(_VIZI_RuzadeReader* reader, int check_magic);
VELD_RUZADE_API int VIZI_ruzade_3_1_database_save(_VIZI_RuzadeDatabase* db, const char* path,
                                                  VIZI_Ruzade3_1AnnotateFunc annotate,
                                                  void* argument);
VELD_RUZADE_API _VIZI_RuzadeDatabase*
VIZI_ruzade_3_1_database_load(const char* path, VIZI_Ruzade3_1UserDataFunc user_data,
                              void* argument);
VELD_RUZADE_API _VIZI_RuzadeDatabase*
VIZI_ruzade_3_1_database_load_list_fast(uint32_t count, const char* const* paths,
                                        VIZI_Ruzade3_1UserDataFunc user_data, void* argument);
VELD_RUZADE_API _VIZI_Ruzade3_1KeypointListInfo*
VIZI_ruzade_3_1_keypoint_list_info_from_keypoint_list(_VIZI_RuzadeKeypointList* list);
VELD_RUZADE_API void VIZI_ruzade_3_1_keypoint_list_info_free(_VIZI_Ruzade3_1KeypointListInfo* info);
VELD_RUZADE_API int VIZI_ruzade_3_1_kp_list_info_annotate(_VIZI_Ruzade3_1KeypointListInfo* info,
                                                          uint32_t tag, uint32_t length,
                                                          const void* data);
VELD_RUZADE_API _VIZI_Ruzade3_1DatabaseInfo*
VIZI_ruzade_3_1_database_info_from_db(_VIZI_RuzadeDatabase* db, VIZI_Ruzade3_1AnnotateFunc annotate,
                                      void* argument);
VELD_RUZADE_API void VIZI_ruzade_3_1_database_info_free(_VIZI_Ruzade3_1DatabaseInfo* info);
VELD_RUZADE_API void VIZI_ruzade_3_1_distance_pack(const _VIZI_Ruzade3_1Distance* distance,
                                                   uint8_t out[16]);
VELD_RUZADE_API int VIZI_ruzade_3_1_distance_unpack(const void* data, uint32_t length,
                                                    _VIZI_Ruzade3_1Distance* distance);
VELD_RUZADE_API int VIZI_ruzade_database_simple_save(_VIZI_RuzadeDatabase* db, const char* path);
VELD_RUZADE_API _VIZI_RuzadeDatabase* VIZI_ruzade_database_simple_load(const char* path);

/* ---- Model sets of format 3.0 -------------------------------------------------------------- */

VELD_RUZADE_API int
VIZI_ruzade_compatibility__load_modelset_3_0(_VIZI_RuzadeReader* reader, int check_magic,
                                             VIZI_Ruzade3_0ModelFunc model_callback,
                                             void* argument);
VELD_RUZADE_API int VIZI_ruzade_compatibility__save_modelset_3_0(_VIZI_RuzadeWriter* writer,
                                                                 _VIZI_RuzadeDatabase* db,
                                                                 uint32_t version,
                                                                 VIZI_Ruzade3_0ModelFilter filter,
                                                                 void* argument);
VELD_RUZADE_API int VIZI_ruzade_compatibility__load_keypoint(_VIZI_RuzadeReader* reader,
                                                             _VIZI_RuzadeKeypoint* keypoint);
VELD_RUZADE_API int VIZI_ruzade_compatibility__save_keypoint(_VIZI_RuzadeWriter* writer,
                                                             const _VIZI_RuzadeKeypoint* keypoint);

#ifdef __cplusplus
}
#endif

#endif /* RUZADE_RUZADE_H */
