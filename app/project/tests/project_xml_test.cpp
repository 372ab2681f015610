#include "project/path_helpers.h"
#include "project/project_xml.h"

#include "file_bytes.h"
#include "large_project.h"
#include "run_output.h"
#include "temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xpath.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Reads a saved project file with Python's own EUC-KR decoder and XML parser: the declaration,
// the root's attributes in written order, namespace declarations below the root, then every
// element with its namespace-qualified tag and attributes.
const char kReader[] = R"PY(
import sys, xml.etree.ElementTree as ET, xml.parsers.expat as E
raw = open(sys.argv[1], 'rb').read()
print('decl', raw.split(b'?>')[0].decode('ascii') + '?>')
text = raw.decode('euc-kr')
state = {'first': True, 'order': [], 'nested': 0}
def start(name, attrs):
    names = attrs[0::2]
    if state['first']:
        state['order'] = names
        state['first'] = False
    elif any(n == 'xmlns' or n.startswith('xmlns:') for n in names):
        state['nested'] += 1
p = E.ParserCreate()
p.ordered_attributes = True
p.StartElementHandler = start
p.Parse(text, True)
print('order', ' '.join(state['order']))
print('nested-xmlns', state['nested'])
for e in ET.fromstring(text).iter():
    print(e.tag + ''.join('|%s=%s' % kv for kv in e.attrib.items()))
)PY";

class ProjectXmlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        SetProgramFolder(FromNativePath(QK318_PROGRAM_DIR));
        write_bytes(dir_.file("reader.py"), kReader);
    }
    void TearDown() override { SetProgramFolder(""); }

    std::string stored(const std::string& name) const {
        return FromNativePath(dir_.path()) + "\\" + name;
    }
    std::string folder() const { return FromNativePath(dir_.path()); }
    std::string python_read(const std::string& name) const {
        return test_support::RunOutput("python3 " + dir_.file("reader.py") + " " + dir_.file(name) +
                                       " 2>&1");
    }

    test_support::TempDir dir_{"qk318-projectxml"};
};

TEST_F(ProjectXmlTest, NewProjectFileAsAnotherReaderSeesIt) {
    CProjectXml xml;
    EXPECT_TRUE(xml.IsEmpty());
    ASSERT_EQ(S_OK, xml.CreateProject("수학.nvp", "수학.ndb", folder()));
    EXPECT_FALSE(xml.IsEmpty());
    EXPECT_EQ(0, xml.GetFileInfoCount());
    EXPECT_EQ(-1, xml.GetContentListCount(0));
    ASSERT_EQ(S_OK, xml.Save(stored("new.nvp")));

    EXPECT_EQ("decl <?xml version=\"1.0\" encoding=\"euc-kr\"?>\n"
              "order xmlns ProjectName MotionDetection DBName SkinType\n"
              "nested-xmlns 0\n"
              "{urn:QUILLProject}QUILLProject|ProjectName=수학.nvp|MotionDetection=false"
              "|DBName=수학.ndb|SkinType=0\n",
              python_read("new.nvp"));
    const std::string bytes = read_bytes(dir_.file("new.nvp"));
    EXPECT_THAT(bytes, HasSubstr("\xBC\xF6\xC7\xD0.nvp")); // the name in EUC-KR
    EXPECT_EQ(0,
              system(("iconv -f EUC-KR -t UTF-8 " + dir_.file("new.nvp") + " >/dev/null").c_str()));
    EXPECT_EQ(folder() + "\\수학.nvp", xml.GetProjectFilePath());
    EXPECT_EQ(folder() + "\\DB\\수학.ndb", xml.GetDBFilePath());
}

