; The Windows installer of the KMA2700 support software: the programs and the player's image
; files (when the build has them) in Program Files, Start-menu shortcuts, an entry in Apps & Features, and Remove.ini for the
; Remover, which the uninstaller runs first. Built by makensis from the cross build; the build
; passes the file paths and settings with /D (packaging/windows/installer.cmake).

Unicode true
Target amd64-unicode
RequestExecutionLevel admin
ManifestSupportedOS all
SetCompressor /SOLID lzma

!define PRODUCT "KMA2700"
!define APP_KEY "SOFTWARE\KMA2700"
!define UNINSTALL_KEY "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\KMA2700"
!define SETUP_FOLDER "$WINDIR\SetupMP3"
!define REMOVE_INI "$WINDIR\SetupMP3\Remove.ini"
; The device name of Remove.ini: its sections are DevNo + "PIDVID" and DevNo + "KEY".
!define DEVICE_NAME "KMA2700"
!define SHORTCUTS "$SMPROGRAMS\KMA2700"

; The pages speak the system's language: Simplified Chinese on a Chinese system, English
; elsewhere (the first language given is the one for every other system).
!include "MUI2.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\Downloader.exe"
!define MUI_FINISHPAGE_RUN_TEXT "$(RUN_DOWNLOADER)"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString PRODUCT_NAME ${LANG_ENGLISH} "KMA2700 System Tool"
LangString PRODUCT_NAME ${LANG_SIMPCHINESE} "KMA2700 系统工具"
LangString RUN_DOWNLOADER ${LANG_ENGLISH} "Start the KMA2700 Downloader"
LangString RUN_DOWNLOADER ${LANG_SIMPCHINESE} "启动 KMA2700 Downloader"

Name "$(PRODUCT_NAME)"
Caption "$(PRODUCT_NAME) ${VERSION}"
OutFile "${OUTPUT}"
InstallDir "$PROGRAMFILES64\KMA2700"
BrandingText "${PUBLISHER}"

VIProductVersion "${FILE_VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "KMA2700"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "KMA2700 support software setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${PUBLISHER}"

Section "Install"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "/oname=Downloader.exe" "${DOWNLOADER}"
  File "/oname=kmaflash.exe" "${KMAFLASH}"
  File "/oname=Remover.exe" "${REMOVER}"
  File "/oname=KMA2700.ico" "${ICON}"
  ; The player's image files beside the programs, which take them from there; without them the
  ; samples only as examples, in a folder no program looks in.
  !ifdef PLAYER_IMAGE_FILES
    File "${PLAYER_IMAGE_FILES}\*.uit"
    File "${PLAYER_IMAGE_FILES}\*.hzk"
  !endif
  !ifdef EXAMPLE_IMAGE_FILES
    SetOutPath "$INSTDIR\Examples"
    File "${EXAMPLE_IMAGE_FILES}\*.uit"
    File "${EXAMPLE_IMAGE_FILES}\*.hzk"
    SetOutPath "$INSTDIR"
  !endif
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateDirectory "${SHORTCUTS}"
  CreateShortcut "${SHORTCUTS}\KMA2700 Downloader.lnk" "$INSTDIR\Downloader.exe" "" \
      "$INSTDIR\Downloader.exe" 0
  ; The station window: many players at once, one tile each.
  CreateShortcut "${SHORTCUTS}\KMA2700 Station.lnk" "$INSTDIR\Downloader.exe" "--station" \
      "$INSTDIR\Downloader.exe" 0
  CreateShortcut "${SHORTCUTS}\Uninstall KMA2700.lnk" "$INSTDIR\Uninstall.exe"

  ; The installation's own key lies in the 32-bit view of the registry, where the player's setup
  ; keeps its keys and the Remover deletes them.
  SetRegView 32
  WriteRegStr HKLM "${APP_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${APP_KEY}" "Version" "${VERSION}"

  ; The entry in Apps & Features.
  SetRegView 64
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "KMA2700 系统工具"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\KMA2700.ico"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  ; What the Remover removes at the uninstall: the player's devices by their hardware-ID
  ; prefixes, and the key above. Written afresh, so that a second installation leaves the same
  ; file.
  CreateDirectory "${SETUP_FOLDER}"
  Delete "${REMOVE_INI}"
  WriteINIStr "${REMOVE_INI}" "CurrentDev" "DevNo" "${DEVICE_NAME}"
  WriteINIStr "${REMOVE_INI}" "${DEVICE_NAME}PIDVID" "Num1" "${HARDWARE_ID_1}"
  WriteINIStr "${REMOVE_INI}" "${DEVICE_NAME}PIDVID" "Num2" "${HARDWARE_ID_2}"
  WriteINIStr "${REMOVE_INI}" "${DEVICE_NAME}KEY" "Num" "1"
  WriteINIStr "${REMOVE_INI}" "${DEVICE_NAME}KEY" "Num1" "${APP_KEY}"
  FlushINI "${REMOVE_INI}"
SectionEnd

Section "Uninstall"
  SetShellVarContext all

  ; 1. The Remover takes out the player's devices and the keys Remove.ini names. Without the
  ;    file it would only say that it is missing, and wait for an answer even in a silent
  ;    uninstall; then, or when it cannot be started, the installation's own key is deleted
  ;    here.
  ;    Its lines go to a log file in the temporary folder, never to a console a person sees.
  IfFileExists "${REMOVE_INI}" 0 no_remover
    nsExec::ExecToStack '"$INSTDIR\Remover.exe"'
    Pop $0
    Pop $1
    StrCmp $0 "error" no_remover
    FileOpen $2 "$TEMP\KMA2700-Remover.log" w
    FileWrite $2 $1
    FileClose $2
    Goto files
  no_remover:
    SetRegView 32
    DeleteRegKey HKLM "${APP_KEY}"

  ; 2. The files, the shortcuts and Remove.ini.
  files:
  Delete "$INSTDIR\Downloader.exe"
  Delete "$INSTDIR\kmaflash.exe"
  Delete "$INSTDIR\Remover.exe"
  Delete "$INSTDIR\KMA2700.ico"
  Delete "$INSTDIR\*.uit"
  Delete "$INSTDIR\*.hzk"
  Delete "$INSTDIR\Examples\*.uit"
  Delete "$INSTDIR\Examples\*.hzk"
  RMDir "$INSTDIR\Examples"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${SHORTCUTS}\KMA2700 Downloader.lnk"
  Delete "${SHORTCUTS}\KMA2700 Station.lnk"
  Delete "${SHORTCUTS}\Uninstall KMA2700.lnk"
  RMDir "${SHORTCUTS}"
  Delete "${REMOVE_INI}"
  RMDir "${SETUP_FOLDER}"

  ; 3. Its own entry in Apps & Features.
  SetRegView 64
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
