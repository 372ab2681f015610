// The ways a project reaches the program and a page leaves it: named on the command line, dropped
// on the window from a file manager (a real drag-and-drop conversation over X), registered for the
// desktop, and printed from Make and Teach modes to a print server of the test's own whose printer
// writes its jobs to a file.
#include "print_server.h"
#include "program_fixture.h"

#include "test_data.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <opencv2/imgproc.hpp>

#include <arpa/inet.h>
#include <cstdlib>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace {

using namespace program_test;

// Where the tool bar's Make and Teach tabs show their colour (greyed when their mode is in), from
// the window's left.
constexpr int kMakeTab = 95, kTeachTab = 172;

// A page picture of the shared pages ("logo").
std::string PagePicture(const std::string& page) {
    return test_support::test_data_file("pages/models/" + page + ".jpg");
}

// Drags files from a window of its own onto a window of another program and drops them there,
// as a file manager does: the drag-and-drop protocol of X, offering the files as a URI list.
class FileDrag {
public:
    explicit FileDrag(const std::string& display) : x_(XOpenDisplay(display.c_str())) {
        if (!x_)
            return;
        source_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(x_, source_, PropertyChangeMask);
        for (const char* name :
             {"XdndAware", "XdndSelection", "XdndEnter", "XdndPosition", "XdndStatus", "XdndDrop",
              "XdndFinished", "XdndLeave", "XdndActionCopy", "text/uri-list"})
            atoms_.push_back(XInternAtom(x_, name, False));
    }
    ~FileDrag() {
        if (x_) {
            XDestroyWindow(x_, source_);
            XCloseDisplay(x_);
        }
    }

    // Drops `paths` at root position (x, y) on `target` (a top-level window); what the target
    // answered: whether it accepted the drop and finished it.
    bool Drop(Window target, int x, int y, const std::vector<std::string>& paths) {
        if (!x_ || !IsAware(target))
            return false;
        std::string list;
        for (const std::string& path : paths)
            list += "file://" + path + "\r\n";
        const Time time = ServerTime();
        XSetSelectionOwner(x_, Atom_("XdndSelection"), source_, time);
        Send(target, "XdndEnter", {long(source_), 5L << 24, long(Atom_("text/uri-list")), 0, 0});
        Send(target, "XdndPosition",
             {long(source_), 0, (long(x) << 16) | long(y), long(time),
              long(Atom_("XdndActionCopy"))});
        bool accepted = false, finished = false, dropped = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!finished && std::chrono::steady_clock::now() < end) {
            while (XPending(x_) > 0) {
                XEvent event;
                XNextEvent(x_, &event);
                if (event.type == ClientMessage &&
                    event.xclient.message_type == Atom_("XdndStatus")) {
                    accepted = (event.xclient.data.l[1] & 1) != 0;
                    if (!dropped) {
                        dropped = true;
                        if (!accepted) {
                            Send(target, "XdndLeave", {long(source_), 0, 0, 0, 0});
                            return false;
                        }
                        Send(target, "XdndDrop", {long(source_), 0, long(time), 0, 0});
                    }
                } else if (event.type == ClientMessage &&
                           event.xclient.message_type == Atom_("XdndFinished")) {
                    finished = true;
                } else if (event.type == SelectionRequest) {
                    Answer(event.xselectionrequest, list);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return accepted && finished;
    }

private:
    Atom Atom_(const char* name) { return XInternAtom(x_, name, False); }
    bool IsAware(Window window) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        const bool aware =
            XGetWindowProperty(x_, window, Atom_("XdndAware"), 0, 1, False, AnyPropertyType, &type,
                               &format, &count, &left, &data) == Success &&
            count == 1;
        if (data)
            XFree(data);
        return aware;
    }
    // A time stamp of the server's, from a property change of the source window.
    Time ServerTime() {
        const unsigned char nothing = 0;
        XChangeProperty(x_, source_, XA_WM_NAME, XA_STRING, 8, PropModeAppend, &nothing, 0);
        XEvent event;
        XWindowEvent(x_, source_, PropertyChangeMask, &event);
        return event.xproperty.time;
    }
    void Send(Window target, const char* message, const std::array<long, 5>& data) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = Atom_(message);
        event.xclient.format = 32;
        for (int i = 0; i < 5; ++i)
            event.xclient.data.l[i] = data[size_t(i)];
        XSendEvent(x_, target, False, NoEventMask, &event);
        XFlush(x_);
    }
    void Answer(const XSelectionRequestEvent& request, const std::string& list) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        if (request.target == Atom_("text/uri-list")) {
            const Atom property = request.property != None ? request.property : request.target;
            XChangeProperty(x_, request.requestor, property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
            reply.xselection.property = property;
        }
        XSendEvent(x_, request.requestor, False, NoEventMask, &reply);
        XFlush(x_);
    }

