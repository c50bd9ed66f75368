// The whole program on real data files: the dialog over the scripted seam and
// the real data access component, from start-up to the final state.

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "engine_support.h"
#include "modpatch.h"
#include "scripted_platform.h"
#include "tavo/cls_data_access.h"

using namespace tavo;
using namespace tavo::testing;
namespace fs = std::filesystem;

// Runs the whole program on copies of real data files, with the platform scripted and the data
// access real. For each test init makes a new scratch folder, platform and program, in that order,
// and cleanup releases them in reverse. Start puts a fixture beside the program, keeps its bytes
// and runs Main, and Apply then presses Return in the dialog. The tests judge the outcome twice:
// on screen through VerifyFinal or the recorded boxes, and on disk through DumpTable or
// FileUnchanged.
class DialogEngineTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ScratchDir> dir_;
    std::unique_ptr<ScriptedPlatform> platform_;
    std::unique_ptr<modPatch> program_;
    fs::path file_;
    std::string before_;

    void Start(const char* fixture) {
        // The fixture is copied so that a test writes to its own file, under the name the program
        // looks for in exeFolder.
        file_ = scratch_copy(FixturePath(fixture), *dir_ / "TAVOData.mdb");
        // Taken before Main, so that opening the file counts among the things that must not change
        // it.
        before_ = ReadBytes(file_);
        program_->Main();
        QVERIFY(Dialog(*program_));
        QVERIFY(Dialog(*program_)->Check1(0)->isChecked());
        QVERIFY(platform_->boxes.isEmpty());
    }

    // The key goes to the dialog, not to a button, and so presses the default button.
    void Apply() { QTest::keyClick(Dialog(*program_), Qt::Key_Return); }

    // applied stands for the table patch alone: it is true even when the history row could not be
    // written.
    void VerifyFinal(bool applied, const QString& text) {
        UpdateMeDialog* f = Dialog(*program_);
        QCOMPARE(f->Check1(1)->isChecked(), applied);
        QCOMPARE(f->lblreason()->text(), text);
        QVERIFY(f->lblreason()->font().bold());
        QVERIFY(!f->cmdOK()->isEnabled());
        QCOMPARE(f->Command1()->text(), QStringLiteral("&Exit"));
        QCOMPARE(f->Panel(1)->text(), applied ? QStringLiteral("Done!") : QStringLiteral("Patch not applied."));
        // The component must be gone by now, so what a test reads next is the file as it was left.
        QCOMPARE(program_->State().objData.get(), nullptr);
    }

    // Equal bytes are not enough: a journal file left beside the data also counts as a change.
    bool FileUnchanged() const { return ReadBytes(file_) == before_ && !fs::exists(file_.string() + "-journal"); }

private slots:
    void init() {
        dir_ = std::make_unique<ScratchDir>();
        platform_ = std::make_unique<ScriptedPlatform>();
        platform_->exeFolder = QString::fromStdString(dir_->path().string());
        // The history row is checked against the current date further down, so the scripted date
        // has to follow the clock.
        platform_->today = QDate::currentDate();
        program_ = std::make_unique<modPatch>(*platform_, QtWindows(),
                                              [] { return std::make_unique<clsDataAccess>(); });
    }

    void cleanup() {
        program_.reset();
        platform_.reset();
        // Objects released with deleteLater wait for an event loop; sending their events here
        // deletes them before the scratch folder goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dir_.reset();
    }

    void applyPatchesTheFileBesideTheProgram() {
        Start("tavo-old.mdb");
        Apply();
        QVERIFY(platform_->boxes.isEmpty());
        VerifyFinal(true, QStringLiteral("Patch successfully applied."));
        const TableDump qkinfo = DumpTable(file_, "QKINFO");
        QCOMPARE(qkinfo.at("40").at("v-factor required"), std::string("95"));
        QCOMPARE(qkinfo.at("28").at("oxidase"), std::string("*"));
        QCOMPARE(DumpTable(file_, "QKTMC").at("12").at("testname"), std::string("V-Factor Required"));
        const TableDump updates = DumpTable(file_, "updates");
        QCOMPARE(updates.size(), std::size_t{4});
        QCOMPARE(updates.at("4").at("reason"), std::string("Patch QK1004-QK Haemophilus V-Factor/Oxidase"));
        // The date is stored with a midnight time, so 2024-11-05 reads back as
        // 2024-11-05T00:00:00.
        QCOMPARE(updates.at("4").at("date"), QDate::currentDate().toString(Qt::ISODate).toStdString() + "T00:00:00");
    }

    void startsFromAnotherFolderWithTheStoredPath() {
        // Start is not used here, as it would put a file beside the program and the stored path
        // would not be needed.
        ScratchDir tavo;
        const fs::path stored = scratch_copy(FixturePath("tavo-new.mdb"), tavo / "TAVOData.mdb");
        platform_->settings[QStringLiteral("TAVO/ZUDData/DataPath")] = QString::fromStdString(stored.string());
        program_->Main();
        QVERIFY(Dialog(*program_));
        QVERIFY(Dialog(*program_)->Check1(0)->isChecked());
        QCOMPARE(QString::fromStdString(program_->State().objData->DataFile()),
                 QString::fromStdString(stored.string()));
        // The local folder is removed when this test returns, before cleanup runs, so the program
        // has to let go of the file first.
        program_.reset();  // leaves without applying
    }

    void cancelBeforeApplyLeavesTheFileUntouched() {
        Start("tavo-old.mdb");
        QTest::mouseClick(Dialog(*program_)->Command1(), Qt::LeftButton);
        QVERIFY(!Dialog(*program_)->isVisible());
        QVERIFY(platform_->boxes.isEmpty());
        program_.reset();  // the program ends; the component goes with it
        QVERIFY(FileUnchanged());
    }

    void missingRow40IsReportedAndNothingChanges() {
        Start("tavo-no-row40.mdb");
        Apply();
        QCOMPARE(platform_->boxes.size(), 1);
        QCOMPARE(platform_->boxes[0].prompt,
                 QStringLiteral("Error : 3021 No current record\r\nPatch Failed to update TAVO Accessory Test File"));
        QCOMPARE(platform_->boxes[0].icon, MsgIcon::Critical);
        QCOMPARE(platform_->boxes[0].buttons, MsgButtons::Ok);
        // The expected title follows the name of the running test executable, without its last
        // suffix.
        QCOMPARE(platform_->boxes[0].title, QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
        VerifyFinal(false, QStringLiteral("The patch was not applied. The data file was not changed."));
        QVERIFY(FileUnchanged());
    }

    void historyWithoutBuildIsReportedAndThePatchStands() {
        Start("tavo-updates-no-build.mdb");
        Apply();
        QCOMPARE(platform_->boxes.size(), 1);
        QCOMPARE(platform_->boxes[0].prompt,
                 QStringLiteral(
                     "Error : 3265 Item not found in the collection: no column named 'Build'\r\nWrite to Update"));
        VerifyFinal(true, QStringLiteral("Patch successfully applied."));
        QCOMPARE(DumpTable(file_, "updates").size(), std::size_t{3});
        // The patched value is in the file although the history row failed, so the two writes do
        // not stand or fall together.
        QCOMPARE(DumpTable(file_, "QKINFO").at("28").at("v-factor required"), std::string("0"));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(tavo_resources);
    DialogEngineTest test;
    // The exit code is non-zero when a test fails, which is how a test runner sees it.
    return QTest::qExec(&test, argc, argv);
}

#include "dialog_engine_test.moc"
