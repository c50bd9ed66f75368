// The dialog as a user drives it, over the scripted seam and the in-memory
// data access: start-up, Apply, Cancel / Exit and the messages on the way.

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "fake_data.h"
#include "find_program.h"
#include "modpatch.h"
#include "scripted_platform.h"

using namespace tavo;
using namespace tavo::testing;

namespace {

// Drives the dialog with keys and clicks while a FakeWorld stands in for the data file and a
// ScriptedPlatform for message boxes, settings, date and program starts. A test prepares the world
// first, then StartConnected runs Main and Apply presses Return, and the checks read the widgets,
// the recorded boxes and the world's log. The log is ordered, so it also proves what was tried
// first and what was not touched. One test leaves the program out and compares each row of the
// design table with its widget; the last ones use the real platform on temporary folders.
const QString kReason = QStringLiteral(
    "This patch will correct the the Orvex QK System Accessory Test database. V-Factor will be set to 95% required "
    "for H.paraphrophilus and 0% for H. aphrophilus. Oxidase will be set to variable for both species.\r\n");
const QString kNotFound = QStringLiteral(
    "TAVO Patch failed to locate the TAVOData.mdb data file... the patch cannot update TAVO.\r\n"
    "Please be sure that TAVO is installed on this computer and the patch EXE is copied to the folder that contains "
    "the TAVO.EXE file. If you continue to experience problems, contact Holvane Technical Service.");
const QString kStartQuestion = QStringLiteral("Would you like to start TAVO now?");
const QString kCouldNotFind = QStringLiteral("Could not find TAVO... please select from your Program Files menu");

// The content hardly matters to a search; what counts is the owner's execute bit. Passing false
// leaves it out, which gives a file of the right name that is not a program.
void MakeProgram(const QString& path, bool executable = true) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n");
    f.close();
    QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
    if (executable) p |= QFile::ExeOwner;
    f.setPermissions(p);
}

// Restores the current folder and one environment variable however a test ends.
struct CurrentFolderGuard {
    QString saved = QDir::currentPath();
    // QVERIFY and QCOMPARE leave a test by returning from it, so a destructor is reached on
    // failure as well.
    ~CurrentFolderGuard() { QDir::setCurrent(saved); }
};
struct EnvGuard {
    explicit EnvGuard(const char* n) : name(n), saved(qgetenv(n)), was_set(qEnvironmentVariableIsSet(n)) {}
    ~EnvGuard() {
        // qgetenv gives an empty array both for an unset variable and for an empty one. was_set
        // tells them apart, so a variable that did not exist is removed again and not left behind
        // empty.
        if (was_set) qputenv(name, saved);
        else qunsetenv(name);
    }
    // The pointer is kept, not the text, so the name must outlive the guard; a string literal
    // does.
    const char* name;
    QByteArray saved;
    bool was_set;
};

// The documented rule: 15 twips to the pixel at 96 dpi, to the nearest pixel.
// Qt lays out in pixels of 96 to the inch and scales them to the screen.
int Px(int twips) { return static_cast<int>(std::lround(twips * 96 / 1440.0)); }

// A string_view need not end in a null character, so the length is passed along.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Where a control of the table lands: its box, or for a line a box one pixel
// thick from one end to the other.
QRect Placed(const ControlSpec& c) {
    const TwipsRect& r = c.rect;
    if (c.kind != ControlKind::Line) return {Px(r.left), Px(r.top), Px(r.width), Px(r.height)};
    // Both ends are rounded and then subtracted, so the line ends where its right edge falls. With
    // left 7 and width 16 the ends are Px(7) = 0 and Px(23) = 2, which makes 2 pixels, while
    // Px(16) alone gives 1. A height of 0 gives a difference of 0, which max lifts to 1.
    return {Px(r.left), Px(r.top), std::max(1, Px(r.left + r.width) - Px(r.left)),
            std::max(1, Px(r.top + r.height) - Px(r.top))};
}

// A control's caption as its kind shows it.
QString Caption(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    // QAbstractButton is the common base of push buttons and check boxes, so this one cast serves
    // both.
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    if (auto* frame = qobject_cast<QGroupBox*>(w)) return frame->title();
    // A widget without a caption gives a null string. It compares equal to an empty one, so a row
    // with no text still matches.
    return {};
}