    Display* x_ = nullptr;
    Window source_ = 0;
    std::vector<Atom> atoms_;
};

class ShellRoads : public ProgramTest {
protected:
    // In Make mode of the Lesson project: a page renamed (Save is greyed, and so is its shortcut,
    // while nothing has changed), Ctrl+S, which trains the pages, then Teach mode.
    void TrainAndTeach(const test_support::XvfbDisplay& display, const std::string& window) {
        ASSERT_TRUE(RenamePage(display, window, {75, 488}, "Snake"));
        Keys(display, window, "ctrl+s");
        ASSERT_TRUE(WaitFor(
            [&] {
                // The training's progress window ("QK318") holds the program until it is done.
                return fs::exists(dir_.path() + "/Lesson/DB/Lesson.ndb") &&
                       FindWindow(display, "QK318").empty();
            },
            120));
        // The Teach tab of the tool bar (the View menu's letter t is taken twice).
        ASSERT_TRUE(EnterMode(display, kTeachTab, [&] {
            Xdotool(display, "mousemove --sync --window " + window + " 204 45 click 1");
        })) << "Teach mode never came";
    }
    void TearDown() override {
        ProgramTest::TearDown();
        printer_.reset();
        server_.reset();
    }

    // The project `name` in the test's folder with one page per shared page picture, as Make mode
    // writes it; its recognition database is left to the program. The project file's path.
    std::string MakeProject(const std::string& name, const std::vector<std::string>& pages) {
        const std::string folder = dir_.path() + "/" + name;
        fs::create_directories(folder + "/Image");
        for (const char* sub : {"DB", "Sound", "Data"})
            fs::create_directories(folder + "/" + sub);
        std::ostringstream xml;
        xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QUILLProject "
               "xmlns=\"urn:QUILLProject\" "
               "ProjectName=\""
            << name << ".nvp\" MotionDetection=\"false\" DBName=\"" << name
            << ".ndb\" SkinType=\"0\">\n";
        for (size_t p = 0; p < pages.size(); ++p) {
            fs::copy_file(PagePicture(pages[p]), folder + "/Image/" + pages[p] + ".jpg");
            xml << " <FileInfo FileIndex=\"" << p << "\" CameraImagePath=\"" << pages[p]
                << ".jpg\" CameraImageName=\"" << pages[p]
                << ".jpg\">\n  <ContentPage ImagePath=\"\" ImageIndex=\"0\" LinkCount=\"8\">\n";
            for (int slot = 0; slot < 8; ++slot)
                xml << "   <LinkItem ItemIndex=\"" << slot
                    << "\" LinkPath=\"\" AutoRun=\"0\" IconType=\"0\"/>\n";
            xml << "  </ContentPage>\n </FileInfo>\n";
        }
        xml << "</QUILLProject>\n";
        const std::string path = folder + "/" + name + ".nvp";
        std::ofstream(path) << xml.str();
        return path;
    }

