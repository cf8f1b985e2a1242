; Installer of Solvane Database Maintenance: both programs and the user's
; guide into the suite's folder, where the tool finds Environment.ini,
; gds32.dll, Solvane.exe and SLVServer.exe beside itself.
; SolvaneDBMaint.exe is the 32-bit program (for the suite's 32-bit
; gds32.dll), SolvaneDBMaint64.exe the 64-bit one (for a 64-bit client
; library).
;
; It never writes, replaces or removes a file of the suite (Environment.ini,
; gds32.dll, Solvane.exe, SLVServer.exe or any other): it installs and
; uninstalls only its own files. Besides them the tool may leave in its
; folder:
;   SolvaneDBMaint.lock     held open while the tool runs; one left behind
;                           is removed. While it is held (the tool runs),
;                           neither installing nor uninstalling goes on.
;   SolvaneDBMaint.journal  the record of a make-server that was cut off;
;                           the tool's next start uses it to put the user's
;                           database back. The uninstaller refuses to run
;                           while it is there: removing the tool would leave
;                           nothing that can put the database back.
;
; Built by scripts/windows.sh installer:
;   makensis -DVERSION=... -DWIN32_EXE=... -DWIN64_EXE=... -DGUIDE=...
;            -DGUIDE_NAME=... -DOUTFILE=... installer.nsi
; Silent install: SolvaneDBMaint-setup.exe /S /D=C:\Solvane (into a folder
; that holds neither Solvane.exe nor Environment.ini, a silent install
; installs nothing and ends with exit code 2).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!ifndef VERSION
  !define VERSION "0.0.0"
!endif
!define PRODUCT "Solvane Database Maintenance"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\SolvaneDBMaint"
!define LOCK_FILE "SolvaneDBMaint.lock"
!define JOURNAL_FILE "SolvaneDBMaint.journal"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES32\Solvane"
; An update goes where the tool is already.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails show

!include "MUI2.nsh"

!define MUI_PAGE_HEADER_SUBTEXT "Solvane 스위트의 폴더(Solvane.exe와 Environment.ini가 있는 폴더)를 고르세요."
!define MUI_DIRECTORYPAGE_TEXT_TOP "이 도구는 Solvane 스위트의 폴더, 곧 Solvane.exe와 Environment.ini, gds32.dll이 있는 폴더에 설치합니다. 도구는 그 폴더의 Environment.ini를 읽고 gds32.dll로 DB서버에 연결합니다.$\r$\n$\r$\n설치는 이 도구의 파일만 놓습니다. Environment.ini, gds32.dll과 스위트의 다른 파일은 바꾸거나 지우지 않습니다."
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE CheckSuiteFolder
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_UNCONFIRMPAGE_TEXT_TOP "이 도구의 파일(SolvaneDBMaint.exe, SolvaneDBMaint64.exe, 사용 안내)만 지웁니다. Environment.ini, gds32.dll과 스위트의 다른 파일은 그대로 둡니다."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Korean"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_KOREAN} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_KOREAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_KOREAN} "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=${LANG_KOREAN} "LegalCopyright" "Solvane"

; A folder that holds neither Solvane.exe nor Environment.ini is not the
; suite's: asks before installing there (a silent install does not).
Function CheckSuiteFolder
  IfFileExists "$INSTDIR\Solvane.exe" suite
  IfFileExists "$INSTDIR\Environment.ini" suite
  MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 \
    "$INSTDIR 폴더에는 Solvane.exe도 Environment.ini도 없습니다. 스위트의 폴더가 아닌 곳에서는 이 도구가 설정과 gds32.dll을 찾지 못합니다.$\r$\n$\r$\n그래도 이 폴더에 설치할까요?" \
    /SD IDNO IDYES suite
  Abort
suite:
FunctionEnd

Function .onInit
  SetShellVarContext all
  ; Silent, no folder page: the same check; Abort here ends the installer.
  IfSilent 0 +2
    Call CheckSuiteFolder
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

; The running tool holds its lock file open, so it cannot be removed; one
; left behind by a tool that has ended is removed here.
!macro REFUSE_WHILE_RUNNING
  Delete "$INSTDIR\${LOCK_FILE}"
  IfFileExists "$INSTDIR\${LOCK_FILE}" 0 +3
    MessageBox MB_OK|MB_ICONSTOP "SolvaneDBMaint가 실행 중입니다. 프로그램을 닫은 뒤 다시 하세요. 아무것도 바꾸지 않았습니다." /SD IDOK
    Abort
!macroend

Section "Install"
  !insertmacro REFUSE_WHILE_RUNNING
  SetOutPath "$INSTDIR"
  File "/oname=SolvaneDBMaint.exe" "${WIN32_EXE}"
  File "/oname=SolvaneDBMaint64.exe" "${WIN64_EXE}"
  File "/oname=${GUIDE_NAME}" "${GUIDE}"
  WriteUninstaller "$INSTDIR\SolvaneDBMaint-uninstall.exe"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\SolvaneDBMaint.exe"
  CreateShortCut "$SMPROGRAMS\${PRODUCT} 사용 안내.lnk" "$INSTDIR\${GUIDE_NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\SolvaneDBMaint-uninstall.exe"'
SectionEnd

; Only the tool's own files go: the suite's files and Environment.ini stay.
Section "Uninstall"
  !insertmacro REFUSE_WHILE_RUNNING
  IfFileExists "$INSTDIR\${JOURNAL_FILE}" 0 +3
    MessageBox MB_OK|MB_ICONSTOP "서버로 만들기가 끝나지 않은 기록($INSTDIR\${JOURNAL_FILE})이 있습니다. 먼저 SolvaneDBMaint.exe를 실행하면 그 기록대로 DB를 되돌려 놓습니다. 그 뒤에 다시 제거하세요. 아무것도 지우지 않았습니다." /SD IDOK
    Abort
  Delete "$INSTDIR\SolvaneDBMaint.exe"
  Delete "$INSTDIR\SolvaneDBMaint64.exe"
  Delete "$INSTDIR\${GUIDE_NAME}"
  Delete "$INSTDIR\SolvaneDBMaint-uninstall.exe"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT} 사용 안내.lnk"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
