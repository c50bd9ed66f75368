#include "qt_platform.h"

#include <cstdio>
#include <ctime>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>

#include "ini_reader.h"
#include "tavo_version.h"
#include "update_me_dialog.h"

namespace tavo::qt {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

int QtPlatform::MsgBox(const FormView* owner, const std::string& prompt, MsgButtons buttons, MsgIcon icon,
                       const std::string& title) {
    QMessageBox box(const_cast<UpdateMeDialog*>(dynamic_cast<const UpdateMeDialog*>(owner)));
    box.setWindowTitle(Q(title));
    box.setText(Q(prompt).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    box.setTextFormat(Qt::PlainText);
    box.setIcon(icon == MsgIcon::Critical ? QMessageBox::Critical : QMessageBox::NoIcon);
    if (buttons == MsgButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    switch (box.exec()) {
        case QMessageBox::Yes: return kAnswerYes;
        case QMessageBox::No: return kAnswerNo;
        default: return kAnswerOk;
    }
}

void QtPlatform::WriteStandardError(const std::string& line) {
    std::fputs((line + '\n').c_str(), stderr);
    std::fflush(stderr);
}

bool QtPlatform::StartProgram(const std::string& path, WindowStyle) {
    // Window managers here take no start-up window state.
    QProcess process;
    process.setProgram(Q(path));
    process.setWorkingDirectory(QFileInfo(Q(path)).absolutePath());
    return process.startDetached();
}

bool QtPlatform::IsProgram(const std::string& path) const {
    const QFileInfo file(Q(path));
    return file.isFile() && file.isExecutable();
}

std::string QtPlatform::SettingsLocation(const std::string& appName) {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(Q(appName) + QStringLiteral(".ini"))
        .toStdString();
}

std::string QtPlatform::GetSetting(const std::string& appName, const std::string& section, const std::string& key) {
    QFile file(Q(SettingsLocation(appName)));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return IniValue(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), section, key)
        .value_or(std::string());
}

std::string QtPlatform::ExeFolder() const { return QCoreApplication::applicationDirPath().toStdString(); }

std::string QtPlatform::ExeBaseName() const {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toStdString();
}

std::vector<std::string> QtPlatform::SearchPath() const {
    std::vector<std::string> folders;
    for (const QString& folder : qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts))
        folders.push_back(folder.toStdString());
    return folders;
}

bool QtPlatform::FileExists(const std::string& path) const { return QFileInfo::exists(Q(path)); }

bool QtPlatform::FolderIsWritable(const std::string& folder) const {
    const QFileInfo info(Q(folder));
    return info.isDir() && info.isWritable();
}

bool QtPlatform::EngineProvesLockFilesLeftOver() const { return false; }  // no share modes to prove it with

ProgramVersion QtPlatform::Version() const { return {TAVO_VERSION_MAJOR, TAVO_VERSION_MINOR, TAVO_VERSION_REVISION}; }

Date QtPlatform::Today() const {
    const QDate d = QDate::currentDate();
    return {d.year(), d.month(), d.day()};
}

std::string QtPlatform::ShortDateText(const Date& day) const {
    const QLocale locale = QLocale::system();  // LC_TIME's, for dates
    if (locale.language() == QLocale::C) {
        // Qt's own form for the C locale ("4 Jan 2027") is no user's setting:
        // the C library's short date (%x) is what that user has chosen.
        std::tm tm{};
        tm.tm_year = day.year - 1900;
        tm.tm_mon = day.month - 1;
        tm.tm_mday = day.day;
        char text[64];
        const std::size_t n = std::strftime(text, sizeof text, "%x", &tm);
        if (n > 0) return std::string(text, n);
    }
    return locale.toString(QDate(day.year, day.month, day.day), QLocale::ShortFormat).toStdString();
}

void QtPlatform::EndProgram(int exitCode) {
    ended_ = true;
    exit_code_ = exitCode;
    QCoreApplication::exit(exitCode);  // when the loop runs; main() checks Ended() before it
}

}  // namespace tavo::qt