    std::string WindowName(const test_support::XvfbDisplay& display, const std::string& window) {
        return Trim(RunOutput("DISPLAY=" + display.Display() + " xdotool getwindowname " + window));
    }
    bool WaitForTitle(const test_support::XvfbDisplay& display, const std::string& window,
                      const std::string& title) {
        return WaitFor([&] { return WindowName(display, window) == title; });
    }
    void Xdotool(const test_support::XvfbDisplay& display, const std::string& arguments) {
        RunOutput("DISPLAY=" + display.Display() + " xdotool " + arguments + " 2>&1");
    }
    // Keys to the main window, as typed.
    void Keys(const test_support::XvfbDisplay& display, const std::string& window,
              const std::string& keys) {
        Xdotool(display, "windowactivate --sync " + window +
                             " 2>/dev/null; xdotool windowfocus --sync " + window +
                             " key --delay 100 " + keys);
    }
    // Makes a work mode the program's: `press` (menu keys, a click on the mode's tab) until the
    // mode's tab of the tool bar, at `tab_x` of the window, is greyed as it is once its mode is
    // in. A press the program let go while it was busy is made again: a menu key that came
    // before its menu was up, a click while the training still held the window (on a busy
    // machine once each; the print that followed then took another mode's picture).
    bool EnterMode(const test_support::XvfbDisplay& display, int tab_x,
                   const std::function<void()>& press) {
        const auto greyed = [&] {
            const cv::Mat screen = Screen(display);
            if (screen.empty())
                return false;
            const cv::Vec3b p = screen.at<cv::Vec3b>(128 + 57, 128 + tab_x);
            return p[0] > 150 && std::abs(p[0] - p[1]) < 8 && std::abs(p[1] - p[2]) < 8;
        };
        return WaitFor(
            [&] {
                press();
                return WaitFor(greyed, 10);
            },
            120);
    }
    // A visible window by its exact name, or empty.
    std::string FindWindow(const test_support::XvfbDisplay& display, const std::string& name) {
        const std::vector<unsigned long> ids = WindowsNamed(display, name);
        return ids.empty() ? std::string() : std::to_string(ids.back());
    }
    // A print server on a free port whose one printer, the default, writes each job to `output_`.
    void StartPrintServer() {
        const std::string root = dir_.path() + "/cups";
        // The server's helpers may run as another user: they must reach its folders.
        chmod(dir_.path().c_str(), 0755);
        fs::create_directories(root + "/out");
        chmod((root + "/out").c_str(), 0777);
        output_ = root + "/out/job.pdf";
        printer_ = std::make_unique<test_support::SocketPrinter>(output_);
        server_ = std::make_unique<test_support::PrintServer>(root);
        ASSERT_TRUE(server_->Running()) << server_->ErrorLog();
        EXPECT_EQ("", server_->AddSocketQueue("paper", printer_->Port()));
        EXPECT_EQ("", server_->SetDefault("paper"));
    }

    // Prints from the print dialog: its Print button, then Cancel. The printed page as a picture.
    cv::Mat PrintFromDialog(const test_support::XvfbDisplay& display, const std::string& dialog) {
        const std::string geometry =
            RunOutput("DISPLAY=" + display.Display() + " xdotool getwindowgeometry " + dialog);
        const size_t at = geometry.find("Geometry: ");
        EXPECT_NE(std::string::npos, at) << geometry;
        int width = 0, height = 0;
        if (at != std::string::npos)
            std::sscanf(geometry.c_str() + at, "Geometry: %dx%d", &width, &height);
        fs::remove(output_);
        Xdotool(display, "mousemove --sync --window " + dialog + " 303 " +
                             std::to_string(height - 16) + " click 1");
        // The job is written whole when the server has finished it.
        const bool printed = WaitFor([&] { return fs::exists(output_); }, 60);
        EXPECT_TRUE(printed) << ReadFile(dir_.path() + "/cups/log/error_log");

        Xdotool(display, "mousemove --sync --window " + dialog + " 399 " +
                             std::to_string(height - 16) + " click 1");
        if (!printed)
            return {};
        RunOutput("pdftoppm -r 40 -f 1 -l 1 -png " + output_ + " " + dir_.path() + "/printed");
        return cv::imread(dir_.path() + "/printed-1.png");
    }

