#pragma once
// The QK1004 patch: the accessory-test correction, the history row and the
// Apply sequence that runs them and closes the data file.

#include <memory>
#include <string>

#include "tavo/data_access.h"

namespace tavo {

struct ProgramVersion {
    int major = 0, minor = 0, revision = 0;
};

// What the patch needs from the program around it: the status line, the error
// report, the clock, the version, and the two marks of the finished dialog.
class PatchHost {
public:
    virtual ~PatchHost();
    virtual void ShowStatus(const std::string& text) = 0;
    virtual void ReportError(const ErrorRecord& err, const std::string& context) = 0;
    virtual Date Today() = 0;
    virtual ProgramVersion Version() = 0;
    virtual void MarkApplied() = 0;                         // ticks "Applied the Patch"
    virtual void ShowOutcome(const std::string& text) = 0;  // replaces the description, in bold
};

// modPatch's module state: the patch texts, the stored data path, and the one
// data access instance (empty before the file is opened and after FinishPatch).
struct PatchState {
    std::string sPatchName;
    std::string sPatchTitle;
    std::string sPatchReason;
    std::string sDataPath;
    std::unique_ptr<DataAccess> objData;
};

namespace texts {
inline constexpr char kPatchFailedContext[] = "Patch Failed to update TAVO Accessory Test File";
inline constexpr char kWriteUpdateContext[] = "Write to Update";
inline constexpr char kGettingUpdateInfo[] = "Getting Update information....";
inline constexpr char kDone[] = "Done!";
inline constexpr char kApplied[] = "Patch successfully applied.";
inline constexpr char kDamagedContext[] =
    "TAVO Patch did not change the data file. Repair it in Access first (Compact and Repair Database), then run the patch again.";
inline constexpr char kNotApplied[] = "The patch was not applied. The data file was not changed.";
inline constexpr char kNotAppliedStatus[] = "Patch not applied.";  // panel 1, in place of "Done!"
}  // namespace texts

// Checks the tables the patch changes (QKINFO, QKTMC, updates). A damaged one
// is reported, naming the file and the first problem, and false returned.
bool TablesAreWhole(PatchState& state, PatchHost& host);

// Corrects QKINFO rows 28 and 40 and QKTMC row 12, moving V-Factor into
// "V-Factor Required" on the older layout. All or nothing: on failure the file
// is rolled back, the failure reported, and false returned.
bool PatchAccessoryTests(PatchState& state, PatchHost& host);

// Appends this patch's row to `updates`; reports its own failure.
void WriteUpdateRecord(PatchState& state, PatchHost& host);

// Closes the data file and shows the outcome. Failures are raised.
void FinishPatch(PatchState& state, PatchHost& host, bool applied);

// The Apply button's work up to FinishPatch: nothing is written to a damaged
// table. Returns whether the patch was applied.
bool ApplyPatch(PatchState& state, PatchHost& host);

}  // namespace tavo
