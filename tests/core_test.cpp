// The program's logic as a user meets it, through a fake window and platform
// and the in-memory data access: start-up and its refusals, Apply, Cancel /
// Exit, the messages, their lines on standard error, and the exit status.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <utility>

#include "core_fakes.h"
#include "fake_data.h"
#include "find_program.h"
#include "moderr.h"
#include "modpatch.h"
#include "paths.h"
#include "user_message.h"
#include "virtual_store.h"

using namespace tavo;
using namespace tavo::testing;

namespace {

// Full paths in this platform's spelling.
std::string At(const std::string& path) {
#ifdef _WIN32
    return JoinPath("C:\\", path);
#else
    return JoinPath("/", path);
#endif
}

const std::string kExeFolder = At("opt/tavo");
const std::string kBeside = At("opt/tavo/TAVOData.mdb");
const std::string kStored = At("srv/tavo data/TAVOData.mdb");
const std::string kCloseAndRetry = "Close TAVO and any other program that uses TAVOData.mdb, then run the patch again.";

class CoreTest : public ::testing::Test {
protected:
    CoreTest() {
        platform_.exeFolder = kExeFolder;
        auto world = world_;
        program_ = std::make_unique<modPatch>(
            platform_,
            [this](FormEvents& events) {
                views_.push_back(std::make_unique<FakeView>(events));
                return views_.back().get();
            },
            [world] { return std::make_unique<FakeData>(world); });
    }

    FakeView& View() { return *views_.back(); }

    void StartConnected() {
        world_->files.insert(kBeside);
        program_->Main();
        ASSERT_NE(program_->LoadedForm(), nullptr);
        ASSERT_TRUE(View().checked[ControlId::Check1_0]);
    }

