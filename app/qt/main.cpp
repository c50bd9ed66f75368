// TAVOQKPatch: applies patch QK1004 to TAVO's data file.

#include <QApplication>

#include "modpatch.h"
#include "qt_platform.h"
#include "tavo/cls_data_access.h"
#include "update_me_dialog.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);  // arguments are ignored
    Q_INIT_RESOURCE(tavo_resources);

    tavo::qt::QtPlatform platform;
    tavo::modPatch program(
        platform, [](tavo::FormEvents& events) { return new tavo::qt::UpdateMeDialog(events); },
        [] { return std::make_unique<tavo::clsDataAccess>(); });
    program.Main();
    if (platform.Ended()) return platform.ExitCode();
    if (!program.LoadedForm()) return program.ExitCode();
    // Closing the window ends the program with its exit status.
    return app.exec();
}
