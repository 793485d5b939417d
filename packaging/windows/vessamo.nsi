; The Windows installer of Vessamo: a per-user install (no administrator) under
; %LOCALAPPDATA%\Programs\Vessamo with a Start-menu shortcut and an uninstaller
; registered under the current user's Uninstall key.
;
; makensis -DVERSION=0.1.0 -DEXE=vessamo.exe -DLOADER=WebView2Loader.dll -DICON=icon.ico
;          -DOUTFILE=setup.exe -DPUBLISHER=Vessamo vessamo.nsi
; Both the installer and the uninstaller take /S for a silent run; the uninstaller
; also takes /REMOVEDATA, the same as ticking the box that removes the user's data.

; The host is an x86-64 program, and so is its installer.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!ifndef VERSION | EXE | LOADER | ICON | OUTFILE | PUBLISHER
  !error "VERSION, EXE, LOADER, ICON, OUTFILE and PUBLISHER must be defined"
!endif

!define PRODUCT "Vessamo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define STARTUP_APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/zh-cn/microsoft-edge/webview2/"

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; A later install goes where the earlier one is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\vessamo.exe"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

!define WEBVIEW2_MISSING "未检测到 Microsoft Edge WebView2 运行时，Vessamo 需要它来显示界面。$\r$\n$\r$\n\
请在微软官方页面下载并安装“常青版独立安装程序”（Evergreen Standalone Installer）：$\r$\n\
${WEBVIEW2_PAGE}$\r$\n$\r$\n安装会继续进行；装好运行时后即可启动 Vessamo。"

; The runtime registers its version ("pv") with EdgeUpdate, machine-wide (under
; WOW6432Node on 64-bit Windows) or for the current user; a missing or zero version
; means it is not installed.
Function has_webview2_runtime
  Push $0
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    StrCpy $0 "0"
  ${Else}
    StrCpy $0 "1"
  ${EndIf}
  Exch $0
FunctionEnd

; Told before anything is installed. A silent install goes on without asking: the
; program itself says the same when it starts without the runtime.
Function .onInit
  Call has_webview2_runtime
  Pop $0
  ${If} $0 == "0"
    MessageBox MB_OK|MB_ICONEXCLAMATION "${WEBVIEW2_MISSING}" /SD IDOK
  ${EndIf}
FunctionEnd

Section "${PRODUCT}" section_program
  SectionIn RO
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=vessamo.exe" "${EXE}"
  ; The program loads WebView2's loader from its own folder.
  File "/oname=WebView2Loader.dll" "${LOADER}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\vessamo.exe" "" "$INSTDIR\vessamo.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\vessamo.exe$\",0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\""
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /S"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  Call has_webview2_runtime
  Pop $0
  ${If} $0 == "0"
    DetailPrint "未检测到 Microsoft Edge WebView2 运行时：${WEBVIEW2_PAGE}"
  ${EndIf}
SectionEnd

; Unticked unless the user ticks it (or passes /REMOVEDATA): the web data holds the
; user's preferences and statistics.
Section /o "un.删除本地数据（偏好设置与统计）" section_remove_data
  SetShellVarContext current
  RMDir /r "$LOCALAPPDATA\${PRODUCT}"
SectionEnd

Section "un.${PRODUCT}" section_uninstall_program
  SectionIn RO
  SetShellVarContext current
  Delete "$INSTDIR\vessamo.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  DeleteRegValue HKCU "${STARTUP_APPROVED_KEY}" "${PRODUCT}"
SectionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${section_remove_data}
  ${EndIf}
FunctionEnd