bool IsKind(QWidget* w, ControlKind kind) {
    switch (kind) {
        // The form is the window itself and not a widget placed on it, so a row of this kind would
        // be reported as a mismatch.
        case ControlKind::Form: return false;
        case ControlKind::Label: return qobject_cast<QLabel*>(w) != nullptr;
        case ControlKind::CommandButton: return qobject_cast<QPushButton*>(w) != nullptr;
        case ControlKind::Frame: return qobject_cast<QGroupBox*>(w) != nullptr;
        case ControlKind::CheckBox: return qobject_cast<QCheckBox*>(w) != nullptr;
        case ControlKind::Line: {
            auto* frame = qobject_cast<QFrame*>(w);
            // QLabel derives from QFrame, so a label drawn with a line shape would pass the first
            // two checks; the last one rules it out.
            return frame && frame->frameShape() == QFrame::HLine && !qobject_cast<QLabel*>(w);
        }
        case ControlKind::StatusBar: return qobject_cast<QStatusBar*>(w) != nullptr;
    }
    // Reached only by a value outside the enumerators. With no default in the switch, a compiler
    // can still warn when a new kind is not handled.
    return false;
}

QFont ToFont(const FontSpec& f) {
    QFont font(Q(f.face));
    font.setPointSizeF(f.points);
    font.setBold(f.bold);
    font.setItalic(f.italic);
    return font;
}

// Compares the four things a FontSpec can state. QFont's own comparison weighs further attributes,
// which could differ without the design saying so. A font sized in pixels reports a point size of
// -1 and so does not match one sized in points.
bool SameFont(const QFont& font, const QFont& want) {
    return font.family() == want.family() && font.pointSizeF() == want.pointSizeF() && font.bold() == want.bold() &&
           font.italic() == want.italic();
}

QColor ToColor(const Rgb& c) { return QColor(c.red, c.green, c.blue); }

