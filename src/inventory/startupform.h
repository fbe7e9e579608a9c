// The start-up scan of the whole system, run once from the main window's
// first activation.
#pragma once

class QWidget;

// Reads the whole system into a new SysInfo and DriveList in the start-up
// window, with mainForm disabled meanwhile.
void runStartupScan(QWidget *mainForm);
