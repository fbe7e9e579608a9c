// The report of the system that heads a new debug log: the tools' listings
// and what the last scan made of every drive and partition.
#pragma once

#include <QDate>
#include <QStringList>

// Rows 1 to 9 and 10 to 13 of the head of the log, from SysInfo and
// DriveList as they are now.
QStringList debugHeadTools(const QDate &day);
QStringList debugHeadAnalysis();
// Both, in order: what EnableDebug is given.
QStringList debugHeadRows(const QDate &day = QDate::currentDate());
