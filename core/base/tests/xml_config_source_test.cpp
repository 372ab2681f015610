#include <crvbase/configuration.h>
#include <crvbase/xml_config_source.h>

#include "config_test_support.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Vudaviz;
using config_test::expect_well_formed_and_indented;
using config_test::read_file;
using config_test::ScopedLog;
using config_test::TempDir;

namespace {

const char* const CATEGORY = "Vudaviz.Core.Base.XmlConfigSource";

std::string value_of(XmlConfigSource& source, const void* key, const char* wanted) {
    std::string name;
    std::string data;
    for (const void* v = source.find_first_value(key, &name, &data); v;
         v = source.find_next_value(v, &name, &data))
        if (name == wanted)
            return data;
    return "<missing>";
}

const void* child(XmlConfigSource& source, const void* key, const std::string& wanted) {
    std::string name;
    for (const void* k = source.find_first(key, &name); k; k = source.find_next(k, &name))
        if (name == wanted)
            return k;
    return nullptr;
}

int count_children(XmlConfigSource& source, const void* key) {
    std::string name;
    int n = 0;
    for (const void* k = source.find_first(key, &name); k; k = source.find_next(k, &name))
        ++n;
    return n;
}

class XmlConfigSourceTest : public ::testing::Test {
protected:
    TempDir dir;
    XmlConfigSource source;

    void use_dirs(std::initializer_list<std::string> dirs) {
        std::string path;
        for (const auto& d : dirs)
            path += (path.empty() ? "" : ";") + d;
        ASSERT_EQ(source.set_search_path(path.c_str()), RESULT_SUCCESS);
    }
};

} // namespace