// Builds a project through every kind of change the program makes, including a page copied
// from another project file (in its namespace) with a number written "07".
void build_project(CProjectXml& xml, const std::string& folder) {
    ASSERT_EQ(S_OK, xml.CreateProject("Lesson.nvp", "Lesson.ndb", folder));
    ASSERT_EQ(S_OK, xml.AddFileInfo(folder + "\\Image\\a.jpg"));
    ASSERT_EQ(S_OK, xml.AddFileInfo("b.jpg"));
    ASSERT_EQ(S_OK, xml.AddFileInfo("c.jpg"));
    ASSERT_EQ(S_OK, xml.RemoveFileInfo(1));                             // a=0 c=1
    ASSERT_EQ(1, xml.InsertFileInfo(1, folder + "\\Image\\first.jpg")); // first=0 a=1 c=2
    ASSERT_EQ(S_OK, xml.InsertFileInfo(10, "last.jpg"));                // appended as 3

    // Page 1 made the way Make mode makes a page: one content picture with eight links.
    ASSERT_EQ(S_OK, xml.SetCameraImageName(1, "Page A"));
    ASSERT_EQ(S_OK, xml.AddContentPage(1, 8, ""));
    for (int item = 0; item < 8; ++item)
        ASSERT_EQ(S_OK, xml.AddLinkItem(1, 0, item, ""));
    ASSERT_EQ(S_OK, xml.SetIconTitle(1, 0, 2, "Site"));
    ASSERT_EQ(S_OK, xml.SetAutoRun(1, 0, 2, TRUE));
    ASSERT_EQ(S_OK, xml.SetIconType(1, 0, 2, 2));
    ASSERT_EQ(S_OK, xml.AddLinkItem(1, 0, 2, folder + "\\Data\\new.doc")); // replaces item 2
    ASSERT_EQ(S_OK, xml.SetIconTitle(1, 0, 4, "Kept"));
    ASSERT_EQ(S_OK, xml.SetAutoRun(1, 0, 4, TRUE));
    ASSERT_EQ(S_OK, xml.SetIconType(1, 0, 4, 5));
    ASSERT_EQ(S_OK, xml.RemoveLinkItem(1, 0, 5));             // leaves a gap
    ASSERT_EQ(S_OK, xml.InsertContentPage(1, 3, "alt3.jpg")); // past the end: appended
    ASSERT_EQ(1, xml.InsertContentPage(1, 1, "alt1.jpg"));    // alt1=1 alt3=2
    ASSERT_EQ(S_OK, xml.SetExplainText(1, 2, "설명 é 😀 <&\">"));
    ASSERT_EQ(S_OK, xml.SetFontStyle(1, 2, "Bold"));
    ASSERT_EQ(S_OK, xml.SetSkinType(3));

    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> other(
        xmlReadDoc(
            reinterpret_cast<const xmlChar*>(
                "<QUILLProject xmlns=\"urn:QUILLProject\"><FileInfo xmlns=\"urn:QUILLProject\" "
                "FileIndex=\"07\" CameraImagePath=\"seven.jpg\"/></QUILLProject>"),
            nullptr, nullptr, 0),
        xmlFreeDoc);
    ASSERT_TRUE(other);
    ASSERT_EQ(S_OK, xml.AppendNodeCopy(xmlDocGetRootElement(other.get())->children));
}

