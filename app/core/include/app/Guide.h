// The user's guide, a web page beside the program (the installer puts it
// there), which the window's "도움말" opens.
#pragma once

namespace app {

inline constexpr const char* GuideFileName = "SolvaneDBMaint-사용안내.html";

// Opens the guide in the tool's folder with the program the system opens
// web pages with. A guide that is missing or cannot be opened is said in an
// error box.
void OpenGuide();

} // namespace app