    // Which of the pages the printed sheet shows (in whatever quarter turn), by the closest
    // picture to the printed one within its margins.
    std::string PrintedPage(const cv::Mat& sheet, const std::vector<std::string>& pages) {
        std::vector<std::pair<std::string, std::string>> pictures;
        for (const std::string& page : pages)
            pictures.emplace_back(page, PagePicture(page));
        return PrintedPicture(sheet, pictures);
    }
    // The same among pictures by (name, file).
    std::string PrintedPicture(const cv::Mat& sheet,
                               const std::vector<std::pair<std::string, std::string>>& pictures) {
        if (sheet.empty())
            return "";
        cv::Mat grey, ink;
        cv::cvtColor(sheet, grey, cv::COLOR_BGR2GRAY);
        cv::threshold(grey, ink, 250, 255, cv::THRESH_BINARY_INV);
        const cv::Rect printed = cv::boundingRect(ink);
        if (printed.area() == 0)
            return "";
        cv::Mat seen;
        cv::resize(sheet(printed), seen, cv::Size(64, 64), 0, 0, cv::INTER_AREA);
        std::string best;
        double closest = 1e300;
        for (const auto& [name, file] : pictures) {
            cv::Mat picture = cv::imread(file);
            for (int turn = 0; turn < 4; ++turn) {
                cv::Mat small;
                cv::resize(picture, small, cv::Size(64, 64), 0, 0, cv::INTER_AREA);
                const double distance = cv::norm(small, seen, cv::NORM_L1);
                if (distance < closest)
                    closest = distance, best = name;
                cv::rotate(picture, picture, cv::ROTATE_90_CLOCKWISE);
            }
        }
        return best;
    }

    // Presses Ctrl+P until the print dialog opens (there is no picture to print, 3018, until the
    // program has one); the dialog's window.
    std::string OpenPrintDialog(const test_support::XvfbDisplay& display,
                                const std::string& window) {
        std::string dialog;
        WaitFor(
            [&] {
                const size_t refused = CountMessages("3018");
                Keys(display, window, "ctrl+p");
                WaitFor([&] {
                    dialog = FindWindow(display, "Print");
                    return !dialog.empty() || CountMessages("3018") > refused;
                });
                return !dialog.empty();
            },
            120);
        return dialog;
    }

    std::unique_ptr<test_support::PrintServer> server_;
    std::unique_ptr<test_support::SocketPrinter> printer_;
    std::string output_;
};

