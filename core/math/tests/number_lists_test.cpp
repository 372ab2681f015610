#include <crvbase/array.h>
#include <crvbase/result_code.h>
#include <crvmath/learning_utils.h>
#include <crvmath/parse_utils.h>

#include "stats_test_support.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace Vudaviz;
using stats_test::TempDir;

namespace {

struct ParseCase {
    const char* text;
    unsigned long result;
    std::vector<double> values; // appended, also on failure
};

TEST(ParseDoubleArray, AcceptsCommasBlanksOrBothAndStopsAtTheFirstFault) {
    const ParseCase cases[] = {
        {"1.5, 2, -3", RESULT_SUCCESS, {1.5, 2, -3}},
        {"1.5 2 -3", RESULT_SUCCESS, {1.5, 2, -3}},
        {"1.5,2,-3", RESULT_SUCCESS, {1.5, 2, -3}},
        {"+4,\t5", RESULT_SUCCESS, {4, 5}},
        {"1, 2,", RESULT_SUCCESS, {1, 2}},
        {"1, 2,   ", RESULT_SUCCESS, {1, 2}},
        {"", RESULT_SUCCESS, {}},
        {" 1", RESULT_INVALID_ARGUMENT, {}},
        {".5", RESULT_INVALID_ARGUMENT, {}},
        {"a", RESULT_INVALID_ARGUMENT, {}},
        {"1,,2", RESULT_INVALID_ARGUMENT, {1}},
        {"1 x", RESULT_INVALID_ARGUMENT, {1}},
        // A sign with nothing behind it is refused instead of being read for ever.
        {"-", RESULT_INVALID_ARGUMENT, {}},
        {"-x", RESULT_INVALID_ARGUMENT, {}},
        {"1, +", RESULT_INVALID_ARGUMENT, {1}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        DoubleArray values;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ParseUtils::parse_double_array(c.text, &values), c.result);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        ASSERT_EQ(values.size(), c.values.size());
        for (unsigned i = 0; i < values.size(); ++i) {
            EXPECT_EQ(values[i], c.values[i]);
        }
    }
    DoubleArray values;
    EXPECT_EQ(ParseUtils::parse_double_array(nullptr, &values), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(ParseUtils::parse_double_array("1", nullptr), RESULT_INVALID_ARGUMENT);
}

TEST(ParseVectorDouble, TakesExactlyTheNumbersOrLeavesTheVectorAndWarns) {
    auto log = stats_test::warnings_of("Vudaviz.Core.Math.ParseUtils");
    Vector<double> v(5, 9.0);
    ASSERT_EQ(ParseUtils::parse_vector_double("1, 2", &v), RESULT_SUCCESS);
    ASSERT_EQ(v.size, 2u);
    EXPECT_EQ(v.data[1], 2.0);
    EXPECT_EQ(ParseUtils::parse_vector_double("3 q", &v), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(v.size, 2u);
    EXPECT_EQ(v.data[0], 1.0);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Failed to parse string '3 q'"});
}

TEST(NumberListText, WritesSixDecimalsJoinedByCommaAndBlankInTheCLocale) {
    Vector<double> v(2, 0.0);
    v.data[0] = 1;
    v.data[1] = 2.5;
    Matrix<double> m(2, 2, 0.0);
    m.data[0][0] = 1;
    m.data[0][1] = 2;
    m.data[1][0] = 3;
    m.data[1][1] = 4;
    DoubleArray empty;
    std::string text = "stale";
    ASSERT_EQ(ParseUtils::double_array_to_string(empty, &text), RESULT_SUCCESS);
    EXPECT_EQ(text, "");

    // A program running under a decimal-comma locale still writes and reads points.
    const std::string dir = std::string(QK_TEST_BINARY_DIR) + "/locales";
    const std::string command = "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir +
                                "/de_DE.UTF-8' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "localedef could not build de_DE";
    setenv("LOCPATH", dir.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    std::string vector_text, matrix_text;
    ParseUtils::vector_double_to_string(v, &vector_text);
    ParseUtils::matrix_double_to_string(m, &matrix_text);
    Vector<double> back;
    const unsigned long parsed = ParseUtils::parse_vector_double("0.25, 1e3", &back);
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    EXPECT_EQ(vector_text, "1.000000, 2.500000");
    EXPECT_EQ(matrix_text, "1.000000, 2.000000, 3.000000, 4.000000");
    ASSERT_EQ(parsed, RESULT_SUCCESS);
    EXPECT_EQ(back.data[0], 0.25);
    EXPECT_EQ(back.data[1], 1000.0);
    EXPECT_EQ(ParseUtils::vector_double_to_string(v, nullptr), RESULT_INVALID_ARGUMENT);
}

TEST(TrimSpaces, DropsTheEndsAndKeepsTheFirstOfEachInnerRun) {
    std::string s = "  a  b\t";
    EXPECT_EQ(ParseUtils::trim_spaces(s), "a b");
    std::string tabs = "x\t\t y";
    EXPECT_EQ(ParseUtils::trim_spaces(tabs), "x\ty");
    std::string blank = " \t ";
    EXPECT_EQ(ParseUtils::trim_spaces(blank), "");
}

// Feature files are made by Python's struct module, the reader's independent counterpart.
class TrainingData : public ::testing::Test {
protected:
    std::string make(const std::string& name, const std::string& python_body) {
        bool ok = false;
        stats_test::run_python("import struct, sys\nf = open(sys.argv[1], 'wb')\n" + python_body +
                                   "\nf.close()\n",
                               {dir.file(name)}, &ok);
        EXPECT_TRUE(ok);
        return dir.file(name);
    }
    std::string control(const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& n : names) {
            text += n + "\n";
        }
        stats_test::write_bytes(dir.file("control.txt"), text);
        return dir.file("control.txt");
    }
    // count vectors of dimension dim, value 100 * file + 10 * row + column.
    std::string vectors(const std::string& name, int file, int count, int dim) {
        return make(name, "f.write(struct.pack('<I', " + std::to_string(count) +
                              "))\nfor r in range(" + std::to_string(count) +
                              "):\n    f.write(struct.pack('<I', " + std::to_string(dim) +
                              "))\n    f.write(struct.pack('<" + std::to_string(dim) + "d', *[" +
                              std::to_string(100 * file) + " + 10 * r + c for c in range(" +
                              std::to_string(dim) + ")]))");
    }
    TempDir dir{"training-data"};
};

TEST_F(TrainingData, RowsOfEveryListedFileInOrder) {
    const std::string a = vectors("a.bin", 1, 3, 4);
    const std::string b = vectors("b.bin", 2, 2, 4);
    Matrix<double> features;
    ASSERT_EQ(LearningUtils::read_speech_features(control({a, b}).c_str(), &features),
              RESULT_SUCCESS);
    ASSERT_EQ(features.rows, 5u);
    ASSERT_EQ(features.cols, 4u);
    EXPECT_EQ(features.data[2][3], 123.0);
    EXPECT_EQ(features.data[3][0], 200.0);
    EXPECT_EQ(features.data[4][1], 211.0);

    Matrix<double> none;
    EXPECT_EQ(LearningUtils::read_speech_features(control({}).c_str(), &none), RESULT_SUCCESS);
    EXPECT_EQ(none.rows, 0u);
    EXPECT_EQ(LearningUtils::read_speech_features(control({a}).c_str(), nullptr),
              RESULT_PRECONDITION_ERROR);
}

TEST_F(TrainingData, BadFilesGiveTheirCodesWithoutOverrunOrHugeAllocations) {
    const std::string good = vectors("good.bin", 1, 2, 4);
    const std::string mixed = make("mixed.bin", "f.write(struct.pack('<I', 3))\n"
                                                "f.write(struct.pack('<I4d', 4, 1, 2, 3, 4))\n"
                                                "f.write(struct.pack('<I5d', 5, 1, 2, 3, 4, 5))\n"
                                                "f.write(struct.pack('<I4d', 4, 1, 2, 3, 4))");
    // Counts that claim far more than the file holds.
    const std::string lying = make("lying.bin", "f.write(struct.pack('<II', 0xFFFFFFF0, 4))");
    const std::string short_vector =
        make("short.bin", "f.write(struct.pack('<II3d', 1, 4, 1, 2, 3))");
    struct Case {
        std::vector<std::string> files;
        unsigned long result;
        std::string message;
    } cases[] = {
        {{good, dir.file("missing.bin")},
         RESULT_IO_ERROR,
         "Cannot open the training data file: " + dir.file("missing.bin") + "."},
        {{good, mixed},
         RESULT_PRECONDITION_ERROR,
         "Data dimensionality mistmatch: read 5, should have been 4."},
        {{lying},
         RESULT_IO_ERROR,
         "The training data file " + lying + " is shorter than its counts say."},
        {{short_vector},
         RESULT_IO_ERROR,
         "The training data file " + short_vector + " is shorter than its counts say."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto log = stats_test::warnings_of("Vudaviz.Core.Math.LearningUtils");
        Matrix<double> features;
        EXPECT_EQ(LearningUtils::read_speech_features(control(c.files).c_str(), &features),
                  c.result);
        EXPECT_EQ(log.messages(), std::vector<std::string>{c.message});
    }
    auto log = stats_test::warnings_of("Vudaviz.Core.Math.LearningUtils");
    Matrix<double> features;
    const std::string absent = dir.file("absent-control.txt");
    EXPECT_EQ(LearningUtils::read_speech_features(absent.c_str(), &features), RESULT_IO_ERROR);
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"Cannot open training data control file: " + absent});
}

} // namespace
