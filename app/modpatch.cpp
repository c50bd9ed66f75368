#include "modpatch.h"

#include "moderr.h"
#include "paths.h"
#include "user_message.h"
#include "virtual_store.h"

namespace tavo {

modPatch::modPatch(Platform& platform, FormViewFactory createView, DataAccessFactory createDataAccess)
    : platform_(platform), create_view_(std::move(createView)), create_data_access_(std::move(createDataAccess)) {}

modPatch::~modPatch() = default;

frmUpdateMe& modPatch::Form() {
    if (!form_) {
        unloaded_.reset();
        form_ = std::make_unique<frmUpdateMe>(*this, create_view_);
    }
    return *form_;
}

frmUpdateMe* modPatch::LoadedForm() const { return form_.get(); }

const FormView* modPatch::Owner() const { return form_ ? form_->View() : nullptr; }

void modPatch::Main() {
    try {
        state_.sPatchName = "Patch QK1004-QK Haemophilus V-Factor/Oxidase";
        state_.sPatchTitle = "TAVO Patch QK1004";
        state_.sPatchReason =
            "This patch will correct the the Orvex QK System Accessory Test database. "
            "V-Factor will be set to 95% required for H.paraphrophilus and 0% for H. aphrophilus. "
            "Oxidase will be set to variable for both species.\r\n";
        // The texts come first: loading the window reads them.
        Form().ShowModeless();
        ReadDataPath();
        if (!OpenDataFile()) {
            EndProgram(kExitStartupRefused);
            return;
        }
        Form().SetChecked(ControlId::Check1_0, true);
        ShowStatus("Connected to TAVO ...");
    } catch (...) {
        ReportError(ErrorFromCurrentException(), "Main Start Up");
    }
}

void modPatch::ReadDataPath() { state_.sDataPath = platform_.GetSetting("TAVO", "ZUDData", "DataPath"); }

std::optional<OpenFailure> modPatch::TryOpen(DataAccess& data, const std::string& path) {
    data.SetDataFile(path);
    data.OpenData();
    if (!data.IsOpen()) return ClassifyOpenFailure(platform_, path, data.OpenError());
    // The journal is made beside the file: without it nothing can be written.
    if (!platform_.FolderIsWritable(ParentFolder(path))) {
        data.CloseData();
        return OpenFailure{OpenRefusal::ReadOnlyFolder, path, {}, {}};
    }
    return std::nullopt;
}

bool modPatch::OpenDataFile() {
    bool result = false;
    try {
        if (!state_.objData) {
            state_.objData = create_data_access_();
            if (!state_.objData) throw Error(429, "The data access component could not be created");
        }
        DataAccess& data = *state_.objData;
        const DataPlace beside = Place(JoinPath(platform_.ExeFolder(), "TAVOData.mdb"));
        DataPlace used = beside;
        std::optional<OpenFailure> failure = TryOpen(data, beside.Opened());
        if (failure) {
            const DataPlace setting = Place(state_.sDataPath);
            std::optional<OpenFailure> second = TryOpen(data, setting.Opened());
            if (!second) used = setting;
            // The first place with a file there says why; only when neither has one is it "not found".
            if (!second || failure->reason == OpenRefusal::NoFile) failure = second;
        }
        if (!failure) {
            result = true;
            if (!used.copy.empty()) {
                virtual_copy_ = used;
                platform_.WriteStandardError(OneLine(VirtualCopyNote(used.named, used.copy)));
            }
            const ProgramVersion v = platform_.Version();
            Form().SetPanelText(2, std::to_string(v.major) + '.' + std::to_string(v.minor) + '.' +
                                       std::to_string(v.revision));
        } else {
            const bool notFound = failure->reason == OpenRefusal::NoFile;
            std::string prompt = StartupMessage(*failure);
            if (notFound) prompt += WhereItLooked(beside.named, state_.sDataPath);
            Tell(prompt, MsgButtons::Ok, notFound ? MsgIcon::None : MsgIcon::Critical, kAppTitle);
        }
    } catch (...) {
        ReportError(ErrorFromCurrentException(), "Initization Connection to DataFile");
    }
    return result;
}

modPatch::DataPlace modPatch::Place(const std::string& named) const {
    return {named, VirtualStoreCopy(platform_, named)};
}

void modPatch::EndProgram(int exitCode) {
    platform_.EndProgram(exitCode);
    // Everything is unloaded at once; the form may be running one of its own
    // events, so it is kept until the next one is made or the program goes.
    if (!form_) return;
    form_->Hide();
    unloaded_ = std::move(form_);
}

void modPatch::UnhandledError(const ErrorRecord& err) {
    Tell("Run-time error '" + std::to_string(err.Number) + "':\r\n\r\n" + err.Description, MsgButtons::Ok,
         MsgIcon::Critical, kAppTitle);
    EndProgram(kExitNotApplied);
}

void modPatch::FormClosed() { platform_.EndProgram(ExitCode()); }

int modPatch::Tell(const std::string& prompt, MsgButtons buttons, MsgIcon icon, const std::string& title) {
    return tavo::Tell(platform_, Owner(), prompt, buttons, icon, title);
}

void modPatch::ShowStatus(const std::string& text) { Form().SetPanelText(1, text); }

void modPatch::ReportError(const ErrorRecord& err, const std::string& context) {
    modERR::ReportError(platform_, Owner(), err, context);
}

Date modPatch::Today() { return platform_.Today(); }

ProgramVersion modPatch::Version() { return platform_.Version(); }

void modPatch::MarkApplied() { Form().SetChecked(ControlId::Check1_1, true); }

void modPatch::ShowOutcome(const std::string& text) {
    frmUpdateMe& form = Form();
    form.SetBold(ControlId::lblreason, true);
    // Which file it was, where that is not the one the user may expect.
    form.SetText(ControlId::lblreason,
                 virtual_copy_ ? text + "\r\n" + VirtualCopyNote(virtual_copy_->named, virtual_copy_->copy) : text);
    platform_.WriteStandardError(OneLine(text));
}

}  // namespace tavo