TEST_F(XmlConfigSourceTest, SearchPathSplitsAtTheDelimiterAndEndsWithTheWorkingDirectory) {
    struct Case {
        const char* text;
        std::list<std::string> entries;
    } cases[] = {
        {"a;b", {"a", "b", ""}},
        {"a;;b;", {"a", "", "b", "", ""}},
        {"", {"", ""}},
        {nullptr, {""}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(source.set_search_path(c.text), RESULT_SUCCESS);
        EXPECT_EQ(source.get_search_path(), c.entries) << (c.text ? c.text : "(null)");
    }
}

TEST_F(XmlConfigSourceTest, MainDocumentsAreFoundAlongThePathAndKnownByTheirRoot) {
    struct Case {
        IConfigSource::ConfigRoot root;
        const char* file;
        const char* element;
    } cases[] = {
        {IConfigSource::CONFIG_ROOT_APPLICATIONS, "application-config.xml", "Applications"},
        {IConfigSource::CONFIG_ROOT_BEHAVIORS, "behavior-config.xml", "Behaviors"},
        {IConfigSource::CONFIG_ROOT_PERSONALITIES, "personality-config.xml", "Personalities"},
        {IConfigSource::CONFIG_ROOT_RESOURCES, "resource-config.xml", "Resources"},
        {IConfigSource::CONFIG_ROOT_SEMANTICS, "semantic-config.xml", "Semantics"},
        {IConfigSource::CONFIG_ROOT_USER, "user-config.xml", "UserConfig"},
    };
    // Each file lies in the second directory only; the first holds a decoy of another name.
    dir.write("first/unrelated.xml", "<Other/>");
    for (const Case& c : cases)
        dir.write(std::string("second/") + c.file,
                  std::string("<") + c.element + " where=\"second\"/>");
    const std::string search = dir.file("first") + ";" + dir.file("second");
    for (const Case& c : cases) {
        ASSERT_EQ(source.init_source(c.root, search.c_str()), RESULT_SUCCESS) << c.file;
        EXPECT_EQ(source.get_config_root(), c.root);
        EXPECT_EQ(source.get_file_name(), dir.file(std::string("second/") + c.file));
        EXPECT_EQ(value_of(source, source.find_first(nullptr, nullptr), "where"), "second");
    }

    dir.write("first/settings.xml", "<Settings/>");
    ASSERT_EQ(source.init_source(dir.file("first/settings.xml").c_str()), RESULT_SUCCESS);
    EXPECT_EQ(source.get_config_root(), IConfigSource::CONFIG_ROOT_OTHER);

    for (int bad : {0, 1, 8, -1})
        EXPECT_EQ(source.init_source(IConfigSource::ConfigRoot(bad), nullptr),
                  RESULT_INVALID_ARGUMENT)
            << bad;
    EXPECT_EQ(source.init_source(nullptr), RESULT_INVALID_ARGUMENT);
}

TEST_F(XmlConfigSourceTest, AFileInTheWorkingDirectoryIsFoundThroughTheFinalEmptyEntry) {
    dir.write("here.xml", "<Here/>");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    use_dirs({dir.file("nowhere")});
    const unsigned long result = source.init_source("here.xml");
    std::filesystem::current_path(previous);
    ASSERT_EQ(result, RESULT_SUCCESS);
    EXPECT_EQ(source.get_file_name(), "./here.xml");
}

TEST_F(XmlConfigSourceTest, MissingOrBrokenFilesFailAndLeaveTheSourceAndFilesAsTheyWere) {
    const std::string good = dir.write("good.xml", "<Good a=\"1\"/>");
    const std::string broken_text = "<Broken><unclosed></Broken>";
    const std::string broken = dir.write("broken.xml", broken_text);
    use_dirs({dir.path().string()});
    ASSERT_EQ(source.init_source("good.xml"), RESULT_SUCCESS);

    {
        ScopedLog log(CATEGORY);
        EXPECT_EQ(source.init_source("absent.xml"), RESULT_NOT_FOUND);
        EXPECT_TRUE(log->has("Failed to find file 'absent.xml'"));
        EXPECT_TRUE(log->has("Unable to find file '" + dir.file("absent.xml") + "'"));
        EXPECT_TRUE(log->has("Unable to find file './absent.xml'"));
    }
    {
        ScopedLog log(CATEGORY);
        EXPECT_EQ(source.init_source("broken.xml"), RESULT_FAILURE);
        EXPECT_TRUE(log->has("Failed to parse config file " + broken));
    }
    dir.write("empty.xml", "");
    EXPECT_EQ(source.init_source("empty.xml"), RESULT_FAILURE);

    // Still the good document, still saved to its own file; the broken file is untouched.
    EXPECT_EQ(source.get_file_name(), good);
    const void* root = source.find_first(nullptr, nullptr);
    EXPECT_EQ(value_of(source, root, "a"), "1");
    ASSERT_EQ(source.set_value(root, "a", "2", true), RESULT_SUCCESS);
    EXPECT_EQ(read_file(broken), broken_text);
    EXPECT_NE(read_file(good).find("a=\"2\""), std::string::npos);

    XmlConfigSource empty;
    EXPECT_EQ(empty.find_first(nullptr, nullptr), nullptr);
    EXPECT_EQ(empty.commit(), RESULT_FAILURE);
}

TEST_F(XmlConfigSourceTest, SavedFilesAreWellFormedIndentedAndReadBackTheSame) {
    const std::string path =
        dir.write("user-config.xml", "<UserConfig>\n  <Robot   speed='3'>\n\n</Robot>"
                                     "<Text>old</Text></UserConfig>");
    use_dirs({dir.path().string()});
    ASSERT_EQ(source.init_source("user-config.xml"), RESULT_SUCCESS);
    const void* root = source.find_first(nullptr, nullptr);
    const void* robot = child(source, root, "Robot");
    ASSERT_NE(robot, nullptr);
    const void* arm = source.create_key(robot, "Arm", false);
    ASSERT_NE(arm, nullptr);
    const std::string awkward = "a<b & \"c\" 'd' > é";
    ASSERT_EQ(source.set_value(arm, "label", awkward.c_str(), false), RESULT_SUCCESS);
    ASSERT_EQ(source.set_value(arm, nullptr, "5 < 6 & 7", false), RESULT_SUCCESS);
    ASSERT_EQ(source.set_value(robot, "speed", "4", true), RESULT_SUCCESS);

    expect_well_formed_and_indented(path);
    // No temporary file is left beside the configuration.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1);

    XmlConfigSource again;
    ASSERT_EQ(again.init_source(path.c_str()), RESULT_SUCCESS);
    const void* robot2 = child(again, again.find_first(nullptr, nullptr), "Robot");
    EXPECT_EQ(value_of(again, robot2, "speed"), "4");
    const void* arm2 = child(again, robot2, "Arm");
    EXPECT_EQ(value_of(again, arm2, "label"), awkward);
    EXPECT_EQ(value_of(again, arm2, ""), "5 < 6 & 7");
}

TEST_F(XmlConfigSourceTest, ASaveReplacesTheFileWholeAndNeverRewritesItInPlace) {
    const std::string old_text = "<Applications><A v=\"old\"/></Applications>";
    const std::string path = dir.write("application-config.xml", old_text);
    use_dirs({dir.path().string()});
    ASSERT_EQ(source.init_source("application-config.xml"), RESULT_SUCCESS);
    // A reader that opened the file before the save still reads the whole old file.
    const int reader = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    const void* a = child(source, source.find_first(nullptr, nullptr), "A");
    ASSERT_EQ(source.set_value(a, "v", "new", true), RESULT_SUCCESS);
    std::string seen(old_text.size() + 10, '\0');
    const ssize_t n = ::read(reader, seen.data(), seen.size());
    ::close(reader);
    seen.resize(n > 0 ? size_t(n) : 0);
    EXPECT_EQ(seen, old_text);
    EXPECT_NE(read_file(path).find("v=\"new\""), std::string::npos);
}

TEST_F(XmlConfigSourceTest, ValuesListTheTextFirstThenTheAttributesInOrder) {
    dir.write("v.xml", "<R><K a=\"1\" b=\"2\">text</K><E/><P><C/>x</P></R>");
    ASSERT_EQ(source.init_source(dir.file("v.xml").c_str()), RESULT_SUCCESS);
    const void* root = source.find_first(nullptr, nullptr);
    const void* k = child(source, root, "K");
    std::string name = "untouched", data;
    const void* v = source.find_first_value(k, &name, &data);
    ASSERT_EQ(v, k);
    EXPECT_EQ(name, "");
    EXPECT_EQ(data, "text");
    v = source.find_next_value(v, &name, &data);
    EXPECT_EQ(name, "a");
    EXPECT_EQ(data, "1");
    std::string got_name, got_data;
    EXPECT_TRUE(source.get_value_data(v, &got_name, &got_data));
    EXPECT_EQ(got_name + "=" + got_data, "a=1");
    v = source.find_next_value(v, &name, &data);
    EXPECT_EQ(name + "=" + data, "b=2");
    EXPECT_EQ(source.find_next_value(v, &name, &data), nullptr);
    EXPECT_EQ(name + "=" + data, "b=2"); // not replaced when nothing is found

    EXPECT_EQ(source.find_first_value(nullptr, &name, &data), nullptr);
    EXPECT_FALSE(source.get_value_data(nullptr, &name, &data));
    EXPECT_FALSE(source.get_key_name(nullptr, &name));
    EXPECT_TRUE(source.get_key_name(k, &name));
    EXPECT_EQ(name, "K");

    // Text set on an element with children replaces all of its content.
    const void* p = child(source, root, "P");
    source.set_value(p, nullptr, "only text", false);
    EXPECT_EQ(count_children(source, p), 0);
    EXPECT_EQ(value_of(source, p, ""), "only text");

    EXPECT_EQ(source.find_indexed_sub_key(root, "K", 0), k);
    EXPECT_EQ(source.find_indexed_sub_key(root, "K", 1), nullptr);
    EXPECT_EQ(source.find_indexed_sub_key(root, "K", -1), nullptr);
}

TEST_F(XmlConfigSourceTest, RepositoriesOpenOnceByDottedNameAndSaveToTheirOwnFile) {
    const std::string main_text = "<Resources><Main/></Resources>";
    const std::string main_path = dir.write("resource-config.xml", main_text);
    const std::string camera =
        dir.write("Resources/Camera.xml", "<Camera><Lens focus=\"1\"/><Old/></Camera>");
    use_dirs({dir.path().string()});
    ASSERT_EQ(source.init_source(IConfigSource::CONFIG_ROOT_RESOURCES, nullptr), RESULT_SUCCESS);

    const void* root = source.open_repository("Resources.Camera");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(source.open_repository("Resources.Camera"), root);
    std::string name;
    ASSERT_TRUE(source.get_key_name(root, &name));
    EXPECT_EQ(name, "Camera");

    const void* lens = child(source, root, "Lens");
    ASSERT_EQ(source.set_value(lens, "focus", "2", true), RESULT_SUCCESS);
    EXPECT_NE(read_file(camera).find("focus=\"2\""), std::string::npos);
    ASSERT_EQ(source.delete_key(child(source, root, "Old")), RESULT_SUCCESS);
    EXPECT_EQ(read_file(camera).find("Old"), std::string::npos);
    ASSERT_NE(source.create_key(root, "Added", false), nullptr);
    ASSERT_EQ(source.commit(), RESULT_SUCCESS);
    EXPECT_NE(read_file(camera).find("<Added/>"), std::string::npos);
    expect_well_formed_and_indented(camera);

    // Changed on disk: a held repository is not read again until it is closed.
    dir.write("Resources/Camera.xml", "<Camera><Fresh/></Camera>");
    EXPECT_EQ(child(source, source.open_repository("Resources.Camera"), "Fresh"), nullptr);
    source.close_repository("Resources.Camera");
    EXPECT_NE(child(source, source.open_repository("Resources.Camera"), "Fresh"), nullptr);

    for (const char* bad : {"Resources.Missing", "", "../Resources.Camera", "a/b"})
        EXPECT_EQ(source.open_repository(bad), nullptr) << bad;
    EXPECT_EQ(source.open_repository(nullptr), nullptr);
    dir.write("Broken.xml", "<Broken>");
    EXPECT_EQ(source.open_repository("Broken"), nullptr);

    // None of it went into the main document or its file.
    EXPECT_EQ(count_children(source, source.find_first(nullptr, nullptr)), 1);
    for (const char* repository_text : {"Lens", "focus", "Added", "Camera"})
        EXPECT_EQ(read_file(main_path).find(repository_text), std::string::npos);
}

TEST_F(XmlConfigSourceTest, ARepositoryIsSoughtAlongThePathAndThenInTheWorkingDirectory) {
    use_dirs({dir.path().string()});
    ScopedLog log(CATEGORY);
    EXPECT_EQ(source.open_repository("Resources.Missing"), nullptr);
    // Never at the root of the file system.
    EXPECT_EQ(log->messages, (std::vector<std::string>{
                                 "Unable to find file '" + dir.file("Resources/Missing.xml") + "'",
                                 "Unable to find file './Resources/Missing.xml'",
                                 "Unable to find file 'Resources/Missing.xml'"}));
}

TEST_F(XmlConfigSourceTest, SavesIndentedWithoutChangingTheXmlLibrarysSettingForOthers) {
    // Another part of the program asked libxml2 for output without indentation.
    xmlIndentTreeOutput = 0;
    auto made = std::make_unique<XmlConfigSource>();
    EXPECT_EQ(xmlIndentTreeOutput, 0);
    const std::string path = dir.file("made.xml");
    ASSERT_EQ(made->create_source(XmlConfigSource::CREATE_FILE_PATH_AS_GIVEN, path.c_str(), "Root"),
              RESULT_SUCCESS);
    const void* outer = made->create_key(made->find_first(nullptr, nullptr), "Outer", false);
    ASSERT_NE(made->create_key(outer, "Inner", true), nullptr);
    EXPECT_EQ(xmlIndentTreeOutput, 0);
    expect_well_formed_and_indented(path);
    made.reset();
    EXPECT_EQ(xmlIndentTreeOutput, 0);
    xmlIndentTreeOutput = 1;
}

TEST_F(XmlConfigSourceTest, KeysAreMadeAndRemovedWithTheirFileOrNotAtAll) {
    ASSERT_EQ(source.create_source(XmlConfigSource::CREATE_FILE_PATH_AS_GIVEN,
                                   dir.file("new.xml").c_str(), "Gaussian"),
              RESULT_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.xml"))); // nothing written yet
    EXPECT_EQ(source.get_config_root(), IConfigSource::CONFIG_ROOT_NONE);
    const void* root = source.find_first(nullptr, nullptr);
    const void* c = source.create_key(root, "Component", true);
    ASSERT_NE(c, nullptr);
    expect_well_formed_and_indented(dir.file("new.xml"));

    // Names that would make the file unreadable are refused, as is text XML cannot hold.
    for (const char* bad : {"", "1abc", "a b", "a<b"})
        EXPECT_EQ(source.create_key(root, bad, true), nullptr) << bad;
    EXPECT_EQ(source.set_value(c, "bad name", "x", true), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(source.set_value(c, "ok", "bell\a", true), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(source.set_value(c, "ok", "\xff\xfe", true), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(source.set_value(nullptr, "ok", "x", true), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(source.delete_key(root), RESULT_INVALID_ARGUMENT);
    EXPECT_EQ(count_children(source, root), 1);

    // A key of another source's document is not this source's to change.
    XmlConfigSource other;
    ASSERT_EQ(other.create_source(XmlConfigSource::CREATE_FILE_PATH_AS_GIVEN,
                                  dir.file("other.xml").c_str(), "Other"),
              RESULT_SUCCESS);
    EXPECT_EQ(source.create_key(other.find_first(nullptr, nullptr), "X", true), nullptr);

    ASSERT_EQ(source.set_value(c, "id", "7", true), RESULT_SUCCESS);
    std::string name, data;
    const void* id = source.find_next_value(source.find_first_value(c, &name, &data), &name, &data);
    ASSERT_EQ(name, "id");
    ASSERT_EQ(source.delete_value(id), RESULT_SUCCESS);
    EXPECT_EQ(read_file(dir.file("new.xml")).find("id="), std::string::npos);
    EXPECT_EQ(source.delete_value(c), RESULT_FAILURE); // the text is no attribute
    ASSERT_EQ(source.delete_key(c), RESULT_SUCCESS);
    EXPECT_EQ(read_file(dir.file("new.xml")).find("Component"), std::string::npos);

    EXPECT_EQ(source.create_source(XmlConfigSource::CREATE_FILE_PATH_ON_SEARCH_PATH, "x", "R"),
              RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(
        source.create_source(XmlConfigSource::CREATE_FILE_PATH_IN_WORKING_DIRECTORY, "x", "R"),
        RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(source.create_source(XmlConfigSource::CreateFilePath(3), "x", "R"),
              RESULT_INVALID_ARGUMENT);
}

TEST_F(XmlConfigSourceTest, AKeyWhoseSaveFailsIsTakenOutAgain) {
    const std::string unwritable = dir.file("no-such-dir/file.xml");
    ASSERT_EQ(source.create_source(XmlConfigSource::CREATE_FILE_PATH_AS_GIVEN, unwritable.c_str(),
                                   "Root"),
              RESULT_SUCCESS);
    const void* root = source.find_first(nullptr, nullptr);
    EXPECT_EQ(source.create_key(root, "Item", true), nullptr);
    EXPECT_EQ(source.create_key(root, "Item", true), nullptr);
    EXPECT_EQ(count_children(source, root), 0);
    EXPECT_EQ(source.set_value(root, "a", "1", true), RESULT_IO_ERROR);
    EXPECT_EQ(source.commit(), RESULT_FAILURE);
    EXPECT_FALSE(std::filesystem::exists(dir.file("no-such-dir")));
}

TEST_F(XmlConfigSourceTest, DocumentsOutliveOtherSourcesBeingDestroyed) {
    dir.write("a.xml", "<A><K v=\"a\"/></A>");
    dir.write("Repo.xml", "<Repo><K v=\"r\"/></Repo>");
    use_dirs({dir.path().string()});
    ASSERT_EQ(source.init_source("a.xml"), RESULT_SUCCESS);
    for (int i = 0; i < 3; ++i) {
        auto other = std::make_unique<XmlConfigSource>();
        other->set_search_path(dir.path().c_str());
        ASSERT_EQ(other->init_source("a.xml"), RESULT_SUCCESS);
        ASSERT_NE(other->open_repository("Repo"), nullptr);
    }
    const void* k = child(source, source.find_first(nullptr, nullptr), "K");
    EXPECT_EQ(value_of(source, k, "v"), "a");
    const void* repo = source.open_repository("Repo");
    EXPECT_EQ(value_of(source, child(source, repo, "K"), "v"), "r");
    ASSERT_EQ(source.set_value(k, "v", "b", true), RESULT_SUCCESS);
    expect_well_formed_and_indented(dir.file("a.xml"));
}

TEST(XmlConfigSourceThreads, SourcesMadeAndDestroyedOnManyThreadsShareOneLockSafely) {
    TempDir dir;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        const std::string file = dir.write("t" + std::to_string(t) + ".xml", "<T n=\"0\"/>");
        threads.emplace_back([file] {
            for (int i = 1; i <= 20; ++i) {
                XmlConfigSource source; // the last one of a round must not take the lock away
                ASSERT_EQ(source.init_source(file.c_str()), RESULT_SUCCESS);
                const void* root = source.find_first(nullptr, nullptr);
                ASSERT_EQ(value_of(source, root, "n"), std::to_string(i - 1));
                ASSERT_EQ(source.set_value(root, "n", std::to_string(i).c_str(), true),
                          RESULT_SUCCESS);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_NE(read_file(dir.file("t" + std::to_string(t) + ".xml")).find("n=\"20\""),
                  std::string::npos);
}

// A logging output that holds the first record written to it until it is opened, and tells when
// a record has arrived. A source operation that logs while it holds the sources' lock then keeps
// that lock for as long as the test wishes.
class GateOutput : public ILoggingOutput {
public:
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool arrived = false;
        bool open = false;
    };
    explicit GateOutput(std::shared_ptr<Gate> gate) : _gate(std::move(gate)) {}
    bool close() override { return true; }
    bool re_open() override { return true; }
    void set_layout(ILoggingLayout* layout) override { delete layout; }
    ILoggingLayout* get_layout() override { return nullptr; }
    bool write_method(const std::string&) override { return true; }
    void write(const LoggingEvent&) override {
        std::unique_lock<std::mutex> hold(_gate->mutex);
        _gate->arrived = true;
        _gate->changed.notify_all();
        _gate->changed.wait(hold, [&] { return _gate->open; });
    }

private:
    std::shared_ptr<Gate> _gate;
};

TEST(XmlConfigSourceThreads, EveryLookupWaitsForAnOperationInProgressOnAnotherThread) {
    TempDir dir;
    const std::string file = dir.write("main.xml", "<Root a=\"1\"><K/></Root>");
    XmlConfigSource source;
    ASSERT_EQ(source.init_source(file.c_str()), RESULT_SUCCESS);
    const void* root = source.find_first(nullptr, nullptr);
    std::string name;
    std::string data;
    const void* attribute =
        source.find_next_value(source.find_first_value(root, &name, &data), &name, &data);
    ASSERT_NE(attribute, nullptr);

    // Another source's search for a missing file logs under the lock, and stays there.
    auto gate = std::make_shared<GateOutput::Gate>();
    LoggingCategory& category = LoggingCategory::get_instance(CATEGORY);
    category.set_logging_output(new GateOutput(gate));
    std::thread holder([&] {
        XmlConfigSource other;
        other.set_search_path(dir.path().c_str());
        EXPECT_EQ(other.init_source("missing.xml"), RESULT_NOT_FOUND);
    });
    {
        std::unique_lock<std::mutex> hold(gate->mutex);
        ASSERT_TRUE(
            gate->changed.wait_for(hold, std::chrono::seconds(30), [&] { return gate->arrived; }));
    }
    std::atomic<int> done{0};
    std::thread looker([&] {
        std::string n;
        std::string d;
        EXPECT_NE(source.find_indexed_sub_key(root, "K", 0), nullptr);
        ++done;
        EXPECT_TRUE(source.get_key_name(root, &n));
        ++done;
        EXPECT_TRUE(source.get_value_data(attribute, &n, &d));
        ++done;
    });
    // Nothing can show that a thread waits for a lock but that it has not gone on.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(done.load(), 0) << "a look-up read the document while another thread held the lock";
    {
        std::lock_guard<std::mutex> hold(gate->mutex);
        gate->open = true;
        gate->changed.notify_all();
    }
    holder.join();
    looker.join();
    category.remove_logging_output();
    EXPECT_EQ(done.load(), 3);
}

TEST(NullConfigSource, HoldsNothingAndRefusesEveryChange) {
    NullConfigSource null;
    std::string name = "n", data = "d";
    EXPECT_EQ(null.init_source("x"), RESULT_FAILURE);
    EXPECT_EQ(null.init_source(IConfigSource::CONFIG_ROOT_USER, "."), RESULT_FAILURE);
    EXPECT_EQ(null.open_repository("x"), nullptr);
    null.close_repository("x");
    EXPECT_EQ(null.get_config_root(), IConfigSource::CONFIG_ROOT_NONE);
    EXPECT_EQ(null.find_first(nullptr, &name), nullptr);
    EXPECT_EQ(null.find_next(&name, &name), nullptr);
    EXPECT_EQ(null.find_first_value(&name, &name, &data), nullptr);
    EXPECT_EQ(null.find_next_value(&name, &name, &data), nullptr);
    EXPECT_EQ(null.find_indexed_sub_key(&name, "x", 0), nullptr);
    EXPECT_FALSE(null.get_key_name(&name, &name));
    EXPECT_FALSE(null.get_value_data(&name, &name, &data));
    EXPECT_EQ(null.create_key(&name, "x", true), nullptr);
    EXPECT_EQ(null.set_value(&name, "x", "y", true), RESULT_FAILURE);
    EXPECT_EQ(null.delete_key(&name), RESULT_FAILURE);
    EXPECT_EQ(null.delete_value(&name), RESULT_FAILURE);
    EXPECT_EQ(null.commit(), RESULT_FAILURE);
    EXPECT_EQ(name + data, "nd");

    Configuration config(null);
    EXPECT_EQ(config.find_key("Anything"), nullptr);
    EXPECT_EQ(config.init_source("x"), RESULT_FAILURE);
    EXPECT_EQ(config.get_config_root(), IConfigSource::CONFIG_ROOT_NONE);
}
