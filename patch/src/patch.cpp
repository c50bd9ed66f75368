#include "tavo/patch.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace tavo {

PatchHost::~PatchHost() = default;

namespace {

const char kComment28[] =
    "Occurs as a normal member of the oral cavity flora. Occasionally isolated from endocarditis. "
    "Phenotypically very similar to H. paraphrophilus except H. aphrophilus does not require V-factor.";
const char kComment40[] =
    "Occurs as a normal member of the oral cavity flora. Occasionally isolated from endocarditis. "
    "Phenotypically very similar to H. aphrophilus except H. paraphrophilus requires V-factor.";

DataAccess& Data(PatchState& state) {
    if (!state.objData) throw Error(errc::ObjectNotSet, "Object variable not set: no data file is connected");
    return *state.objData;
}

std::int16_t ToInteger(int v) {
    if (v < std::numeric_limits<std::int16_t>::min() || v > std::numeric_limits<std::int16_t>::max())
        throw Error(6, "Overflow: " + std::to_string(v) + " does not fit a 16-bit integer");
    return static_cast<std::int16_t>(v);
}

}  // namespace

bool TablesAreWhole(PatchState& state, PatchHost& host) {
    try {
        DataAccess& data = Data(state);
        for (const char* table : {"QKINFO", "QKTMC", "updates"}) {
            const std::vector<std::string> problems = data.CheckTable(table);
            if (problems.empty()) continue;
            std::string description = "The data file " + data.DataFile() + " is damaged: table " + table + ": " +
                                      problems.front();
            if (problems.size() > 1) description += " (and " + std::to_string(problems.size() - 1) + " more problems)";
            host.ReportError(ErrorRecord{jet::errc::Corrupt, description}, texts::kDamagedContext);
            return false;
        }
        return true;
    } catch (...) {
        host.ReportError(ErrorFromCurrentException(), texts::kPatchFailedContext);
        return false;
    }
}

bool PatchAccessoryTests(PatchState& state, PatchHost& host) {
    RecordsetRef rs;
    bool in_transaction = false;
    try {
        DataAccess& data = Data(state);
        data.BeginTrans();
        in_transaction = true;

        auto write = [&](const char* sql, const char* column, const std::string& value) {
            rs = data.OpenRecordset(sql);
            Recordset& r = Use(rs);
            r.Fields().Item(column).SetValue(value);
            r.Update();
        };

        write("Select ID,[Oxidase] from QKINFO where ID = 28", "Oxidase", "*");
        write("Select ID,Comment from QKINFO where ID=28", "comment", kComment28);
        write("Select ID,[Oxidase] from QKINFO where ID = 40", "Oxidase", "*");
        write("Select ID,Comment from QKINFO where ID=40", "comment", kComment40);

        // Only whether the older column can be selected counts; the probe is
        // released before the table it reads is altered.
        rs = data.OpenRecordset("select [v-factor] from QKINFO where ID=28");
        const bool older_layout = rs != nullptr;
        rs.reset();
        if (older_layout) {
            data.ExecuteSql("alter table QKINFO add [V-Factor Required] varchar(2)");
            data.ExecuteSql("Update QKINFO set [V-Factor Required]=[V-Factor]");
            data.ExecuteSql("alter table QKINFO drop column [v-factor]");
        }

        write("Select ID,[v-factor required] from QKINFO where ID = 28", "v-factor required", "0");
        write("Select ID, [v-factor required]  from QKINFO where ID =40", "v-factor required", "95");
        write("Select ID,[TestName] from QKTMC where ID=12", "TestName", "V-Factor Required");

        CloseRecordset(rs);
        data.CommitTrans();
        return true;
    } catch (...) {
        const ErrorRecord err = ErrorFromCurrentException();
        rs.reset();
        if (in_transaction) {
            // A rollback that fails here leaves the engine's journal, which
            // restores the file when it is next opened.
            try {
                state.objData->RollbackTrans();
            } catch (...) {
            }
        }
        host.ReportError(err, texts::kPatchFailedContext);
        return false;
    }
}

void WriteUpdateRecord(PatchState& state, PatchHost& host) {
    RecordsetRef rs;
    try {
        DataAccess& data = Data(state);
        rs = data.OpenRecordset("Select * from updates");
        host.ShowStatus(texts::kGettingUpdateInfo);
        Recordset& r = Use(rs);
        if (!r.Bof() || !r.Eof()) r.MoveLast();
        r.AddNew();
        const ProgramVersion version = host.Version();
        r.Fields().Item("Date").SetValue(host.Today());
        r.Fields().Item("Minor").SetValue(ToInteger(version.minor));
        r.Fields().Item("Build").SetValue(ToInteger(version.revision));
        r.Fields().Item("Reason").SetValue(LeftChars(state.sPatchName, 50));
        r.Update();
        CloseRecordset(rs);
    } catch (...) {
        const ErrorRecord err = ErrorFromCurrentException();
        rs.reset();  // the row begun by AddNew is dropped with it
        host.ReportError(err, texts::kWriteUpdateContext);
    }
}

void FinishPatch(PatchState& state, PatchHost& host, bool applied) {
    Data(state).CloseData();
    state.objData.reset();
    if (applied) host.MarkApplied();
    host.ShowOutcome(applied ? texts::kApplied : texts::kNotApplied);
    host.ShowStatus(applied ? texts::kDone : texts::kNotAppliedStatus);
}

bool ApplyPatch(PatchState& state, PatchHost& host) {
    const bool applied = TablesAreWhole(state, host) && PatchAccessoryTests(state, host);
    if (applied) WriteUpdateRecord(state, host);
    FinishPatch(state, host, applied);
    return applied;
}

}  // namespace tavo
