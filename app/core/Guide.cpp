/*
 * Opens the help guide file from the tool's folder through the system shell, and shows one error
 * dialog when the file is missing or the shell cannot open it.
 */
#include "app/Guide.h"

#include <string>

#include "app/RKSysUtils.h"
#include "app/Settings.h"
#include "app/Shell.h"
#include "platform/Files.h"

namespace app {

void OpenGuide() {
    const std::string guide = ToolFolder() + GuideFileName;
    std::string problem;
    if (!platform::FileExists(guide)) {
        problem =
            guide + " 파일이 없습니다. 설치 프로그램으로 다시 설치하면 도움말도 함께 놓입니다";
    } else if (!ShellOpen(guide)) {
        problem = guide + " 파일을 열 수 없습니다. 웹 브라우저로 직접 여세요";
    }
    if (!problem.empty()) {
        RKSys->DlgUtils->ErrorMsg(problem, "에러", MB_OK_ERROR);
    }
}

} // namespace app
