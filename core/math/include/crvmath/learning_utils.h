#pragma once

#include "crvmath/matrix.h"

namespace Vudaviz {
namespace LearningUtils {

// Loads the feature vectors of every binary feature file that the text control file lists
// (names separated by white space) as the rows of features, in file order. A feature file is a
// 32-bit count, then per vector its 32-bit dimension and that many doubles, little-endian.
// RESULT_PRECONDITION_ERROR for a null output or vectors of differing dimension,
// RESULT_IO_ERROR for a file that cannot be opened or holds fewer bytes than it claims.
CRVMATH_API unsigned long read_speech_features(const char* control_path, Matrix<double>* features);

} // namespace LearningUtils
} // namespace Vudaviz