TEST_F(ProjectXmlTest, BuiltAndReloadedDocumentsAnswerAlike) {
    const std::string img = folder() + "\\Image\\";
    using Lookup = std::function<std::string(const CProjectXml&)>;
    auto n = [](auto value) { return std::to_string(value); };
    const std::vector<std::pair<Lookup, std::string>> table = {
        {[&](auto& x) { return n(x.GetFileInfoCount()); }, "5"},
        {[&](auto& x) { return x.GetCameraImageFullPath(0); }, img + "first.jpg"},
        {[&](auto& x) { return x.GetCameraImageFullPath(1); }, img + "a.jpg"},
        {[&](auto& x) { return x.GetCameraImageFullPath(2); }, img + "c.jpg"},
        {[&](auto& x) { return x.GetCameraImageFullPath(3); }, img + "last.jpg"},
        {[&](auto& x) { return x.GetCameraImageFullPath(4); }, ""},
        {[&](auto& x) { return x.GetCameraImageFullPath(7); }, ""}, // "07" is never found
        {[&](auto& x) { return n(x.GetContentListCount(7)); }, "-1"},
        {[&](auto& x) { return x.GetCameraImageName(1); }, "Page A"},
        {[&](auto& x) { return x.GetCameraImageName(0); }, ""},
        {[&](auto& x) { return n(x.GetContentListCount(0)); }, "0"},
        {[&](auto& x) { return n(x.GetContentListCount(1)); }, "3"},
        {[&](auto& x) { return n(x.GetLinkItemCount(1, 0)); }, "7"},
        {[&](auto& x) { return n(x.GetLinkItemCount(1, 1)); }, "0"},
        {[&](auto& x) { return n(x.GetLinkItemCount(1, 3)); }, "-1"},
        {[&](auto& x) { return n(x.GetLinkCount(1, 0)); }, "8"},
        {[&](auto& x) { return n(x.GetLinkCount(1, 1)); }, "-1"}, // inserted: no count
        {[&](auto& x) { return n(x.GetLinkCount(1, 2)); }, "3"},  // appended: position
        {[&](auto& x) { return x.GetImagePath(1, 0); }, ""},
        {[&](auto& x) { return x.GetImagePath(1, 1); }, "alt1.jpg"},
        {[&](auto& x) { return x.GetImagePath(1, 2); }, "alt3.jpg"},
        {[&](auto& x) { return x.GetExplainText(1, 2); }, "설명 é 😀 <&\">"},
        {[&](auto& x) { return x.GetFontStyle(1, 2); }, "Bold"},
        {[&](auto& x) { return x.GetLinkPath(1, 0, 2); }, folder() + "\\Data\\new.doc"},
        {[&](auto& x) { return x.GetIconTitle(1, 0, 2); }, ""},
        {[&](auto& x) { return n(x.GetAutoRun(1, 0, 2)); }, "0"},
        {[&](auto& x) { return n(x.GetIconType(1, 0, 2)); }, "0"},
        {[&](auto& x) { return x.GetIconTitle(1, 0, 4); }, "Kept"},
        {[&](auto& x) { return n(x.GetAutoRun(1, 0, 4)); }, "1"},
        {[&](auto& x) { return n(x.GetIconType(1, 0, 4)); }, "5"},
        {[&](auto& x) { return n(x.GetIconType(1, 0, 5)); }, "4294967295"}, // the gap
        {[&](auto& x) { return n(x.GetIconType(1, 0, 6)); }, "0"},
        {[&](auto& x) { return n(x.GetAutoRun(1, 0, 5)); }, "0"},
        {[&](auto& x) { return n(x.GetSkinType()); }, "3"},
        {[&](auto& x) { return n(x.GetMotionDetection()); }, "0"},
        {[&](auto& x) { return x.GetProjectFilePath(); }, folder() + "\\Lesson.nvp"},
        {[&](auto& x) { return x.GetDBFilePath(); }, folder() + "\\DB\\Lesson.ndb"},
    };

    CProjectXml built;
    build_project(built, folder());
    ASSERT_EQ(S_OK, built.Save(stored("Lesson.nvp")));
    CProjectXml loaded;
    ASSERT_EQ(S_OK, loaded.InitializeControl(stored("Lesson.nvp")));
    for (const CProjectXml* xml : {&built, &loaded}) {
        SCOPED_TRACE(xml == &built ? "built" : "loaded");
        for (size_t i = 0; i < table.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(table[i].second, table[i].first(*xml));
        }
    }

    // Changes to the loaded document find its elements too, and saving it again writes the
    // namespace once, on the root.
    ASSERT_EQ(S_OK, loaded.RemoveFileInfo(0));
    EXPECT_EQ(img + "a.jpg", loaded.GetCameraImageFullPath(0));
    ASSERT_EQ(S_OK, loaded.Save(stored("again.nvp")));
    for (const char* name : {"Lesson.nvp", "again.nvp"}) {
        SCOPED_TRACE(name);
        const std::string seen = python_read(name);
        EXPECT_THAT(seen, HasSubstr("order xmlns ProjectName MotionDetection DBName SkinType\n"
                                    "nested-xmlns 0\n"));
        EXPECT_THAT(seen, HasSubstr("{urn:QUILLProject}ContentPage|ImagePath=alt3.jpg"
                                    "|ImageIndex=2|LinkCount=3|ExplainText=설명 é 😀 <&\">"
                                    "|FontStyle=Bold\n"));
        EXPECT_THAT(seen, HasSubstr("{urn:QUILLProject}LinkItem|ItemIndex=4|LinkPath="
                                    "|AutoRun=true|IconType=5|IconTitle=Kept\n"));
        // Renumbering after the removal reaches the page written "07" as well.
        EXPECT_THAT(seen, HasSubstr(std::string("{urn:QUILLProject}FileInfo|FileIndex=") +
                                    (name == std::string("Lesson.nvp") ? "07" : "3") +
                                    "|CameraImagePath=seven.jpg\n"));
        const std::string bytes = read_bytes(dir_.file(name));
        EXPECT_THAT(bytes, Not(HasSubstr("\xC3\xA9"))); // no UTF-8 left in the file
        // Characters EUC-KR lacks are written as character references.
        EXPECT_THAT(bytes, HasSubstr("\xBC\xB3\xB8\xED &#233; &#128512; &lt;&amp;&quot;&gt;"));
        EXPECT_THAT(bytes, HasSubstr("\n  <FileInfo")); // indented
    }
}

