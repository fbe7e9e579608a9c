/*
 * Gives runStartupScan an empty body, so a call returns at once.
 */
#include "startupform.h"

void runStartupScan(QWidget *) {}
