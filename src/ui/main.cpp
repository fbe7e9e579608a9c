// Program body: the application, the main window and its event loop; at
// the end the inventory objects are freed (the main window's close has
// unmounted what the program mounted). The working folder is left in place.
#include "mainform.h"

#include "Info.h"
#include "backupset.h"
#include "drives.h"
#include "fdialog.h"

#include <QApplication>
#include <QFont>

namespace {

// The inventory objects that the scans and the backup-set reader build, freed
// in this order, each only when it exists.
void freeInventory()
{
    delete DriveList;
    DriveList = nullptr;
    freeBackupDrive();
    delete SysInfo;
    SysInfo = nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("wrenbolt"));
    installWidgetDialogs();
    // The settings panel may change it later; every window starts at 10 pt.
    QFont font = QApplication::font();
    font.setPointSize(10);
    QApplication::setFont(font);

    MainFm = new TMainFm;
    if (MainFm->WorkFolderRefused) {
        // The user has been told why; an unsafe scratch folder is never used.
        delete MainFm;
        freeInventory();
        return 1;
    }
    MainFm->show();
    app.exec();

    // The window frees itself when it closes; one still there (the loop was
    // ended another way) goes now.
    delete MainFm;
    freeInventory();
    return 0;
}