TEST_F(ProjectXmlTest, OperationsOnMissingElementsFailWithoutChanges) {
    CProjectXml xml;
    EXPECT_EQ(E_FAIL, xml.AddFileInfo("a.jpg"));
    EXPECT_EQ(-1, xml.GetFileInfoCount());
    EXPECT_EQ(E_FAIL, xml.Save(stored("none.nvp")));
    EXPECT_EQ("", xml.GetXml());
    EXPECT_FALSE(fs::exists(dir_.file("none.nvp")));

    ASSERT_EQ(S_OK, xml.CreateProject("P.nvp", "P.ndb", folder()));
    ASSERT_EQ(S_OK, xml.AddFileInfo("a.jpg"));
    const std::string before = xml.GetXml();
    EXPECT_EQ(E_FAIL, xml.RemoveFileInfo(1));
    EXPECT_EQ(E_FAIL, xml.SetCameraImageName(1, "x"));
    EXPECT_EQ(E_FAIL, xml.AddContentPage(1, 8, ""));
    EXPECT_EQ(E_FAIL, xml.InsertContentPage(1, 0, "x.jpg"));
    EXPECT_EQ(E_FAIL, xml.RemoveContentPage(0, 0));
    EXPECT_EQ(E_FAIL, xml.AddLinkItem(0, 0, 0, ""));
    EXPECT_EQ(E_FAIL, xml.RemoveLinkItem(0, 0, 0));
    EXPECT_EQ(E_FAIL, xml.SetIconTitle(0, 0, 0, "t"));
    // Texts an XML file cannot hold are refused rather than written into a file that would
    // not load again.
    EXPECT_EQ(E_INVALIDARG, xml.SetCameraImageName(0, "bad\x01"));
    EXPECT_EQ(E_INVALIDARG, xml.AddFileInfo("\xC3(.jpg"));
    EXPECT_EQ(before, xml.GetXml());
    EXPECT_EQ(1, xml.GetFileInfoCount());
}