// Used in failure messages: a box at 8,16 that is 200 wide and 24 high reads "8,16 200x24".
QString Text(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A window with nothing behind it: what the table alone draws.
struct NoEvents final : FormEvents {
    // The handlers do nothing, so the clicks made while checking the drawing change no caption and
    // start no patch.
    void cmdOK_Click() override {}
    void Command1_Click() override {}
    void Form_Unload() override {}
};

bool Logged(const FakeWorld& w, const std::string& prefix) {
    // rfind with position 0 can match at the start only, so this is a prefix test: an entry that
    // has the text further in does not count.
    return std::any_of(w.log.begin(), w.log.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
}

}  // namespace

class DialogTest : public QObject {
    Q_OBJECT

private:
    // Unlike the members below, this folder lives as long as the test object, so a file put there
    // by one test or data row is still there for the next.
    QTemporaryDir exeDir_;
    // Shared with the factory and the fake component, so the log can still be read after the
    // program has released its component.
    std::shared_ptr<FakeWorld> world_;
    std::unique_ptr<ScriptedPlatform> platform_;
    std::unique_ptr<modPatch> program_;

    // The program's path is compared with this one as text, in the world's file set and in the
    // log, so the separators have to be the native ones.
    QString BesideExe() const { return QDir::toNativeSeparators(exeDir_.filePath(QStringLiteral("TAVOData.mdb"))); }
    UpdateMeDialog* Form() const { return Dialog(*program_); }

    // Started from TAVO's folder: the data file lies beside the program.
    void StartConnected() {
        // No file is written: the path's presence in this set is what lets the fake open it. It
        // has to be there before Main, which makes the attempt.
        world_->files.insert(BesideExe().toStdString());
        program_->Main();
        QVERIFY(Form());
        // Key and focus checks need a window that is really on screen, and showing it may take a
        // moment.
        QVERIFY(QTest::qWaitForWindowExposed(Form()));
    }

    void Apply() {
        QTest::keyClick(Form(), Qt::Key_Return);
        // The click is handled before keyClick returns, so a disabled button here proves that the
        // handler ran. A test in which the form is unloaded during the click cannot use this
        // helper.
        QVERIFY(!Form()->cmdOK()->isEnabled());
    }

    // The part common to both outcomes: whether or not the patch went in, Apply is spent, the
    // other button now means Exit and the component has been released.
    void VerifyAfterApply(bool applied, const QString& text) {
        UpdateMeDialog* f = Form();
        QVERIFY(f->Check1(0)->isChecked());
        QCOMPARE(f->Check1(1)->isChecked(), applied);
        QCOMPARE(f->lblreason()->text(), text);
        QVERIFY(f->lblreason()->font().bold());
        QVERIFY(!f->cmdOK()->isEnabled());
        QCOMPARE(f->Command1()->text(), QStringLiteral("&Exit"));
        QCOMPARE(f->Command1()->toolTip(), QStringLiteral("Exit Patch"));
        QCOMPARE(f->Panel(1)->text(), applied ? QStringLiteral("Done!") : QStringLiteral("Patch not applied."));
        QCOMPARE(program_->State().objData.get(), nullptr);
        // As the last entry, it shows that nothing touched the data after the close.
        QCOMPARE(world_->log.back(), std::string("CloseData"));
    }

private slots:
    void init() {
        QVERIFY(exeDir_.isValid());
        world_ = std::make_shared<FakeWorld>();
        platform_ = std::make_unique<ScriptedPlatform>();
        platform_->exeFolder = exeDir_.path();
        // A lambda cannot capture a member by itself. The local copy gives the factory its own
        // share of the world instead of a pointer to this test object.
        auto world = world_;
        program_ = std::make_unique<modPatch>(*platform_, QtWindows(),
                                              [world] { return std::make_unique<FakeData>(world); });
    }

    void cleanup() {
        // The program was built on *platform_, so it goes first.
        program_.reset();
        platform_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void firstStateShowsThePatchAndTheConnection() {
        // This path is not in the world's file set. Had the program tried it, the log compared at
        // the end would hold a second OpenData entry.
        platform_->settings[QStringLiteral("TAVO/ZUDData/DataPath")] = QStringLiteral("/elsewhere/TAVOData.mdb");
        StartConnected();
        UpdateMeDialog* f = Form();
        QCOMPARE(f->windowTitle(), QStringLiteral("TAVO(tm) - Pellomar "));
        QCOMPARE(f->lblTitle()->text(), QStringLiteral(" TAVO Patch QK1004"));
        QCOMPARE(f->lblreason()->text(), kReason);
        QVERIFY(!f->lblreason()->font().bold());
        QVERIFY(f->Check1(0)->isChecked());
        QVERIFY(!f->Check1(1)->isChecked());
        QCOMPARE(f->Panel(1)->text(), QStringLiteral("Connected to TAVO ..."));
        QCOMPARE(f->Panel(2)->text(), QStringLiteral("1.0.75"));
        // The user's short date; in the C locale its own (%m/%d/%y), not Qt's "5 Nov 2024".
        QCOMPARE(f->Panel(3)->text(), QLocale::system().language() == QLocale::C
                                          ? QStringLiteral("11/05/24")
                                          : QLocale::system().toString(QDate(2024, 11, 5), QLocale::ShortFormat));
        QVERIFY(f->cmdOK()->isEnabled());
        QVERIFY(f->cmdOK()->isDefault());
        QCOMPARE(f->cmdOK()->text(), QStringLiteral("&Apply"));
        QCOMPARE(f->cmdOK()->toolTip(), QStringLiteral("Click to apply the patch"));
        QCOMPARE(f->Command1()->text(), QStringLiteral("&Cancel"));
        QCOMPARE(f->Command1()->toolTip(), QStringLiteral("Click to cancel and abort the patch"));
        QCOMPARE(f->Frame1()->title(), QStringLiteral("Progress.. "));
        QCOMPARE(f->Check1(0)->text(), QStringLiteral("Connected to TAVO"));
        QCOMPARE(f->Check1(1)->text(), QStringLiteral("Applied the Patch"));
        QVERIFY(platform_->boxes.isEmpty());
        // The setting was read, but the file beside the program was enough.
        QCOMPARE(world_->log, std::vector<std::string>{"OpenData " + BesideExe().toStdString() + " -> open"});
    }

    void windowFollowsTheDesign() {
        const FormSpec& design = UpdateMeDesign();
        StartConnected();
        UpdateMeDialog* f = Form();
        // size() leaves out the window frame, so it is compared with the client size of the
        // design.
        QCOMPARE(f->size(), QSize(Px(design.clientWidthTwips), Px(design.clientHeightTwips)));
        // A fixed dialog border: no resizing, no minimise or maximise box; a close box either way.
        QCOMPARE(f->minimumSize() == f->maximumSize(), design.fixedDialogBorder);
        // The negation is true only when both hints are absent, which is what a fixed border asks
        // for. Comparing with the design flag keeps the check valid if the design becomes
        // resizable.
        QCOMPARE(!(f->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)),
                 design.fixedDialogBorder);
        QVERIFY(f->windowFlags() & Qt::WindowCloseButtonHint);
        for (const StatusPanelSpec& p : design.panels) {
            QLabel* panel = f->Panel(p.number);
            QVERIFY(panel);
            QCOMPARE(panel->parentWidget(), static_cast<QWidget*>(f->StatusBar()));
            // A spring panel takes up spare room, so it has just a lower bound; the others must
            // have their exact width.
            if (p.spring) QVERIFY(panel->width() >= Px(p.minWidthTwips));
            else QCOMPARE(panel->width(), Px(p.widthTwips));
        }
    }

    // Every row of the control table against the widget drawn for it: kind,
    // container, place and size, caption, font, colours and keyboard role.
    void everyControlIsDrawnFromItsRow() {
        // The dialog is built without the program, so start-up cannot alter captions or ticks
        // before they are compared with the table.
        NoEvents events;
        UpdateMeDialog dialog(events);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Keeps the rows that are tab stops for the walk with the Tab key after the loop.
        std::vector<const ControlSpec*> stops;
        QStringList wrong;  // every mismatch, as "control: what"
        for (const ControlSpec& c : UpdateMeDesign().controls) {
            // A negative index marks a control that is not part of an array. A row named Check1
            // with index 1 is reported as Check1(1), which tells apart two rows that share a name.
            const QString name = Q(c.name) + (c.index >= 0 ? QStringLiteral("(%1)").arg(c.index) : QString());
            const auto expect = [&](bool ok, const QString& what) {
                if (!ok) wrong << name + ": " + what;
            };
            QWidget* w = dialog.Widget(c.id);
            if (!w) {
                wrong << name + ": no widget";
                // The checks below all use the widget, so a missing one is noted and its row left
                // there.
                continue;
            }
            expect(IsKind(w, c.kind), QStringLiteral("a widget of another kind"));
            expect(w->objectName() == Q(c.name), QStringLiteral("named ") + w->objectName());
            // The form is represented by the dialog itself, so a control placed directly on it is
            // compared with &dialog and not looked up by id.
            expect(w->parentWidget() == (c.container == ControlId::Form ? &dialog : dialog.Widget(c.container)),
                   QStringLiteral("in another container"));
            // geometry() is relative to the parent widget, so this comparison takes the rectangle
            // in a row as measured from its container, not from the window.
            expect(w->geometry() == Placed(c), Text(w->geometry()) + QStringLiteral(" for ") + Text(Placed(c)));
            expect(Caption(w) == Q(c.text), QStringLiteral("caption \"%1\"").arg(Caption(w)));
            // No font of its own: the front-end's standard one, the window's.
            expect(SameFont(w->font(), c.font ? ToFont(*c.font) : dialog.font()),
                   QStringLiteral("font ") + w->font().toString());
            if (c.foreColor)
                expect(w->palette().color(QPalette::WindowText) == ToColor(*c.foreColor),
                       QStringLiteral("text colour ") + w->palette().color(QPalette::WindowText).name());
            // The palette colour alone is not enough: a plain child widget does not fill its
            // background with it unless autoFillBackground is set.
            if (c.backColor)
                expect(w->autoFillBackground() && w->palette().color(QPalette::Window) == ToColor(*c.backColor),
                       QStringLiteral("back colour ") + w->palette().color(QPalette::Window).name());
            expect(w->toolTip() == Q(c.toolTip), QStringLiteral("tool tip \"%1\"").arg(w->toolTip()));
            // The policy is a set of bits. StrongFocus contains the TabFocus bit and counts as a
            // tab stop; ClickFocus alone does not.
            expect(bool(w->focusPolicy() & Qt::TabFocus) == c.tabStop,
                   c.tabStop ? QStringLiteral("not a tab stop") : QStringLiteral("a tab stop"));
            if (auto* button = qobject_cast<QPushButton*>(w))
                expect(button->isDefault() == c.isDefault,
                       c.isDefault ? QStringLiteral("not the default") : QStringLiteral("the default"));
            if (auto* label = qobject_cast<QLabel*>(w))
                expect(label->wordWrap() == c.wordWrap,
                       c.wordWrap ? QStringLiteral("does not wrap") : QStringLiteral("wraps"));
            if (auto* box = qobject_cast<QCheckBox*>(w)) {
                // The state before the click is kept, so the check works whether the box starts
                // ticked or not.
                const bool was = box->isChecked();
                // Clicked as the user clicks: on the window, where the pointer is routed.
                QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, {}, box->mapTo(&dialog, box->rect().center()));
                // Both directions are tested: a box the user may toggle has to change, and one
                // that just shows progress must stay as it was.
                expect((box->isChecked() != was) == c.userCanToggle, c.userCanToggle
                                                                         ? QStringLiteral("a click does not tick it")
                                                                         : QStringLiteral("a click ticks it"));
            }
            if (c.tabStop) stops.push_back(&c);
        }
        // One check after the loop, so a single run lists all the mismatches instead of ending at
        // the first.
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));

        // Tab moves between the controls that take the focus, in the design's order.
        std::sort(stops.begin(), stops.end(), [](auto* a, auto* b) { return a->tabIndex < b->tabIndex; });
        // With a single stop, Tab would come back to where it started and the walk would prove
        // nothing about the order.
        QVERIFY(stops.size() >= 2);
        dialog.activateWindow();
        // A widget gets the keyboard focus only in the active window; before that focusWidget()
        // may be null.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.Widget(stops.front()->id)->setFocus();
        // The index runs one past the end and wraps: with three stops the expected ones are 1, 2
        // and then 3 % 3 = 0, so the step from the last control back to the first is tested too.
        for (std::size_t i = 1; i <= stops.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), dialog.Widget(stops[i % stops.size()]->id));
        }
    }

    void applyByEnterReachesTheFinalState() {
        StartConnected();
        Apply();
        VerifyAfterApply(true, QStringLiteral("Patch successfully applied."));
        QVERIFY(platform_->boxes.isEmpty());
        // The commit is looked for in the log because the widgets alone cannot show that the
        // changes were kept.
        QVERIFY(Logged(*world_, "Commit"));
        QVERIFY(Logged(*world_, "Set Reason=\"Patch QK1004-QK Haemophilus V-Factor/Oxidase\""));
        QVERIFY(Logged(*world_, "Set Date=date:2024-11-05"));
    }

    void startsFromAnotherFolderWithTheStoredPath() {
        const std::string stored = "/srv/tavo/TAVOData.mdb";
        // Just the stored path is added, not the one beside the program, so the first attempt has
        // to fail.
        world_->files.insert(stored);
        platform_->settings[QStringLiteral("TAVO/ZUDData/DataPath")] = QString::fromStdString(stored);
        program_->Main();
        QVERIFY(Form());
        // The whole log is compared, which fixes the order: the program's own folder is tried
        // first and the stored path after it fails.
        QCOMPARE(world_->log, (std::vector<std::string>{"OpenData " + BesideExe().toStdString() + " -> closed",
                                                        "OpenData " + stored + " -> open"}));
        QVERIFY(Form()->Check1(0)->isChecked());
        QCOMPARE(Form()->Panel(1)->text(), QStringLiteral("Connected to TAVO ..."));
        QVERIFY(platform_->boxes.isEmpty());
    }

    void cancelBeforeApplyClosesAndAsksNothing() {
        StartConnected();
        // The spy must exist before the click, since it counts only signals sent after it was
        // made.
        QSignalSpy finished(Form(), &QDialog::finished);
        // Start-up has already logged its open. Emptying the log makes the last check mean that
        // cancelling does nothing at all with the data, not even a close.
        world_->log.clear();
        QTest::mouseClick(Form()->Command1(), Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!Form()->isVisible());
        QVERIFY(platform_->boxes.isEmpty());
        QVERIFY(platform_->started.isEmpty());
        QVERIFY(world_->log.empty());
    }

    void exitAfterApply_data() {
        QTest::addColumn<bool>("byEscape");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("tavoIn");  // "exe", "path" or "" (nowhere)
        // The expected result, in the words of the column before: "exe" for the copy beside the
        // patch, "path" for the one on the search path, empty when nothing may start.
        QTest::addColumn<QString>("started");
        QTest::newRow("No starts nothing") << false << kAnswerNo << "exe"
                                           << "";
        QTest::newRow("Yes starts TAVO beside the patch") << false << kAnswerYes << "exe"
                                                          << "exe";
        QTest::newRow("Yes finds TAVO on the path") << false << kAnswerYes << "path"
                                                    << "path";
        // Nothing starts here either, as with No, but the answer was Yes, so the test expects a
        // second box.
        QTest::newRow("Yes without TAVO") << false << kAnswerYes << ""
                                          << "";
        QTest::newRow("Escape asks too") << true << kAnswerYes << "exe"
                                         << "exe";
    }

    void exitAfterApply() {
        QFETCH(bool, byEscape);
        QFETCH(int, answer);
        QFETCH(QString, tavoIn);
        QFETCH(QString, started);
        QTemporaryDir pathDir;
        // The search path is replaced by one folder that belongs to this row, so a program
        // installed on the machine cannot be found.
        platform_->searchPath = {pathDir.path()};
        const QString inExe = exeDir_.filePath(QStringLiteral("TAVO.exe"));
        const QString onPath = pathDir.filePath(QStringLiteral("TAVO.exe"));
        // The folder beside the patch is shared by all rows. A copy left by an earlier row would
        // be found first and spoil the "path" and the empty row.
        QFile::remove(inExe);
        if (tavoIn == QLatin1String("exe")) MakeProgram(inExe);
        if (tavoIn == QLatin1String("path")) MakeProgram(onPath);

        StartConnected();
        Apply();
        QSignalSpy finished(Form(), &QDialog::finished);
        // A successful Apply shows no box, so this answer is there for the start question.
        platform_->answers = {answer};
        if (byEscape) QTest::keyClick(Form(), Qt::Key_Escape);
        else QTest::mouseClick(Form()->Command1(), Qt::LeftButton);

        // Checked first because the lines below index the list.
        QVERIFY(platform_->boxes.size() >= 1);
        QCOMPARE(platform_->boxes[0].prompt, kStartQuestion);
        QCOMPARE(platform_->boxes[0].title, QStringLiteral("TAVO Update"));
        QCOMPARE(platform_->boxes[0].buttons, MsgButtons::YesNo);
        if (started.isEmpty()) {
            QVERIFY(platform_->started.isEmpty());
        } else {
            QCOMPARE(platform_->started.size(), 1);
            // Compared as files and not as text, so a different spelling of the same path still
            // matches.
            QCOMPARE(QFileInfo(platform_->started[0].path),
                     QFileInfo(started == QLatin1String("exe") ? inExe : onPath));
            QCOMPARE(platform_->started[0].style, WindowStyle::MinimizedFocus);
        }
        // The one combination with a second message: the user wants the other program started and
        // it is in neither place.
        if (answer == kAnswerYes && tavoIn.isEmpty()) {
            QCOMPARE(platform_->boxes.size(), 2);
            QCOMPARE(platform_->boxes[1].prompt, kCouldNotFind);
            QCOMPARE(platform_->boxes[1].title, QStringLiteral("TAVO Patch"));
            QCOMPARE(platform_->boxes[1].buttons, MsgButtons::Ok);
        } else {
            QCOMPARE(platform_->boxes.size(), 1);
        }
        // Whatever was answered or found, the dialog closes, and it reports that once.
        QCOMPARE(finished.count(), 1);
        QVERIFY(!Form()->isVisible());
    }

    void afterApplyTheKeysReachExit() {
        StartConnected();
        // Before Apply the focus is on the default button, which gives the move checked below a
        // known start.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form()->cmdOK()));
        Apply();
        // The disabled Apply gives the focus to Exit: Enter now presses it.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form()->Command1()));
        QSignalSpy finished(Form(), &QDialog::finished);
        platform_->answers = {kAnswerNo};
        // Sent to the widget that has the focus, not to the form as Apply does, so the key works
        // only if the focus really moved.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(platform_->boxes.size(), 1);
        QCOMPARE(platform_->boxes[0].prompt, kStartQuestion);
        QCOMPARE(finished.count(), 1);
        // The end code tells a caller that the patch was applied; answering No to the start
        // question does not alter it.
        QCOMPARE(platform_->endCodes, QList<int>{kExitApplied});
        QCOMPARE(platform_->errorLines, (QStringList{QStringLiteral("Patch successfully applied."), kStartQuestion}));
    }

    void titleBarCloseAfterApplyAsksNothing() {
        StartConnected();
        Apply();
        QSignalSpy finished(Form(), &QDialog::finished);
        // close() takes the route of the title bar. Unlike the Exit button and Escape in
        // exitAfterApply, it leads to no question, so no answer is prepared.
        QVERIFY(Form()->close());
        QCOMPARE(finished.count(), 1);
        QVERIFY(platform_->boxes.isEmpty());
        QVERIFY(platform_->started.isEmpty());
    }

    void failedTablePatchIsReportedAndNotApplied() {
        // Gives this one query no rows, so the step that edits row 40 meets error 3021 while the
        // rest of the world behaves normally.
        world_->rows["Select ID,[Oxidase] from QKINFO where ID = 40"] = 0;
        StartConnected();
        Apply();
        QCOMPARE(platform_->boxes.size(), 1);
        QCOMPARE(platform_->boxes[0].prompt,
                 QStringLiteral("Error : 3021 No current record\r\nPatch Failed to update TAVO Accessory Test File"));
        QCOMPARE(platform_->boxes[0].icon, MsgIcon::Critical);
        QCOMPARE(platform_->boxes[0].buttons, MsgButtons::Ok);
        QCOMPARE(platform_->boxes[0].title, QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
        VerifyAfterApply(false, QStringLiteral("The patch was not applied. The data file was not changed."));
        // The rollback is what makes the text "was not changed" true, since earlier steps may
        // already have written something.
        QVERIFY(Logged(*world_, "Rollback"));
        // The history table must not even be queried: a patch that failed leaves no entry there.
        QVERIFY(!Logged(*world_, "Query Select * from updates"));
    }

    void failedHistoryRowIsReportedAndStillApplied() {
        // The column is missing from the history table, so the failure comes after the patch
        // itself has gone in. One box reports it and the final state is still the applied one.
        world_->missing_columns.insert("Build");
        StartConnected();
        Apply();
        QCOMPARE(platform_->boxes.size(), 1);
        QCOMPARE(platform_->boxes[0].prompt,
                 QStringLiteral("Error : 3265 Item not found in the collection: no column named 'Build'\r\n"
                                "Write to Update"));
        QCOMPARE(platform_->boxes[0].icon, MsgIcon::Critical);
        VerifyAfterApply(true, QStringLiteral("Patch successfully applied."));
    }

    void unhandledFailureInApplyEndsTheProgram() {
        // A failing close is not covered by the messages of the two tests above. It surfaces as a
        // run-time error, ends the program with code 1 and unloads the form.
        world_->close_fails = true;
        StartConnected();
        // The Apply helper would look at the button afterwards, and by then there is no form to
        // ask.
        QTest::keyClick(Form(), Qt::Key_Return);
        QCOMPARE(platform_->boxes.size(), 1);
        QCOMPARE(platform_->boxes[0].prompt,
                 QStringLiteral("Run-time error '3040':\r\n\r\nDisk I/O error during close"));
        QCOMPARE(platform_->boxes[0].title, QStringLiteral("TAVO Patch"));
        QCOMPARE(platform_->endCodes, QList<int>{1});
        QCOMPARE(program_->LoadedForm(), nullptr);
    }

    void findsTavoBesideTheProgramThenOnThePath() {
        QTemporaryDir exe, onPath, current;
        // Declared after the temporary folders and so destroyed before them: the process leaves
        // the current folder before that folder is removed.
        CurrentFolderGuard folder;
        QDir::setCurrent(current.path());
        MakeProgram(current.filePath(QStringLiteral("TAVO.exe")));
        platform_->exeFolder = exe.path();
        // "." names the current folder, and an empty entry is often read as the same. Both stand
        // ahead of the good folder, so a search that followed either would return the wrong copy.
        platform_->searchPath = {QStringLiteral("."), QString(), onPath.path()};
        // Searches anew at each call, so the same expression can be checked after every change on
        // disk.
        const auto FindTavo = [&] { return QString::fromStdString(FindProgram(*platform_, "TAVO.exe")); };
        // Only in the current folder: never found, though "." is on the path.
        QCOMPARE(FindTavo(), QString());
#ifndef Q_OS_WIN
        // A file with the right name but no execute bit must be passed over. Windows does not use
        // such a bit, so the step is left out there.
        MakeProgram(onPath.filePath(QStringLiteral("TAVO.exe")), false);
        QCOMPARE(FindTavo(), QString());
        QFile::remove(onPath.filePath(QStringLiteral("TAVO.exe")));
#endif
        MakeProgram(onPath.filePath(QStringLiteral("TAVO.exe")));
        QCOMPARE(QFileInfo(FindTavo()), QFileInfo(onPath.filePath(QStringLiteral("TAVO.exe"))));
        // The copy on the path is still in place, so this result shows that the program's own
        // folder wins.
        MakeProgram(exe.filePath(QStringLiteral("TAVO.exe")));
        QCOMPARE(QFileInfo(FindTavo()), QFileInfo(exe.filePath(QStringLiteral("TAVO.exe"))));
    }

#ifndef Q_OS_WIN
    void realStartRunsTheProgramWithoutWaiting() {
        QTemporaryDir tavo;
        const QString program = tavo.filePath(QStringLiteral("TAVO.exe"));
        QFile f(program);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The sleep makes waiting measurable, and the relative name in touch reveals the folder
        // the script runs in.
        f.write("#!/bin/sh\nsleep 1\ntouch started\n");  // in its own folder
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(QtPlatform().StartProgram(program.toStdString(), WindowStyle::MinimizedFocus));
        // The script needs at least a second, so a return within 900 ms means the call did not
        // wait for its end.
        QVERIFY(timer.elapsed() < 900);
        // The file can appear in this folder only if the program was started with its own folder
        // as the current one. The check polls, because the script is still running.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(tavo.filePath(QStringLiteral("started"))), 10000);
        // A program that does not exist has to be reported by the return value.
        QVERIFY(!QtPlatform().StartProgram(tavo.filePath(QStringLiteral("missing.exe")).toStdString(),
                                           WindowStyle::MinimizedFocus));
    }

    void dataPathLivesInTavoIni() {
        QTemporaryDir config;
        // Saves the variable before the next line overwrites it, so later tests see the user's own
        // settings folder again.
        EnvGuard env("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        QtPlatform real;
        const auto DataPath = [&] { return QString::fromStdString(real.GetSetting("TAVO", "ZUDData", "DataPath")); };
        QCOMPARE(QString::fromStdString(QtPlatform::SettingsLocation("TAVO")),
                 config.filePath(QStringLiteral("TAVO.ini")));
        // With no file yet, the setting reads as empty and causes no failure.
        QCOMPARE(DataPath(), QString());
        {
            // The inner block matters: QSettings may hold its changes back, and its destructor
            // writes them out before the path is read again.
            QSettings ini(config.filePath(QStringLiteral("TAVO.ini")), QSettings::IniFormat);
            // The group and key match the second and third arguments of GetSetting; the first one
            // names the file.
            ini.setValue(QStringLiteral("ZUDData/DataPath"), QStringLiteral("/srv/tavo/TAVOData.mdb"));
        }
        // The same platform object found nothing a moment ago, so this also shows that the earlier
        // miss was not remembered.
        QCOMPARE(DataPath(), QStringLiteral("/srv/tavo/TAVOData.mdb"));
    }
#endif
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Resources linked in from a static library are not registered by themselves, so it is done by
    // hand before a dialog is built.
    Q_INIT_RESOURCE(tavo_resources);
    DialogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "dialog_test.moc"
