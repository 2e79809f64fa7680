#pragma once
// The support windows in the player: the update check dialog, the
// bug-report sender, the debug window and the silent update check, handed
// to the main window's menus. Main thread only.

namespace kx {

class TForm1;

void InstallSupportDialogs(TForm1& form);

} // namespace kx
