// Building the selection panels and the settings panel into the main
// window, and filling box 1 of every selection panel after a scan.
#pragma once

class TMainFm;

// Creates BackPanel, RestorePanel, ClonePanel, VerifyPanel, SettingsPanel
// and AboutPanel on the main window's pages 1 to 6, hooks their layout routines to the
// window's resizing and has the start-up scan fill them.
void createPanels(TMainFm *main);

// Box 1 of the backup, restore, clone and verify panels, in this order,
// from the new inventory. Stops when the program is ending (one drive).
void populateAllPanels();

// Every panel's ResetBoxes (after a run).
void resetAllPanels();
// What the progress window asks of the interface: the panels' reset after a
// run, the note editor and the log viewer.
void installRunHooks();