TEST_F(ShellRoads, AProjectNamedOnTheCommandLineOpensInPlaceOfTheLastOne) {
    test_support::XvfbDisplay display("1280x1024x24");
    ASSERT_TRUE(display.Ok());
    const std::string project = MakeProject("Lesson", {"logo"});
    // Started from the project's own folder with a relative path, as a terminal user does.
    const std::string relative = fs::relative(project, dir_.path()).string();
    const pid_t pid = Start(display, true, {relative});
    const std::string window = MainWindow(display);
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(WaitForTitle(display, window, "QK318 - Lesson")) << WindowName(display, window);
    EXPECT_EQ(std::vector<std::string>{}, Messages()) << "no 3022: a project is open";

    // The desktop knows the project files and opens them with this program.
    const std::string data = dir_.path() + "/data";
    const std::string entry = ReadFile(data + "/applications/qk318-project.desktop");
    EXPECT_NE(std::string::npos, entry.find("\nExec=" + program_ + "/QK318 %f\n")) << entry;
    EXPECT_NE(std::string::npos, entry.find("\nMimeType=application/x-qk318-project;\n"));
    const std::string type = ReadFile(data + "/mime/packages/qk318-project.xml");
    EXPECT_NE(std::string::npos, type.find("<glob pattern=\"*.nvp\"/>")) << type;
    kill(pid, SIGTERM);
    EXPECT_EQ(0, Wait(pid));

    // The next start without a project reopens the last one, and leaves the registration be.
    const auto written = fs::last_write_time(data + "/applications/qk318-project.desktop");
    const pid_t again = Start(display);
    const std::string second = MainWindow(display);
    EXPECT_TRUE(WaitForTitle(display, second, "QK318 - Lesson"));
    EXPECT_EQ(written, fs::last_write_time(data + "/applications/qk318-project.desktop"));
    kill(again, SIGTERM);
    EXPECT_EQ(0, Wait(again));

    // A project that is not there is said, and the program ends.
    const pid_t missing = Start(display, true, {dir_.path() + "/Gone/Gone.nvp"});
    EXPECT_NE(0, Wait(missing));
    EXPECT_EQ("The project " + dir_.path() + "/Gone/Gone.nvp could not be opened.",
              Messages().back());

    // One whose file cannot be read is said once, with the reason, and the program ends.
    const std::string broken = dir_.path() + "/Broken/Broken.nvp";
    fs::create_directories(dir_.path() + "/Broken");
    std::ofstream(broken) << "<QUILLProject";
    const size_t said = Messages().size();
    const pid_t unreadable = Start(display, true, {broken});
    EXPECT_NE(0, Wait(unreadable));
    const std::vector<std::string> messages = Messages();
    EXPECT_EQ(std::vector<std::string>{"3068"},
              std::vector<std::string>(messages.begin() + long(said), messages.end()));
}

// A project named in another language opens from the command line whatever the locale: in the
// "C" locale the toolkit decodes the argument byte by byte, which is not the file's name.
TEST_F(ShellRoads, AProjectNamedInAnyLanguageOpensFromTheCommandLineInEveryLocale) {
    test_support::XvfbDisplay display("1280x1024x24");
    ASSERT_TRUE(display.Ok());
    const std::string project = MakeProject("Übung 1", {"logo"});
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        const pid_t pid = Start(display, true, {project}, {{"LANG", locale}, {"LC_ALL", locale}});
        const std::string window = MainWindow(display);
        ASSERT_FALSE(window.empty());
        EXPECT_TRUE(WaitForTitle(display, window, "QK318 - Übung 1"))
            << WindowName(display, window);
        EXPECT_EQ(std::vector<std::string>{}, Messages());
        kill(pid, SIGTERM);
        EXPECT_EQ(0, Wait(pid));
    }
}

TEST_F(ShellRoads, AProjectDroppedOnTheWindowOpensAndOtherFilesAreLeft) {
    test_support::XvfbDisplay display("1280x1024x24");
    ASSERT_TRUE(display.Ok());
    const std::string project = MakeProject("Dropped", {"coins"});
    const pid_t pid = Start(display);
    const std::string window = MainWindow(display);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(WaitFor([&] { return CountMessages("3022") == 1; }));

    FileDrag drag(display.Display());
    // Over the live picture, in the middle of the window at 128, 128.
    const Window target = Window(std::stoul(window));
    // A picture is not a project: the window stays as it is.
    drag.Drop(target, 128 + 512, 128 + 400, {PagePicture("logo")});
    ASSERT_TRUE(drag.Drop(target, 128 + 512, 128 + 400, {PagePicture("logo"), project}));
    EXPECT_TRUE(WaitForTitle(display, window, "QK318 - Dropped")) << WindowName(display, window);
    EXPECT_EQ(std::vector<std::string>{"3022"}, Messages());
    kill(pid, SIGTERM);
    EXPECT_EQ(0, Wait(pid));
}

