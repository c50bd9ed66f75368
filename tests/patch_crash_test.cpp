// The program's patch stopped at every write and flush of the data file and
// its journal: Apply's PatchAccessoryTests and WriteUpdateRecord through the
// real data access component, with the engine's fault hook ending the process
// there. Reopened, the file is byte for byte the original, the patched tables,
// or the patched tables with the history row. Apply's check of the tables
// before them writes nothing, so it has no stop point: the stops sweep the
// writing steps alone, each from a fresh open.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "common/commands.h"
#include "common/crash_sweep.h"
#include "engine_support.h"
#include "recording_host.h"
#include "table/e2e_util.h"
#include "tavo/cls_data_access.h"
#include "tavo/patch.h"

namespace tavo::testing {
namespace {

namespace fs = std::filesystem;

PatchState Connected(const fs::path& file, const jet::FaultPlan& fault) {
    PatchState state;
    state.sPatchName = "Patch QK1004-QK Haemophilus V-Factor/Oxidase";
    auto data = std::make_unique<clsDataAccess>(fault);
    data->SetDataFile(file.string());
    data->OpenData();
    if (!data->IsOpen()) throw std::runtime_error("the data file did not open");
    state.objData = std::move(data);
    return state;
}

// What ApplyPatch does once the tables are found whole.
void WritingSteps(PatchState& state, RecordingHost& host) {
    if (!PatchAccessoryTests(state, host)) throw std::runtime_error("the patch was not applied");
    WriteUpdateRecord(state, host);
    FinishPatch(state, host, true);
    if (!host.reports.empty()) throw std::runtime_error(host.reports.front().description);
}

// The file's bytes before the patch, after PatchAccessoryTests and after
// WriteUpdateRecord, repeats left out: ApplyPatch run from the original a step
// further each time, the file read once closed (Windows lets nobody read it
// beside its writer).
std::vector<std::string> CleanRunImages(const fs::path& original, const fs::path& file) {
    std::vector<std::string> images;
    for (int steps = 0; steps <= 3; ++steps) {
        scratch_copy(original, file);
        RecordingHost host;
        PatchState state = Connected(file, {});
        EXPECT_TRUE(steps < 1 || TablesAreWhole(state, host));
        EXPECT_TRUE(steps < 2 || PatchAccessoryTests(state, host));
        if (steps >= 3) WriteUpdateRecord(state, host);
        FinishPatch(state, host, steps >= 2);
        EXPECT_TRUE(host.reports.empty()) << host.reports.front().description;
        std::string now = ReadBytes(file);
        if (images.empty() || images.back() != now) images.push_back(std::move(now));
    }
    return images;
}

// The works the children run, on the file and a fault plan: Apply's check
// of the tables alone, and its writing steps.
const jet::testsupport::ChildWork check_tables("check_tables", [](const jet::testsupport::ChildArgs& a) {
    RecordingHost host;
    PatchState state = Connected(a.path(0), a.fault(1));
    if (!TablesAreWhole(state, host)) throw std::runtime_error(host.reports.front().description);
});
const jet::testsupport::ChildWork writing_steps("writing_steps", [](const jet::testsupport::ChildArgs& a) {
    RecordingHost host;
    PatchState state = Connected(a.path(0), a.fault(1));
    WritingSteps(state, host);
});

class PatchCrash : public ::testing::TestWithParam<const char*> {};

TEST_P(PatchCrash, EveryStopLeavesTheOriginalOrAPatchedFile) {
    ScratchDir dir;
    const fs::path original = FixturePath(GetParam());
    const fs::path f = dir / "TAVOData.mdb";
    const std::vector<std::string> images = CleanRunImages(original, f);
    ASSERT_EQ(images.size(), 3u) << "the patch and the history row each change the file once";

    // The check before the writes reaches no write or flush: a stop at the first never comes.
    scratch_copy(original, f);
    EXPECT_EQ(check_tables.run(f, jet::FaultPlan{jet::FaultPlan::Action::Stop, 1}), 0);
    EXPECT_TRUE(ReadBytes(f) == images.front());

    const jet::testsupport::CrashSweep sweep = jet::testsupport::sweep_stops(original, f, images, writing_steps);
    std::printf(
        "[ stops    ] %s: %llu stop points tried; left the original %zu times, the patch %zu, the history row %zu\n",
        GetParam(), static_cast<unsigned long long>(sweep.stops - 1), sweep.landed[0], sweep.landed[1],
        sweep.landed[2]);
    for (std::size_t i = 0; i < images.size(); ++i) EXPECT_GT(sweep.landed[i], 0u) << "no stop left image " << i;

    // The completed run, read by an independent reader.
    e2e::expect_mdbtools_reads(f, e2e::kTavoTables);
    if (jet::testsupport::have_mdbtools()) {
        for (const char* table : {"QKINFO", "QKTMC", "updates"})
            EXPECT_EQ(MdbExport(f, table).size(), DumpTable(f, table).size()) << table;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PatchCrash, ::testing::Values("tavo-old.mdb", "tavo-new.mdb", "tavo-full-pages.mdb"),
                         [](const auto& p) {
                             std::string n = fs::path(p.param).stem().string();
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
}  // namespace tavo::testing