TEST_F(ProjectXmlTest, FailedSavesLeaveTheFileAsItWas) {
    CProjectXml xml;
    ASSERT_EQ(S_OK, xml.CreateProject("P.nvp", "P.ndb", folder()));
    write_bytes(dir_.file("P.nvp"), "old content");

    const std::string sheets = dir_.file("program");
    fs::create_directories(sheets);
    SetProgramFolder(FromNativePath(sheets));
    EXPECT_EQ(E_FAIL, xml.Save(stored("P.nvp"))); // no indent.xsl
    write_bytes(sheets + "/indent.xsl", "<xsl:stylesheet");
    EXPECT_EQ(E_FAIL, xml.Save(stored("P.nvp"))); // not a style sheet
    write_bytes(sheets + "/indent.xsl",
                "<xsl:stylesheet version=\"1.0\" "
                "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                "<xsl:template match=\"/\"><xsl:message terminate=\"yes\">no</xsl:message>"
                "</xsl:template></xsl:stylesheet>");
    EXPECT_EQ(XSLT_E_TRANSFORM, xml.Save(stored("P.nvp")));

    SetProgramFolder(FromNativePath(QK318_PROGRAM_DIR));
    EXPECT_EQ(STG_E_CANTSAVE, xml.Save(stored("missing\\P.nvp")));
    EXPECT_EQ("old content", read_bytes(dir_.file("P.nvp")));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("P.nvp", "program", "reader.py"));
}

// Records every outside resource the parser asks for.
std::vector<std::string> loads;
xmlParserInputPtr recording_loader(const char* url, const char*, xmlParserCtxtPtr ctxt) {
    loads.push_back(url != nullptr ? url : "");
    return xmlNewStringInputStream(ctxt, reinterpret_cast<const xmlChar*>("SECRET"));
}

TEST_F(ProjectXmlTest, BadFilesDoNotLoadAndReadNothingElse) {
    write_bytes(dir_.file("secret.txt"), "SECRET");
    const std::string secret = dir_.file("secret.txt");
    std::string bomb = "<!DOCTYPE QUILLProject [<!ENTITY a \"aaaaaaaaaa\">";
    for (char c = 'b'; c <= 'k'; ++c) {
        bomb += std::string("<!ENTITY ") + c + " \"";
        for (int i = 0; i < 10; ++i)
            bomb += std::string("&") + char(c - 1) + ";";
        bomb += "\">";
    }
    bomb += "]><QUILLProject ProjectName=\"&k;\"/>";
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"malformed", "<QUILLProject><FileInfo></QUILLProject>"},
        {"another root", "<Project ProjectName=\"P.nvp\"/>"},
        {"root nested deeper", "<Other><QUILLProject/></Other>"},
        {"empty", ""},
        {"external entity", "<!DOCTYPE QUILLProject [<!ENTITY s SYSTEM \"file://" + secret +
                                "\">]><QUILLProject ProjectName=\"P\">&s;</QUILLProject>"},
        {"external parameter entity",
         "<!DOCTYPE QUILLProject [<!ENTITY % s SYSTEM \"" + secret + "\"> %s;]><QUILLProject/>"},
        {"entity bomb", bomb},
        {"bytes invalid in EUC-KR",
         "<?xml version=\"1.0\" encoding=\"euc-kr\"?><QUILLProject ProjectName=\"\xFF\xFE\"/>"},
        {"bytes invalid in EUC-KR after the root",
         "<?xml version=\"1.0\" encoding=\"euc-kr\"?><QUILLProject/>\xFF\xFE"},
        {"undeclared entity", "<QUILLProject ProjectName=\"&nothing;\"/>"},
    };
    xmlExternalEntityLoader previous = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(recording_loader);
    loads.clear();

    write_bytes(dir_.file("good.nvp"),
                "<?xml version=\"1.0\" encoding=\"euc-kr\"?>\n<QUILLProject "
                "xmlns=\"urn:QUILLProject\" ProjectName=\"\xBC\xF6\xC7\xD0.nvp\">\n"
                "  <FileInfo FileIndex=\"0\" CameraImagePath=\"a.jpg\"/>\n</QUILLProject>\n");
    CProjectXml xml;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(S_OK, xml.InitializeControl(stored("good.nvp")));
        EXPECT_EQ(1, xml.GetFileInfoCount());
        write_bytes(dir_.file("bad.nvp"), c.bytes);
        EXPECT_EQ(E_FAIL, xml.InitializeControl(stored("bad.nvp")));
        EXPECT_TRUE(xml.IsEmpty()); // the previous document is released
        EXPECT_THAT(xml.GetXml(), Not(HasSubstr("SECRET")));
    }
    EXPECT_EQ(E_FAIL, xml.InitializeControl(stored("missing.nvp")));

    // A document type naming an outside file is not read either; the project loads.
    write_bytes(dir_.file("dtd.nvp"), "<!DOCTYPE QUILLProject SYSTEM \"" + secret +
                                          "\"><QUILLProject ProjectName=\"P.nvp\"/>");
    EXPECT_EQ(S_OK, xml.InitializeControl(stored("dtd.nvp")));
    EXPECT_EQ(folder() + "\\P.nvp", xml.GetProjectFilePath());
    xmlSetExternalEntityLoader(previous);
    EXPECT_THAT(loads, ::testing::IsEmpty());
}

