#pragma once
// The main window's save command: act_savefile (with its notice) and the direct saves of the
// close, the generate page and the generation (without one) run ProjectSaver over the
// window's session, its prompt port and the window itself.

#include "app/form1services.h"

namespace corvane {

class TForm1;

// Plugged in as Form1Services::saveProject.
void SaveProject(TForm1& form, SaveSender sender);

} // namespace corvane
