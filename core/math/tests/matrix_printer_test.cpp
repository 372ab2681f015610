#include <crvmath/matrix_printer.h>

#include "numpy_oracle.h"
#include "stats_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// What one call writes to a stream, captured in memory.
template <class... Args> std::string printed(const char* format, Args... args) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    matrix_fprintf(stream, format, args...);
    std::fclose(stream);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// What a call writes to standard output (messages and dumps go there).
template <class Call> std::string standard_output(Call call) {
    testing::internal::CaptureStdout();
    call();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(MatrixPrinter, BlocksSitSideBySideWithTheSpareLineBelow) {
    const double m[4] = {1, 2, 3, 4};
    EXPECT_EQ(printed("A = %{rows=2:cols=2}\n", m), "A = |1 2|\n    |3 4|\n");
    const double three[3] = {1, 2, 3};
    EXPECT_EQ(printed("%{rows=3:cols=1} x %{rows=1:cols=3}\n", three, three),
              "|1|          \n|2| x |1 2 3|\n|3|          \n");
    EXPECT_EQ(printed("x = %u\n", 5u), "x = 5\n");
    EXPECT_EQ(printed("no new line %u", 7u), "");
    EXPECT_EQ(printed("\n\n"), "");
}

TEST(MatrixPrinter, OptionsAsATable) {
    const double columns[4] = {1, 10, 100, 1};
    const double small[2] = {0.3, 0.5};
    const double diag[3] = {1, 2, 3};
    const double m[6] = {1, 2, 3, 4, 5, 6};
    struct Case {
        const char* format;
        const double* data;
        const char* text;
    } cases[] = {
        {"%{rows=2:cols=2}\n", columns, "| 1  10|\n|100 1 |\n"},
        {"%{rows=2:cols=2:justify=right}\n", columns, "|  1 10|\n|100  1|\n"},
        {"%{rows=2:cols=2:justify=r}\n", columns, "|  1 10|\n|100  1|\n"},
        {"%{rows=2:cols=2:justify=left}\n", columns, "|1   10|\n|100 1 |\n"},
        {"%{rows=2:cols=2:justify=x}\n", columns, "| 1  10|\n|100 1 |\n"},
        {"%{rows=1:cols=2:threshold=0.5}\n", small, "|0 0.5|\n"},
        {"%{rows=3:cols=3:diagonal=1}\n", diag, "|1 0 0|\n|0 2 0|\n|0 0 3|\n"},
        {"%{rows=2:cols=3:transpose=1}\n", m, "|1 4|\n|2 5|\n|3 6|\n"},
        {"%{rows=1:cols=3:spacing=3}\n", m, "|1   2   3|\n"},
        {"%{rows=1:cols=3:spacing=0}\n", m, "|123|\n"},
        {"%{rows=2:cols=2:homogeneous=1}\n", columns, "| 1  10 |\n|100  1 |\n"},
        {"%{rows=1:cols=2:format=%.2f}\n", m, "|1.00 2.00|\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printed(c.format, c.data), c.text) << c.format;
    }
    EXPECT_EQ(printed("%{rows=?:cols=?}\n", m, 3, 2), "|1 2|\n|3 4|\n|5 6|\n");
}

TEST(MatrixPrinter, FormatErrorsAndBadOptionsAreReportedNeverFatal) {
    const double m[4] = {1, 2, 3, 4};
    std::string written;
    std::string out = standard_output([&] { written = printed("a\n%d\nnever\n"); });
    EXPECT_EQ(out, "can't handle format string '%d\nnever\n'!!!\n");
    EXPECT_EQ(written, "a\n");
    out = standard_output([&] { written = printed("%{rows=2\n", m); });
    EXPECT_EQ(out, "mismatched brace at '{rows=2\n'!!!\n");
    out = standard_output(
        [&] { written = printed("%{rows=2:cols=2:colour=red:spacing:rows=-1}\n", m); });
    EXPECT_EQ(out, "unrecognized option colour=red\nunrecognized option spacing\n"
                   "unrecognized option rows=-1\n");
    EXPECT_EQ(written, "|1 2|\n|3 4|\n");
}

TEST(MatrixDumps, MatlabTextAndFilesNumpyReadsBack) {
    const double m[4] = {1, 2, 3, 4};
    EXPECT_EQ(standard_output([&] { matrix_matlab_dump("M", 2, 2, m); }), "M = [ 1 2 ;\n3 4 ]\n");
    stats_test::TempDir dir("dumps");
    const double values[6] = {0.1, -2.5e-300, 1.0 / 3.0, 7, 8, 9};
    const std::string path = dir.file("m.txt");
    matrix_ascii_dump(path.c_str(), 2, 2, 3, values);
    bool ok = false;
    const std::string text =
        stats_test::run_python("import sys, numpy as np\nprint(' '.join(repr(float(v)) for v in "
                               "np.loadtxt(sys.argv[1]).ravel()))\n",
                               {path}, &ok);
    ASSERT_TRUE(ok);
    const std::vector<double> back = stats_test::numbers_in(text);
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[0], values[0]);
    EXPECT_EQ(back[1], values[1]);
    EXPECT_EQ(back[2], values[3]);
    EXPECT_EQ(back[3], values[4]);
    const unsigned whole[2] = {4000000000u, 7};
    matrix_ascii_dump_size_t(path.c_str(), 1, 2, 2, whole);
    EXPECT_EQ(stats_test::read_bytes(path), "4000000000 7 \n");
    matrix_ascii_dump(path.c_str(), 0, 2, 2, values);
    EXPECT_EQ(stats_test::read_bytes(path), "");
}

} // namespace
