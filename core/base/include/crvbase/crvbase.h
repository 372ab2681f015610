#pragma once

// Everything the base library offers.
#include <crvbase/acquirable.h>
#include <crvbase/array.h>
#include <crvbase/config_source.h>
#include <crvbase/configuration.h>
#include <crvbase/environment_setup.h>
#include <crvbase/fdostream.h>
#include <crvbase/flat_functions.h>
#include <crvbase/logging.h>
#include <crvbase/object.h>
#include <crvbase/platform.h>
#include <crvbase/result_code.h>
#include <crvbase/string_utils.h>
#include <crvbase/test_utils.h>
#include <crvbase/units.h>
#include <crvbase/user_config.h>
#include <crvbase/vizi_snprintf.h>
#include <crvbase/xml_config_source.h>