TEST_F(ProjectXmlTest, RootSettersChangeOnlyAttributesThatExist) {
    write_bytes(dir_.file("short.nvp"), "<QUILLProject ProjectName=\"\" DBName=\"\" "
                                        "MotionDetection=\" TRUE \" SkinType=\"07\"/>");
    CProjectXml xml;
    ASSERT_EQ(S_OK, xml.InitializeControl(stored("short.nvp")));
    EXPECT_EQ(folder() + "\\", xml.GetProjectFilePath());
    EXPECT_EQ("", xml.GetDBFilePath()); // empty name: no path
    EXPECT_TRUE(xml.GetMotionDetection());
    EXPECT_EQ(7u, xml.GetSkinType());
    ASSERT_EQ(S_OK, xml.SetProjectName("New.nvp"));
    ASSERT_EQ(S_OK, xml.SetDBName("New.ndb"));
    EXPECT_EQ(folder() + "\\DB\\New.ndb", xml.GetDBFilePath());

    write_bytes(dir_.file("bare.nvp"), "<QUILLProject/>");
    ASSERT_EQ(S_OK, xml.InitializeControl(stored("bare.nvp")));
    EXPECT_EQ(E_FAIL, xml.SetProjectName("New.nvp"));
    EXPECT_EQ(E_FAIL, xml.SetSkinType(1));
    EXPECT_EQ(E_FAIL, xml.SetMotionDetection(TRUE));
    EXPECT_EQ("", xml.GetProjectFilePath());
    EXPECT_EQ(0xFFFFFFFFu, xml.GetSkinType());
    EXPECT_FALSE(xml.GetMotionDetection());
    EXPECT_EQ(0, xml.GetFileInfoCount());
    EXPECT_EQ("<QUILLProject/>\n", xml.GetXml());
}

// The first node that the expression selects in the node's document, or null: lookups by index
// answer as these selections do.
xmlNode* xpath_first(xmlNode* context, const std::string& expression) {
    std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContext*)> xpath(
        xmlXPathNewContext(context->doc), xmlXPathFreeContext);
    xpath->node = context;
    std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObject*)> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), xpath.get()),
        xmlXPathFreeObject);
    if (!result || result->nodesetval == nullptr || result->nodesetval->nodeNr == 0)
        return nullptr;
    return result->nodesetval->nodeTab[0];
}