    bool Logged(const std::string& prefix) const {
        return std::any_of(world_->log.begin(), world_->log.end(),
                           [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
    }

    // Every box the user saw also went to standard error, one line each, in order.
    void ExpectBoxesOnStandardError() const {
        std::vector<std::string> lines;
        for (const BoxCall& b : platform_.boxes) lines.push_back(OneLine(b.prompt));
        std::vector<std::string> boxLines;
        std::copy_if(platform_.errorLines.begin(), platform_.errorLines.end(), std::back_inserter(boxLines),
                     [](const std::string& l) { return l.rfind("Patch ", 0) != 0 && l.rfind("The patch ", 0) != 0; });
        EXPECT_EQ(boxLines, lines);
        for (const std::string& l : platform_.errorLines) EXPECT_EQ(l.find_first_of("\r\n"), std::string::npos) << l;
    }

    std::shared_ptr<FakeWorld> world_ = std::make_shared<FakeWorld>();
    FakePlatform platform_;
    std::vector<std::unique_ptr<FakeView>> views_;
    std::unique_ptr<modPatch> program_;
};

TEST_F(CoreTest, StartUpShowsThePatchAndTheConnection) {
    StartConnected();
    FakeView& v = View();
    EXPECT_TRUE(v.visible);
    EXPECT_EQ(v.texts[ControlId::Form], "TAVO(tm) - Pellomar ");
    EXPECT_EQ(v.texts[ControlId::lblTitle], " TAVO Patch QK1004");
    EXPECT_EQ(v.texts[ControlId::lblreason].rfind("This patch will correct the the Orvex QK System", 0), 0u);
    EXPECT_EQ(v.panels[1], "Connected to TAVO ...");
    EXPECT_EQ(v.panels[2], "1.0.75");
    EXPECT_EQ(v.panels[3], "11/5/2024");
    EXPECT_EQ(v.focus, ControlId::cmdOK);
    EXPECT_FALSE(v.checked[ControlId::Check1_1]);
    EXPECT_TRUE(platform_.boxes.empty());
    EXPECT_TRUE(platform_.errorLines.empty());
    EXPECT_EQ(world_->log, std::vector<std::string>{"OpenData " + kBeside + " -> open"});
}

TEST_F(CoreTest, ApplyMovesTheFocusToExitSoTheKeysStillWork) {
    StartConnected();
    View().PressEnter();
    FakeView& v = View();
    EXPECT_TRUE(v.disabled[ControlId::cmdOK]);
    EXPECT_EQ(v.focus, ControlId::Command1);
    EXPECT_EQ(v.texts[ControlId::Command1], "&Exit");
    EXPECT_EQ(v.tips[ControlId::Command1], "Exit Patch");
    EXPECT_TRUE(v.checked[ControlId::Check1_1]);
    EXPECT_TRUE(v.bold[ControlId::lblreason]);
    EXPECT_EQ(v.texts[ControlId::lblreason], "Patch successfully applied.");
    EXPECT_EQ(v.panels[1], "Done!");
    EXPECT_EQ(platform_.errorLines, std::vector<std::string>{"Patch successfully applied."});

    // Enter now presses Exit: the start question, then the end with status 0.
    platform_.answers = {kAnswerNo};
    View().PressEnter();
    ASSERT_EQ(platform_.boxes.size(), 1u);
    EXPECT_EQ(platform_.boxes[0].prompt, "Would you like to start TAVO now?");
    EXPECT_EQ(platform_.boxes[0].title, "TAVO Update");
    EXPECT_EQ(platform_.boxes[0].buttons, MsgButtons::YesNo);
    EXPECT_TRUE(platform_.boxes[0].owned);
    EXPECT_TRUE(platform_.started.empty());
    EXPECT_FALSE(View().visible);
    EXPECT_EQ(platform_.endCodes, std::vector<int>{kExitApplied});
    ExpectBoxesOnStandardError();
}

TEST_F(CoreTest, ExitStatusSaysWhetherThePatchWasApplied) {
    struct Case {
        const char* name;
        std::string failingQuery;
        std::string missingColumn;
        bool apply;
        int exitCode;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        // clang-format off
        {"cancel before Apply", "", "", false, kExitNotApplied, {}},
        {"table patch failed", "Select ID,[Oxidase] from QKINFO where ID = 40", "", true, kExitNotApplied,
         {"Error : 3021 No current record Patch Failed to update TAVO Accessory Test File",
          "The patch was not applied. The data file was not changed.", "Would you like to start TAVO now?"}},
        {"history row failed", "", "Build", true, kExitApplied,
         {"Error : 3265 Item not found in the collection: no column named 'Build' Write to Update",
          "Patch successfully applied.", "Would you like to start TAVO now?"}},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        program_.reset();
        world_ = std::make_shared<FakeWorld>();
        platform_ = FakePlatform{};
        platform_.exeFolder = kExeFolder;
        views_.clear();
        auto world = world_;
        program_ = std::make_unique<modPatch>(
            platform_,
            [this](FormEvents& events) {
                views_.push_back(std::make_unique<FakeView>(events));
                return views_.back().get();
            },
            [world] { return std::make_unique<FakeData>(world); });
        if (!c.failingQuery.empty()) world_->rows[c.failingQuery] = 0;
        if (!c.missingColumn.empty()) world_->missing_columns.insert(c.missingColumn);
        StartConnected();
        if (c.apply) View().PressEnter();
        View().PressEscape();
        EXPECT_EQ(platform_.endCodes, std::vector<int>{c.exitCode});
        EXPECT_EQ(platform_.errorLines, c.messages);
        ExpectBoxesOnStandardError();
    }
}

TEST_F(CoreTest, TitleBarCloseEndsWithTheStatusSoFar) {
    StartConnected();
    View().Close();
    EXPECT_EQ(platform_.endCodes, std::vector<int>{kExitNotApplied});
    EXPECT_TRUE(platform_.boxes.empty());
}

TEST_F(CoreTest, UnhandledFailureInApplyReportsAndEnds) {
    world_->close_fails = true;
    StartConnected();
    View().PressEnter();
    ASSERT_EQ(platform_.boxes.size(), 1u);
    EXPECT_EQ(platform_.boxes[0].prompt, "Run-time error '3040':\r\n\r\nDisk I/O error during close");
    EXPECT_EQ(platform_.boxes[0].title, "TAVO Patch");
    EXPECT_EQ(platform_.errorLines, std::vector<std::string>{"Run-time error '3040': Disk I/O error during close"});
    EXPECT_EQ(platform_.endCodes, std::vector<int>{kExitNotApplied});
    EXPECT_EQ(program_->LoadedForm(), nullptr);
    EXPECT_FALSE(View().visible);
    program_.reset();
    EXPECT_TRUE(views_.back()->unloaded);
}

TEST_F(CoreTest, ExitStartsTavoFromTheProgramFolderThenThePath) {
    struct Case {
        const char* name;
        std::set<std::string> programs;
        std::string started;
    };
    const std::vector<Case> cases = {
        {"beside the patch", {At("opt/tavo/TAVO.exe"), At("usr/bin/TAVO.exe")}, At("opt/tavo/TAVO.exe")},
        {"on the path", {At("usr/bin/TAVO.exe")}, At("usr/bin/TAVO.exe")},
        {"only in the current folder", {"TAVO.exe", JoinPath(".", "TAVO.exe")}, ""},
#ifdef _WIN32
        {"on a share on the path", {"\\\\srv\\tavo\\TAVO.exe"}, "\\\\srv\\tavo\\TAVO.exe"},
        {"only in folders relative to the current drive", {"\\rooted\\TAVO.exe", "D:drive\\TAVO.exe"}, ""},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform_.programs = c.programs;
        platform_.searchPath = {".", "", "\\rooted", "D:drive", At("usr/bin"), "\\\\srv\\tavo"};
        EXPECT_EQ(FindProgram(platform_, "TAVO.exe"), c.started);
    }
    StartConnected();
    View().PressEnter();
    platform_.programs = {At("usr/bin/TAVO.exe")};
    platform_.answers = {kAnswerYes};
    View().PressEscape();
    EXPECT_EQ(platform_.started, std::vector<std::string>{At("usr/bin/TAVO.exe")});
    EXPECT_EQ(platform_.startStyle, WindowStyle::MinimizedFocus);
    EXPECT_EQ(platform_.boxes.size(), 1u);
}

TEST_F(CoreTest, ExitWithoutTavoSaysSoAndStillEnds) {
    StartConnected();
    View().PressEnter();
    platform_.answers = {kAnswerYes};
    View().PressEscape();
    ASSERT_EQ(platform_.boxes.size(), 2u);
    EXPECT_EQ(platform_.boxes[1].prompt, "Could not find TAVO... please select from your Program Files menu");
    EXPECT_EQ(platform_.boxes[1].title, "TAVO Patch");
    EXPECT_TRUE(platform_.started.empty());
    EXPECT_EQ(platform_.endCodes, std::vector<int>{kExitApplied});
    ExpectBoxesOnStandardError();
}

TEST(ErrorReport, TextIconAndTitle) {
    struct Case {
        std::int32_t number;
        std::string description, context, message;
    };
    const std::vector<Case> cases = {
        {3265, "Item not found", "Write to Update", "Error : 3265 Item not found\r\nWrite to Update"},
        {-2147217900, "Syntax error", "Main Start Up", "Error : -2147217900 Syntax error\r\nMain Start Up"},
    };
    for (const Case& c : cases) {
        FakePlatform platform;
        modERR::ReportError(platform, nullptr, ErrorRecord{c.number, c.description}, c.context);
        ASSERT_EQ(platform.boxes.size(), 1u);
        EXPECT_EQ(platform.boxes[0].prompt, c.message);
        EXPECT_EQ(platform.boxes[0].icon, MsgIcon::Critical);
        EXPECT_EQ(platform.boxes[0].buttons, MsgButtons::Ok);
        EXPECT_EQ(platform.boxes[0].title, "TAVOQKPatch");
        EXPECT_EQ(platform.errorLines, std::vector<std::string>{OneLine(c.message)});
    }
}

TEST(OneLine, LineBreaksBecomeOneSpace) {
    EXPECT_EQ(OneLine("a\r\nb"), "a b");
    EXPECT_EQ(OneLine("a:\r\n\r\nb\n"), "a: b");
    EXPECT_EQ(OneLine("\r\nplain"), "plain");
}

// Start-up refusals: where the file is, what the engine said, and the one message the user gets.
struct Refusal {
    const char* name;
    std::map<std::string, ErrorRecord> refusals;  // by path
    std::set<std::string> opens;                  // paths that open
    std::set<std::string> lockFiles;
    std::set<std::string> readOnlyFolders;
    bool provesLockFiles;
    std::string dataPath;               // the stored setting
    std::vector<std::string> expected;  // parts of the message, in order; empty: not found
    // Printed by name: gtest's default dump of its bytes holds pointers, so the
    // test's listed name would change from run to run.
    friend void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }
};

class StartupRefusal : public CoreTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(StartupRefusal, EachReasonHasItsOwnMessage) {
    const Refusal& r = GetParam();
    world_->refusals = r.refusals;
    world_->files = r.opens;
    platform_.files = r.lockFiles;
    platform_.readOnlyFolders = r.readOnlyFolders;
    platform_.provesLockFiles = r.provesLockFiles;
    if (!r.dataPath.empty()) platform_.settings["TAVO/ZUDData/DataPath"] = r.dataPath;
    program_->Main();

