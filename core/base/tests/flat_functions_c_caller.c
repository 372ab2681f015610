/* Calls the plain functions the way a C program does. */
#include <crvbase/flat_functions.h>

#include <string.h>

int flat_functions_c_caller_failures(void) {
    int failures = 0;
    const double values[3] = {1.0, 2.0, 3.0};
    vizi_doublearray_t* array = vizi_doublearray__create(values, 3);
    char buffer[8];
    char path[] = "C:\\dir\\file.txt";
    double out = 0.0;
    if (!array)
        return 100;
    failures += vizi_doublearray__get(array, 2) != 3.0;
    failures += vizi_doublearray__push_back(array, 4.0) != 0;
    /* A double array is an array. */
    failures += vizi_array__get_size((vizi_array_t*)array) != 4;
    vizi_doublearray__delete(array);
    failures += vizi_units__get_default(0, buffer, sizeof buffer) != 0 || strcmp(buffer, "cm") != 0;
    failures += vizi_units__convert(0, "m", 1.0, "cm", &out) != 0 || out != 100.0;
    failures += strcmp(vizi_result__get_name(27), "RESULT_UNSUPPORTED_FORMAT") != 0;
    failures += strcmp(vizi_win32_basename(path), "file.txt") != 0;
    failures += vizi_log__warn_no_debug(0, "%s", "no category") != false;
    return failures;
}