// Every lookup of the object against the selections on its own document.
void expect_lookups_as_selected(const CProjectXml& xml) {
    xmlNode* first = xml.FindFileInfo(0);
    ASSERT_NE(nullptr, first);
    xmlNode* document = reinterpret_cast<xmlNode*>(first->doc);
    std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContext*)> xpath(
        xmlXPathNewContext(first->doc), xmlXPathFreeContext);
    std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObject*)> all(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("//FileInfo"), xpath.get()),
        xmlXPathFreeObject);
    EXPECT_EQ(all->nodesetval->nodeNr, xml.GetFileInfoCount());
    for (int page = -1; page < 12; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const std::string p = std::to_string(page);
        xmlNode* expected = xpath_first(document, "//FileInfo[@FileIndex='" + p + "']");
        ASSERT_EQ(expected, xml.FindFileInfo(page));
        for (int image = 0; image < 3; ++image) {
            xmlNode* content = expected == nullptr
                                   ? nullptr
                                   : xpath_first(expected, ".//ContentPage[@ImageIndex='" +
                                                               std::to_string(image) + "']");
            EXPECT_EQ(content, xml.FindContentPage(page, image)) << "picture " << image;
            for (int item = 0; item < 3; ++item)
                EXPECT_EQ(content == nullptr
                              ? nullptr
                              : xpath_first(content, ".//LinkItem[@ItemIndex='" +
                                                         std::to_string(item) + "']"),
                          xml.FindLinkItem(page, image, item))
                    << "picture " << image << " link " << item;
        }
    }
}

// Pages found by number stay those the selections find after every kind of edit, also in a file
// with pages inside pictures and links, a number written "07", a page without a number and
// numbers that occur twice.
TEST_F(ProjectXmlTest, PageLookupsFollowEveryEdit) {
    write_bytes(dir_.file("odd.nvp"), R"(<QUILLProject xmlns="urn:QUILLProject" ProjectName="P.nvp"
    MotionDetection="false" DBName="P.ndb" SkinType="0">
  <FileInfo FileIndex="0" CameraImagePath="a.jpg">
    <ContentPage ImagePath="c0.jpg" ImageIndex="0" LinkCount="1">
      <LinkItem ItemIndex="0" LinkPath="l0" AutoRun="0" IconType="0"/>
      <FileInfo FileIndex="1" CameraImagePath="inside-picture.jpg"/>
    </ContentPage>
    <ContentPage ImagePath="c1.jpg" ImageIndex="1" LinkCount="2">
      <LinkItem ItemIndex="0"><FileInfo FileIndex="4" CameraImagePath="inside-link.jpg"/></LinkItem>
      <LinkItem ItemIndex="1"><FileInfo FileIndex="2" CameraImagePath="inside-other.jpg"/></LinkItem>
    </ContentPage>
  </FileInfo>
  <FileInfo FileIndex="1" CameraImagePath="b.jpg"><ContentPage ImageIndex="0"/></FileInfo>
  <FileInfo FileIndex="07" CameraImagePath="seven.jpg"/>
  <FileInfo FileIndex="2" CameraImagePath="c.jpg"/>
  <FileInfo FileIndex="4" CameraImagePath="d.jpg"/>
</QUILLProject>)");
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> other(
        xmlReadDoc(reinterpret_cast<const xmlChar*>(
                       "<QUILLProject><FileInfo FileIndex=\"3\" CameraImagePath=\"copied.jpg\">"
                       "<ContentPage ImageIndex=\"0\"><FileInfo FileIndex=\"8\"/></ContentPage>"
                       "</FileInfo></QUILLProject>"),
                   nullptr, nullptr, 0),
        xmlFreeDoc);
    ASSERT_TRUE(other);
    CProjectXml xml;
    CProjectXml second;
    ASSERT_EQ(S_OK, second.CreateProject("Q.nvp", "Q.ndb", folder()));
    ASSERT_EQ(S_OK, second.AddFileInfo("q.jpg"));

    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        {"loaded", [&] { ASSERT_EQ(S_OK, xml.InitializeControl(stored("odd.nvp"))); }},
        {"page appended", [&] { ASSERT_EQ(S_OK, xml.AddFileInfo("e.jpg")); }},
        {"page copied in",
         [&] { ASSERT_EQ(S_OK, xml.AppendNodeCopy(xmlDocGetRootElement(other.get())->children)); }},
        {"picture holding a page removed", [&] { ASSERT_EQ(S_OK, xml.RemoveContentPage(0, 0)); }},
        {"link holding a page replaced", [&] { ASSERT_EQ(S_OK, xml.AddLinkItem(0, 0, 0, "new")); }},
        {"link holding a page removed", [&] { ASSERT_EQ(S_OK, xml.RemoveLinkItem(0, 0, 1)); }},
        {"page inserted", [&] { ASSERT_EQ(1, xml.InsertFileInfo(2, "ins.jpg")); }},
        {"page removed", [&] { ASSERT_EQ(S_OK, xml.RemoveFileInfo(1)); }},
        {"picture and link added",
         [&] {
             ASSERT_EQ(S_OK, xml.AddContentPage(2, 0, "p.jpg"));
             ASSERT_EQ(S_OK, xml.AddLinkItem(2, 0, 1, "l"));
         }},
        {"documents exchanged", [&] { xml.Swap(second); }},
        {"new page in the exchanged document", [&] { ASSERT_EQ(S_OK, xml.AddFileInfo("r.jpg")); }},
        {"exchanged back", [&] { xml.Swap(second); }},
        {"loaded again", [&] { ASSERT_EQ(S_OK, xml.InitializeControl(stored("odd.nvp"))); }},
        {"created afresh",
         [&] {
             ASSERT_EQ(S_OK, xml.CreateProject("N.nvp", "N.ndb", folder()));
             ASSERT_EQ(S_OK, xml.AddFileInfo("n.jpg"));
         }},
    };
    for (const auto& [what, edit] : edits) {
        SCOPED_TRACE(what);
        ASSERT_NO_FATAL_FAILURE(edit());
        ASSERT_NO_FATAL_FAILURE(expect_lookups_as_selected(xml));
        ASSERT_NO_FATAL_FAILURE(expect_lookups_as_selected(second));
    }
}