TEST_F(ShellRoads, PrintingTakesTheSelectedPageInMakeModeAndTheRecognisedOneInTeachMode) {
    test_support::XvfbDisplay display("1280x1024x24");
    ASSERT_TRUE(display.Ok());
    StartPrintServer();
    const std::vector<std::string> pages{"logo", "coins"};
    const std::string project = MakeProject("Lesson", pages);
    // The camera shows the logo page on a desk.
    cv::Mat view = cv::imread(test_support::test_data_file("pages/queries/syn_logo_0.jpg"));
    ASSERT_FALSE(view.empty());
    cv::resize(view, view, cv::Size(640, 480));
    ASSERT_TRUE(cv::imwrite(picture_, view));
    const pid_t pid = Start(display, true, {project}, {{"CUPS_SERVER", server_->Host()}});
    const std::string window = MainWindow(display);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(WaitForTitle(display, window, "QK318 - Lesson"));

    // Make mode, with no page chosen: nothing to print. (Escape closes a menu left open.)
    ASSERT_TRUE(EnterMode(display, kMakeTab, [&] { Keys(display, window, "Escape alt+v m"); }))
        << "Make mode never came";
    Keys(display, window, "ctrl+p");
    ASSERT_TRUE(WaitFor([&] { return CountMessages("3018") == 1; }));
    EXPECT_EQ("", FindWindow(display, "Print"));
    // The second page's thumbnail in the page bar, then Print.
    Xdotool(display, "mousemove --sync --window " + window + " 162 488 click 1");
    std::string dialog = OpenPrintDialog(display, window);
    ASSERT_FALSE(dialog.empty());
    EXPECT_EQ("coins", PrintedPage(PrintFromDialog(display, dialog), pages));
    ASSERT_TRUE(WaitFor([&] { return FindWindow(display, "Print").empty(); }));

    // Changed and saved, the project's pages are trained; Teach mode prints the page under the
    // camera.
    ASSERT_NO_FATAL_FAILURE(TrainAndTeach(display, window));
    dialog = OpenPrintDialog(display, window);
    ASSERT_FALSE(dialog.empty()) << "the page was never recognised";
    EXPECT_EQ("logo", PrintedPage(PrintFromDialog(display, dialog), pages));
    ASSERT_TRUE(WaitFor([&] { return FindWindow(display, "Print").empty(); }));
    kill(pid, SIGTERM);
    EXPECT_EQ(0, Wait(pid));
}

// A link whose opener gives up (the desktop's opener finding no program for the file) is told in
// the program's box, once for each click.
TEST_F(ShellRoads, ALinkWhoseOpenerGivesUpIsToldInTheProgramsBox) {
    test_support::XvfbDisplay display("1280x1024x24");
    ASSERT_TRUE(display.Ok());
    const std::string project = MakeProject("Lesson", {"logo", "coins"});
    // The first page's first link: notes of the project's own.
    const std::string notes = dir_.path() + "/Lesson/Data/notes.txt";
    std::ofstream(notes) << "notes\n";
    std::string stored = notes;
    std::replace(stored.begin(), stored.end(), '/', '\\');
    std::string xml = ReadFile(project);
    const std::string empty =
        "<LinkItem ItemIndex=\"0\" LinkPath=\"\" AutoRun=\"0\" IconType=\"0\"/>";
    ASSERT_NE(std::string::npos, xml.find(empty));
    xml.replace(xml.find(empty), empty.size(),
                "<LinkItem ItemIndex=\"0\" LinkPath=\"" + stored +
                    "\" IconTitle=\"notes.txt\" AutoRun=\"0\" IconType=\"1\"/>");
    std::ofstream(project) << xml;
    // The desktop's opener as it ends when no program opens the file.
    const std::string bin = dir_.path() + "/bin";
    fs::create_directories(bin);
    std::ofstream(bin + "/xdg-open")
        << "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n";
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    // The camera shows the logo page on a desk.
    cv::Mat view = cv::imread(test_support::test_data_file("pages/queries/syn_logo_0.jpg"));
    ASSERT_FALSE(view.empty());
    cv::resize(view, view, cv::Size(640, 480));
    ASSERT_TRUE(cv::imwrite(picture_, view));
    const char* path = std::getenv("PATH");
    output_ = dir_.path() + "/output.txt";
    const pid_t pid =
        Start(display, true, {project}, {{"PATH", bin + ":" + (path ? path : "/usr/bin:/bin")}});
    const std::string window = MainWindow(display);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(WaitForTitle(display, window, "QK318 - Lesson"));

    // Changed and saved in Make mode, the project's pages are trained; Teach mode recognises the
    // logo page.
    ASSERT_TRUE(EnterMode(display, kMakeTab, [&] { Keys(display, window, "Escape alt+v m"); }))
        << "Make mode never came";
    ASSERT_NO_FATAL_FAILURE(TrainAndTeach(display, window));
    const std::string said = "The file \"notes.txt\" could not be opened: no program is set up on "
                             "this computer to open this kind of file.";
    // The link's button, the first in the left panel, shows once the page is recognised: it is
    // clicked until the box has come.
    EXPECT_TRUE(WaitFor(
        [&] {
            Xdotool(display, "mousemove --sync --window " + window + " 123 373 click 1");
            return WaitFor([&] { return CountMessages(said) > 0; }, 10);
        },
        120))
        << ReadFile(output_);
    kill(pid, SIGTERM);
    EXPECT_EQ(0, Wait(pid));
}

