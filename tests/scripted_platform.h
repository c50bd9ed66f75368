#pragma once
// The seam with scripted answers: message boxes are recorded and answered from
// a list, programs are recorded instead of started, settings come from a map,
// and the program's folder, search path and clock are the test's. Version,
// executable name, date format and the program and lock-file checks stay the
// real ones.

#include <QDate>
#include <QList>
#include <QMap>
#include <QStringList>

#include "modpatch.h"
#include "qt_platform.h"
#include "update_me_dialog.h"

namespace tavo::testing {

using qt::QtPlatform;
using qt::UpdateMeDialog;

struct MsgBoxCall {
    QString prompt;
    MsgButtons buttons;
    MsgIcon icon;
    QString title;
};

struct StartCall {
    QString path;
    WindowStyle style;
};

class ScriptedPlatform final : public QtPlatform {
public:
    int MsgBox(const FormView*, const std::string& prompt, MsgButtons buttons, MsgIcon icon,
               const std::string& title) override {
        boxes.append({QString::fromStdString(prompt), buttons, icon, QString::fromStdString(title)});
        if (!answers.isEmpty()) return answers.takeFirst();
        return buttons == MsgButtons::YesNo ? kAnswerNo : kAnswerOk;
    }
    void WriteStandardError(const std::string& line) override { errorLines.append(QString::fromStdString(line)); }
    bool StartProgram(const std::string& path, WindowStyle style) override {
        started.append({QString::fromStdString(path), style});
        return true;
    }
    std::string GetSetting(const std::string& appName, const std::string& section, const std::string& key) override {
        return settings.value(QString::fromStdString(appName + '/' + section + '/' + key)).toStdString();
    }
    std::string ExeFolder() const override { return exeFolder.toStdString(); }
    std::vector<std::string> SearchPath() const override {
        std::vector<std::string> folders;
        for (const QString& f : searchPath) folders.push_back(f.toStdString());
        return folders;
    }
    // The fake world's folders need not exist: every one takes a journal.
    bool FolderIsWritable(const std::string&) const override { return true; }
    Date Today() const override { return {today.year(), today.month(), today.day()}; }
    void EndProgram(int exitCode) override { endCodes.append(exitCode); }

    QList<MsgBoxCall> boxes;
    QStringList errorLines;
    QList<int> answers;
    QList<StartCall> started;
    QMap<QString, QString> settings;
    QString exeFolder;
    QStringList searchPath;
    QDate today{2024, 11, 5};
    QList<int> endCodes;
};

// The Qt window behind the program's loaded form; null when none is loaded.
inline UpdateMeDialog* Dialog(const modPatch& program) {
    const frmUpdateMe* form = program.LoadedForm();
    return form ? dynamic_cast<UpdateMeDialog*>(form->View()) : nullptr;
}

inline FormViewFactory QtWindows() {
    return [](FormEvents& events) { return new UpdateMeDialog(events); };
}

}  // namespace tavo::testing
