#include <platform/ui/message_box.h>

#include <gtest/gtest.h>

#include "../../../core/base/tests/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(MessageBoxes, TheRecorderKeepsEachBoxAndAnswersFromItsScript) {
    ui::MessageBoxRecorder recorder;
    recorder.Answer({IDNO, IDCANCEL});
    EXPECT_EQ(IDNO, ui::MessageBox(3013, MB_YESNOCANCEL));
    EXPECT_EQ(IDCANCEL, ui::MessageBox(3064, MB_OKCANCEL));
    // The script is used up: the default button answers.
    EXPECT_EQ(IDOK, ui::MessageBox("QK318 is already running."));
    ASSERT_EQ(3u, recorder.Boxes().size());
    EXPECT_EQ((std::vector<UINT>{3013, 3064}), recorder.Ids());
    EXPECT_EQ(UINT(MB_YESNOCANCEL), recorder.Boxes()[0].style);
    // Without a resource library a numbered box shows its number.
    EXPECT_EQ("3013", recorder.Boxes()[0].text);
    EXPECT_EQ((std::vector<std::string>{"3013", "3064", "QK318 is already running."}),
              recorder.Lines());

    // A program with strings of its own still shows its boxes by number.
    recorder.Clear();
    EXPECT_EQ(IDOK, ui::ShowMessageBox({142, "Sample files were created.", MB_OK}));
    ASSERT_EQ(1u, recorder.Boxes().size());
    EXPECT_EQ((std::vector<UINT>{142}), recorder.Ids());
    EXPECT_EQ("Sample files were created.", recorder.Boxes()[0].text);
}

TEST(MessageBoxes, TheDefaultAnswerIsTheDefaultButton) {
    struct Case {
        UINT style;
        int answer;
    };
    for (Case c : {Case{MB_OK, IDOK}, Case{MB_OK | MB_ICONSTOP, IDOK}, Case{MB_OKCANCEL, IDOK},
                   Case{MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL}, Case{MB_YESNO, IDYES},
                   Case{MB_YESNO | MB_DEFBUTTON2, IDNO}, Case{MB_YESNOCANCEL, IDYES},
                   Case{MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
                   Case{MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL}})
        EXPECT_EQ(c.answer, ui::DefaultAnswer(c.style)) << std::hex << c.style;
}

TEST(MessageBoxes, TheLogHoldsOneLinePerBox) {
    test_support::TempDir dir("qk318-message-log");
    ui::MessageLogSink log(dir.file("boxes.log"));
    ui::SetMessageBoxSink(&log);
    EXPECT_EQ(IDYES, ui::MessageBox(3013, MB_YESNOCANCEL));
    EXPECT_EQ(IDOK, ui::MessageBox("This program is less than 1024 * 768 resolution does not run. "
                                   "\n 1024 * 768 or higher resolution, please post."));
    ui::SetMessageBoxSink(nullptr);
    std::ifstream in(dir.file("boxes.log"));
    std::string first, second, third;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ("3013", first);
    EXPECT_EQ("This program is less than 1024 * 768 resolution does not run. \\n 1024 * 768 or "
              "higher resolution, please post.",
              second);
    EXPECT_FALSE(std::getline(in, third));
}

TEST(MessageBoxes, TheProgramLogsItsBoxesWhenAskedTo) {
    // The program chooses its sink once, at its first box: a fresh process shows it.
    test_support::TempDir dir("qk318-message-log");
    const std::string log = dir.file("program.log");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("QK318_MESSAGE_LOG", log.c_str(), 1);
        const int first = ui::MessageBox(3013, MB_YESNOCANCEL | MB_DEFBUTTON2);
        const int second = ui::MessageBox("QK318 is already running.");
        _exit(first == IDNO && second == IDOK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the default answers were taken";
    std::ifstream in(log);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ("3013", first);
    EXPECT_EQ("QK318 is already running.", second);
}

} // namespace
