#pragma once

#include "../../base/tests/run_output.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// Runs a short numpy program as the reference our numbers are checked against. The program sees
// the input numbers as the flat array `x` and assigns its answer to `out`; whatever `out` holds
// is returned flattened.
inline std::optional<std::vector<double>> numpy_eval(const std::string& body,
                                                     const std::vector<double>& x) {
    const std::string base = std::string(QK_TEST_BINARY_DIR) + "/numpy_" + std::to_string(getpid());
    const std::string input = base + ".in";
    const std::string script = base + ".py";
    {
        std::ofstream in(input);
        in.precision(17);
        for (double v : x) {
            in << v << '\n';
        }
        std::ofstream py(script);
        py << "import sys\nimport numpy as np\n"
           << "x = np.array([float(t) for t in open(sys.argv[1]).read().split()])\n"
           << body << "\n"
           << "print(' '.join(repr(float(v)) for v in np.ravel(out)))\n";
    }
    const std::string command = "/usr/bin/python3 '" + script + "' '" + input + "'";
    int status = -1;
    const std::string text = test_support::RunOutput(command, &status);
    std::remove(input.c_str());
    std::remove(script.c_str());
    if (status != 0) {
        return std::nullopt;
    }
    std::vector<double> values;
    std::istringstream parse(text);
    std::string token;
    while (parse >> token) {
        values.push_back(std::strtod(token.c_str(), nullptr));
    }
    return values;
}