TEST_F(ShellRoads, PrintingInCameraModeTakesTheLivePictureAndLeavesNothingBehind) {
    test_support::XvfbDisplay display("1280x1024x24");
    ASSERT_TRUE(display.Ok());
    StartPrintServer();
    // The camera shows the coins page; no project is open, so the still picture that goes to the
    // printer has no project folder to wait in.
    cv::Mat view = cv::imread(PagePicture("coins"));
    ASSERT_FALSE(view.empty());
    cv::resize(view, view, cv::Size(640, 480));
    ASSERT_TRUE(cv::imwrite(picture_, view));
    const pid_t pid = Start(display, true, {}, {{"CUPS_SERVER", server_->Host()}});
    const std::string window = MainWindow(display);
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(WaitFor([&] { return CountMessages("3022") == 1; }));

    const std::string dialog = OpenPrintDialog(display, window);
    ASSERT_FALSE(dialog.empty());
    EXPECT_EQ("camera", PrintedPicture(PrintFromDialog(display, dialog),
                                       {{"camera", picture_}, {"logo", PagePicture("logo")}}));
    ASSERT_TRUE(WaitFor([&] { return FindWindow(display, "Print").empty(); }));
    // One page, and the still picture is gone from the user's own folder once printed.
    EXPECT_EQ("Pages: 1", Trim(RunOutput("pdfinfo " + output_ + " | grep '^Pages:' | tr -s ' '")));
    for (const auto& entry : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find("_tmp")) << entry.path();
    kill(pid, SIGTERM);
    EXPECT_EQ(0, Wait(pid));
    // The fixture's end checks that nothing is left in the shared temporary folder.
}

// The fixture's watch sees each kind of file call given a path with a backslash, from a program
// and from the programs it starts.
TEST_F(ShellRoads, TheFileCallWatchWritesDownPathsWithABackslash) {
    const std::string folder = dir_.path() + "/watched";
    fs::create_directories(folder);
    RunOutput("cd " + folder + " && " + PathWatchEnvironment() +
              " sh -c 'touch \"a\\b\"; mv \"a\\b\" \"c\\d\"; stat \"c\\d\" >/dev/null; "
              "rm \"c\\d\"; mkdir \"e\\f\"; rmdir \"e\\f\"; touch plain; rm plain' 2>&1");
    const std::string record = PathWatchRecord();
    for (const char* line : {"open a\\b\n", "renameat2 a\\b\n", "renameat2 c\\d\n", "statx c\\d\n",
                             "unlinkat c\\d\n", "mkdir e\\f\n", "rmdir e\\f\n"})
        EXPECT_NE(std::string::npos, record.find(line)) << line << " in\n" << record;
    EXPECT_EQ(std::string::npos, record.find("plain")) << record;
    fs::remove(path_watch_log_);
}

} // namespace