    ASSERT_EQ(platform_.boxes.size(), 1u);
    const BoxCall& box = platform_.boxes[0];
    EXPECT_EQ(box.title, "TAVO Patch");
    EXPECT_EQ(box.buttons, MsgButtons::Ok);
    if (r.expected.empty()) {
        // The old text first, then where it looked: the setting as read.
        EXPECT_EQ(box.prompt.rfind(texts::kNotFound, 0), 0u) << box.prompt;
        const std::string setting = r.dataPath.empty() ? "the setting is not there" : "\"" + r.dataPath + "\"";
        for (const std::string& place :
             {"- beside the patch: " + kBeside + "\r\n", "- at TAVO's DataPath setting: " + setting})
            EXPECT_NE(box.prompt.find(place), std::string::npos) << "missing \"" << place << "\" in: " << box.prompt;
        EXPECT_EQ(box.icon, MsgIcon::None);
    } else {
        EXPECT_NE(box.prompt, texts::kNotFound);
        EXPECT_EQ(box.icon, MsgIcon::Critical);
        std::size_t at = 0;
        for (const std::string& part : r.expected) {
            const std::size_t found = box.prompt.find(part, at);
            EXPECT_NE(found, std::string::npos) << "missing \"" << part << "\" in: " << box.prompt;
            if (found != std::string::npos) at = found + part.size();
        }
    }
    EXPECT_EQ(platform_.errorLines, std::vector<std::string>{OneLine(box.prompt)});
    EXPECT_EQ(platform_.endCodes, std::vector<int>{kExitStartupRefused});
    EXPECT_EQ(program_->LoadedForm(), nullptr);
    EXPECT_FALSE(View().visible);
    // Nothing was left open, nothing written.
    EXPECT_FALSE(Logged("Begin"));
    EXPECT_FALSE(program_->State().objData && program_->State().objData->IsOpen());
}

const ErrorRecord kInUse{3045, "The database file is in use by another program."};
const ErrorRecord kLockFileSays{3045, "The database file is open in another program (its lock file exists)."};
const ErrorRecord kReadOnly{3027, "The database file is read-only."};
const ErrorRecord kDamaged{3049, "The database file is damaged: page 0 is not a database header"};

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Reasons, StartupRefusal,
    ::testing::Values(
        Refusal{"NoFileAnywhere", {}, {}, {}, {}, false, "", {}},
        Refusal{"NoFileAtTheStoredPathEither", {}, {}, {}, {}, false, kStored, {}},
        Refusal{"InUse", {{kBeside, kInUse}}, {}, {}, {}, false, "",
                {"The data file " + kBeside + " is in use by another program", kCloseAndRetry}},
        Refusal{"LockFileBeside", {{kBeside, kLockFileSays}}, {}, {At("opt/tavo/TAVOData.LDB")}, {}, false, "",
                {"The data file " + kBeside, "its lock file " + At("opt/tavo/TAVOData.LDB") + " exists", kCloseAndRetry,
                 "the lock file " + At("opt/tavo/TAVOData.LDB") + " is left over and may be deleted"}},
        Refusal{"LockFileWhereTheEngineProvesUse", {{kBeside, kInUse}}, {}, {At("opt/tavo/TAVOData.ldb")}, {}, true, "",
                {"The data file " + kBeside + " is in use by another program", kCloseAndRetry}},
        Refusal{"ReadOnlyFile", {{kBeside, kReadOnly}}, {}, {}, {}, false, "",
                {"The data file " + kBeside + " is read-only", "Make the file writable"}},
        Refusal{"ReadOnlyFolder", {}, {kBeside}, {}, {kExeFolder}, false, "",
                {"The folder " + kExeFolder + " that holds the data file " + kBeside + " is read-only",
                 "Make the folder writable"}},
        Refusal{"Damaged", {{kBeside, kDamaged}}, {}, {}, {}, false, "",
                {"The data file " + kBeside + " is damaged or is not a TAVO data file", kDamaged.Description}},
        Refusal{"NotADataFile", {{kBeside, {3343, "Unrecognized database format"}}}, {}, {}, {}, false, "",
                {"is damaged or is not a TAVO data file", "Unrecognized database format"}},
        Refusal{"OtherRefusal", {{kBeside, {3051, "The database file cannot be opened (I/O error)."}}}, {}, {}, {},
                false, "", {"The data file " + kBeside + " cannot be opened", "(I/O error).", "(error 3051)"}},
        Refusal{"StoredPathInUse", {{kStored, kInUse}}, {}, {}, {}, false, kStored,
                {"The data file " + kStored + " is in use"}},
        Refusal{"BesideDamagedStoredMissing", {{kBeside, kDamaged}}, {}, {}, {}, false, kStored,
                {"The data file " + kBeside + " is damaged"}}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on

TEST_F(CoreTest, AFileThatOpensAtTheStoredPathWinsOverARefusalBeside) {
    world_->refusals[kBeside] = kDamaged;
    world_->files.insert(kStored);
    platform_.settings["TAVO/ZUDData/DataPath"] = kStored;
    program_->Main();
    EXPECT_TRUE(platform_.boxes.empty());
    EXPECT_EQ(program_->State().objData->DataFile(), kStored);
    EXPECT_TRUE(View().checked[ControlId::Check1_0]);
}

// TAVO under Program Files, virtualised: the account's copy is the file it uses.
TEST_F(CoreTest, TheAccountsVirtualStoreCopyIsTheFilePatched) {
    const std::string folder = "C:\\Program Files (x86)\\TAVO";
    const std::string named = JoinPath(folder, "TAVOData.mdb");
    const std::string copy = "C:\\Users\\lab\\AppData\\Local\\VirtualStore\\Program Files (x86)\\TAVO\\TAVOData.mdb";
    platform_.exeFolder = folder;
    platform_.virtualised = {"C:\\Program Files", "C:\\Program Files (x86)", "C:\\Windows"};
    platform_.virtualStore = "C:\\Users\\lab\\AppData\\Local\\VirtualStore";
    platform_.files.insert(copy);
    world_->files.insert(named);
    world_->files.insert(copy);
    program_->Main();
    ASSERT_TRUE(platform_.boxes.empty());
    EXPECT_EQ(program_->State().objData->DataFile(), copy);
    const std::string note = "The data file patched is " + copy + ", the copy Windows keeps for your account of " +
                             named + " (TAVO uses that copy).";
    EXPECT_EQ(platform_.errorLines, std::vector<std::string>{note});
    View().PressEnter();
    EXPECT_EQ(View().texts[ControlId::lblreason], "Patch successfully applied.\r\n" + note);
    EXPECT_EQ(world_->log.front(), "OpenData " + copy + " -> open");
}

TEST(VirtualStore, OnlyACopyBelowAVirtualisedFolderCounts) {
    FakePlatform p;
    p.virtualised = {"C:\\Program Files", "C:\\Program Files (x86)\\", "C:\\Windows"};
    p.virtualStore = "C:\\Users\\lab\\AppData\\Local\\VirtualStore";
    const std::string store = p.virtualStore + "\\";
    struct Case {
        const char* what;
        std::string path, copy;  // the copy is made when given
        bool found;
    };
    const Case cases[] = {
        {"below Program Files (x86)", "C:\\Program Files (x86)\\TAVO\\TAVOData.mdb",
         store + "Program Files (x86)\\TAVO\\TAVOData.mdb", true},
        {"below Windows, other letter case", "c:\\windows\\TAVO\\TAVOData.mdb", store + "windows\\TAVO\\TAVOData.mdb",
         true},
        {"forward slashes", "C:/Program Files/TAVO/TAVOData.mdb", store + "Program Files\\TAVO\\TAVOData.mdb", true},
        {"no copy yet", "C:\\Program Files\\TAVO\\TAVOData.mdb", "", false},
        {"a folder that only starts alike", "C:\\Program Files2\\TAVO\\TAVOData.mdb",
         store + "Program Files2\\TAVO\\TAVOData.mdb", false},
        {"not virtualised", "C:\\TAVO\\TAVOData.mdb", store + "TAVO\\TAVOData.mdb", false},
        {"a share", "\\\\srv\\Program Files\\TAVOData.mdb", store + "srv\\Program Files\\TAVOData.mdb", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p.files.clear();
        if (!c.copy.empty()) p.files.insert(c.copy);
        EXPECT_EQ(VirtualStoreCopy(p, c.path), c.found ? c.copy : std::string());
    }
    p.virtualStore.clear();  // a platform without virtualisation
    p.files.insert(store + "Program Files\\TAVO\\TAVOData.mdb");
    EXPECT_EQ(VirtualStoreCopy(p, "C:\\Program Files\\TAVO\\TAVOData.mdb"), "");
}

TEST_F(CoreTest, ReadOnlyFolderClosesTheFileItOpened) {
    world_->files.insert(kBeside);
    platform_.readOnlyFolders.insert(kExeFolder);
    program_->Main();
    EXPECT_EQ(world_->log,
              (std::vector<std::string>{"OpenData " + kBeside + " -> open", "CloseData", "OpenData  -> closed"}));
}

}  // namespace

namespace {

// Both front-ends draw from the table: every control is in it once, with the keyboard roles as designed.
TEST(ControlTable, OneRowPerControlAndTheKeyboardRoles) {
    const FormSpec& form = UpdateMeDesign();
    EXPECT_EQ(form.caption, "TAVO Patch");
    EXPECT_EQ(TwipsToPixels(form.clientWidthTwips), 410);
    EXPECT_EQ(TwipsToPixels(form.clientHeightTwips), 228);
    std::set<ControlId> ids;
    std::set<int> tabs;
    std::vector<std::string_view> defaults, cancels, stops;
    for (const ControlSpec& c : form.controls) {
        EXPECT_TRUE(ids.insert(c.id).second) << c.name;
        if (c.tabIndex >= 0) {
            EXPECT_TRUE(tabs.insert(c.tabIndex).second) << c.name;
        }
        if (c.isDefault) defaults.push_back(c.name);
        if (c.isCancel) cancels.push_back(c.name);
        if (c.tabStop) stops.push_back(c.name);
        EXPECT_EQ(&Control(c.id), &c);
        EXPECT_EQ(c.container, c.kind == ControlKind::CheckBox ? ControlId::Frame1 : ControlId::Form) << c.name;
    }
    EXPECT_EQ(ids.size(), 9u);
    EXPECT_EQ(tabs, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(defaults, std::vector<std::string_view>{"cmdOK"});
    EXPECT_EQ(cancels, std::vector<std::string_view>{"Command1"});
    EXPECT_EQ(stops, (std::vector<std::string_view>{"cmdOK", "Command1"}));
    ASSERT_EQ(form.panels.size(), 3u);
    EXPECT_EQ(form.panels[0].widthTwips + form.panels[1].widthTwips + form.panels[2].widthTwips, 6095);
    EXPECT_EQ(TwipsToPixels(1000, 144), 100);  // 1000 twips at 144 dpi
    EXPECT_EQ(TwipsToPixels(6150, 96), TwipsToPixels(6150));
}

// Whatever the numbers, every control lies inside its container's client
// area and none covers another in the same container (a line crossing a box
// counts): otherwise either front-end would draw a broken window.
TEST(ControlTable, ControlsLieInsideTheirContainerWithoutOverlapping) {
    const FormSpec& form = UpdateMeDesign();
    const auto size_of = [&](ControlId container) {
        if (container == ControlId::Form) return std::pair{form.clientWidthTwips, form.clientHeightTwips};
        const TwipsRect& r = Control(container).rect;
        return std::pair{r.width, r.height};
    };
    for (const ControlSpec& c : form.controls) {
        const auto [width, height] = size_of(c.container);
        EXPECT_GE(c.rect.left, 0) << c.name;
        EXPECT_GE(c.rect.top, 0) << c.name;
        EXPECT_LE(c.rect.left + c.rect.width, width) << c.name;
        EXPECT_LE(c.rect.top + c.rect.height, height) << c.name;
        for (const ControlSpec& other : form.controls) {
            if (&other == &c || other.container != c.container) continue;
            const TwipsRect &a = c.rect, &b = other.rect;
            // A line has no height; it still overlaps a box it runs through.
            const bool overlap = a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
                                 b.top < a.top + a.height;
            EXPECT_FALSE(overlap) << c.name << " and " << other.name << " overlap";
        }
    }
}

}  // namespace
