#pragma once

// Everything the recognition front offers.
#include <crvobjrec/feature_point.h>
#include <crvobjrec/iruzade.h>
#include <crvobjrec/posit_coplanar.h>
#include <crvobjrec/ruzade_database.h>
#include <crvobjrec/ruzade_internals.h>
#include <crvobjrec/ruzade_keypoint_list.h>
#include <crvobjrec/ruzade_query.h>
#include <crvobjrec/ruzade_stream_io.h>
