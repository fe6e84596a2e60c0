; The Windows installer of Veskor (NSIS 3, Unicode, Modern UI). Built by the
; veskor_installer target of the windows preset:
;   makensis -DVESKOR_EXE=... -DVESKOR_CLI_EXE=... -DVESKOR_README=... -DVESKOR_ICON=...
;            -DVESKOR_VERSION=... -DOUTFILE=... veskor.nsi
; Installs veskor.exe, veskor-cli.exe and the readme into Program Files\Veskor with an
; uninstaller beside them, a Start menu shortcut and the entry in "Apps and features".
; The settings and the archive of an installed program live in the user's
; %APPDATA%\veskor, which the uninstaller leaves alone. It speaks Russian, the
; program's language, whatever the system's; /S installs silently.
Unicode true
Target amd64-unicode  ; a 64-bit installer: it runs where the 64-bit program does
!include "x64.nsh"
!include "MUI2.nsh"

Name "Veskor"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Veskor"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Veskor"

!define MUI_ICON "${VESKOR_ICON}"
!define MUI_UNICON "${VESKOR_ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Russian"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "Для Veskor нужна 64-разрядная Windows."
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Section "Veskor"
  SetOutPath "$INSTDIR"
  File "/oname=veskor.exe" "${VESKOR_EXE}"
  File "/oname=veskor-cli.exe" "${VESKOR_CLI_EXE}"
  File "/oname=readme.txt" "${VESKOR_README}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  SetShellVarContext all
  CreateShortCut "$SMPROGRAMS\Veskor.lnk" "$INSTDIR\veskor.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Veskor"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VESKOR_VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Veskor"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\veskor.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Veskor.lnk"
  Delete "$INSTDIR\veskor.exe"
  Delete "$INSTDIR\veskor-cli.exe"
  Delete "$INSTDIR\readme.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