// Large projects: opening one and listing its pages as the thumbnail strip does takes time in
// proportion to the pages, each page being found by one search. The listing is measured alone as
// well, since at eight thousand pages the parser's own time is the larger part of the whole.
TEST_F(ProjectXmlTest, LargeProjectsOpenAndListInLinearTime) {
    constexpr int kPages = 8000;
    for (const bool open_timed : {true, false}) {
        SCOPED_TRACE(open_timed ? "opened and listed" : "listed");
        std::vector<std::pair<std::string, std::string>> listed;
        const double growth =
            large_project::growth_per_page(100, kPages, [&](int pages, auto start) {
                write_bytes(dir_.file("big.nvp"), large_project::text(pages));
                CProjectXml xml;
                listed.clear();
                listed.reserve(size_t(pages));
                if (open_timed)
                    start();
                ASSERT_EQ(S_OK, xml.InitializeControl(stored("big.nvp")));
                if (!open_timed)
                    start();
                const int count = xml.GetFileInfoCount();
                for (int page = 0; page < count; ++page)
                    listed.emplace_back(xml.GetCameraImageName(page),
                                        xml.GetCameraImageFullPath(page));
            });
        EXPECT_LT(growth, large_project::kLinearGrowth)
            << "a whole-document search per page grows it some eighty times";
        ASSERT_EQ(size_t(kPages), listed.size());
        for (int page = 0; page < kPages; ++page) {
            ASSERT_EQ("Page " + std::to_string(page), listed[size_t(page)].first);
            ASSERT_EQ(folder() + "\\Image\\p" + std::to_string(page) + ".jpg",
                      listed[size_t(page)].second);
        }
    }
}

} // namespace
