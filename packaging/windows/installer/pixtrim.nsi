; The setup program of Pixtrim for 64-bit Windows (NSIS 3, Modern UI 2).
;
; Built by scripts/make-installer-windows.sh, which passes:
;   VERSION       the product version ("0.1.0")
;   VI_VERSION    the same as four numbers for the version resource
;   OUTFILE       the setup program to write
;   ICON          the program's icon (.ico)
;   LICENSE_TEXT  LICENSE with CRLF line ends, shown on the license page
;   FILES_NSH     SetOutPath/File lines for every file of the portable folder
;   UNFILES_NSH   Delete/RMDir lines for the same files and their folders
;
; Per-user install (no administrator rights) into
; %LOCALAPPDATA%\Programs\Pixtrim, entry under HKCU; for all users into
; Program Files, entry under HKLM, when started elevated or with /AllUsers
; (/CurrentUser forces the per-user install). Shortcuts: Start menu, Send to,
; optionally the desktop. No file type is ever associated with the program.
; The uninstaller removes what the setup made and keeps the user's settings
; (HKCU\Software\Velmora\Pixtrim), which this script never touches.
; Neither installs into a folder that holds other files than a Pixtrim
; installation, nor replaces or removes one whose program is running: the
; setup refuses (silently: exit code 145 or 32) and changes nothing.

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
; Elevation is the caller's choice: an elevated start means all users.
RequestExecutionLevel user

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pixtrim"
!define ERROR_ELEVATION_REQUIRED 740
!define ERROR_SHARING_VIOLATION 32
!define ERROR_DIR_NOT_EMPTY 145

; A file that cannot be written is an error to stop at, never one to skip:
; a skipped file would leave a mix of two versions.
AllowSkipFiles off

Name "Pixtrim"
OutFile "${OUTFILE}"
BrandingText "Pixtrim ${VERSION} – Velmora"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VI_VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "Pixtrim"
VIAddVersionKey /LANG=0 "CompanyName" "Velmora"
VIAddVersionKey /LANG=0 "FileDescription" "Pixtrim Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (c) 2026 Velmora"

; "1": all users (Program Files, HKLM); "0": the current user only.
Var AllUsers
; The switch that brings the uninstaller into the same mode.
Var ModeSwitch

;--------------------------------------------------------------------------
; Pages

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE_TEXT}"
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE DirectoryLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "$(FinishText)"
; "Start Pixtrim", unticked, as Windows' setups offer it.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "$(StartProgram)"
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!define MUI_FINISHPAGE_RUN_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "$(UnFinishText)"
!insertmacro MUI_UNPAGE_FINISH

; The first language is the one for systems in neither language.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "German"

LangString SecProgramName ${LANG_ENGLISH} "Pixtrim (required)"
LangString SecProgramName ${LANG_GERMAN} "Pixtrim (erforderlich)"
LangString SecProgramDesc ${LANG_ENGLISH} "The program, its Start-menu entry and its entry in Explorer's Send to menu."
LangString SecProgramDesc ${LANG_GERMAN} "Das Programm, sein Eintrag im Startmenü und sein Eintrag im Explorer-Menü „Senden an“."
LangString SecDesktopName ${LANG_ENGLISH} "Desktop shortcut"
LangString SecDesktopName ${LANG_GERMAN} "Desktop-Verknüpfung"
LangString SecDesktopDesc ${LANG_ENGLISH} "A Pixtrim icon on the desktop."
LangString SecDesktopDesc ${LANG_GERMAN} "Ein Pixtrim-Symbol auf dem Desktop."
LangString FinishText ${LANG_ENGLISH} "Pixtrim has been installed on your computer.$\r$\n$\r$\nTo shrink photos from Explorer, select them (or a folder) and choose Send to > Pixtrim.$\r$\n$\r$\nClick Finish to close Setup."
LangString FinishText ${LANG_GERMAN} "Pixtrim wurde auf Ihrem Computer installiert.$\r$\n$\r$\nUm Fotos aus dem Explorer zu verkleinern, markieren Sie sie (oder einen Ordner) und wählen Sie „Senden an“ > Pixtrim.$\r$\n$\r$\nKlicken Sie auf Fertigstellen, um den Installationsassistenten zu schließen."
LangString UnFinishText ${LANG_ENGLISH} "Pixtrim has been removed from your computer.$\r$\n$\r$\nYour settings were kept (registry key HKEY_CURRENT_USER\Software\Velmora\Pixtrim); a new installation takes them up again.$\r$\n$\r$\nClick Finish to close Setup."
LangString UnFinishText ${LANG_GERMAN} "Pixtrim wurde von Ihrem Computer entfernt.$\r$\n$\r$\nIhre Einstellungen bleiben erhalten (Registrierungsschlüssel HKEY_CURRENT_USER\Software\Velmora\Pixtrim); eine neue Installation übernimmt sie wieder.$\r$\n$\r$\nKlicken Sie auf Fertigstellen, um den Assistenten zu schließen."
; The message boxes' texts are broken into lines of their own, each ended
; with three no-break spaces: a box is as wide as its widest line as
; measured, and at 120 dpi wine draws some lines a few pixels wider than it
; measures them, cutting off their last letter ("woulc"). The spaces give
; every line that room; a box left to break lines itself may break any.
!define EOL "${U+00A0}${U+00A0}${U+00A0}$\r$\n"
LangString StartProgram ${LANG_ENGLISH} "Start Pixtrim"
LangString StartProgram ${LANG_GERMAN} "Pixtrim starten"
LangString NeedAdmin ${LANG_ENGLISH} "Installing or removing Pixtrim for all users needs${EOL}administrator rights.${EOL}"
LangString NeedAdmin ${LANG_GERMAN} "Pixtrim für alle Benutzer zu installieren oder zu${EOL}entfernen erfordert Administratorrechte.${EOL}"
LangString ForeignFolder ${LANG_ENGLISH} "The folder${EOL}${EOL}$INSTDIR${EOL}${EOL}already holds other files and no Pixtrim installation.${EOL}Setup would overwrite them, and uninstalling would${EOL}delete them.${EOL}${EOL}Please choose an empty or a new folder.${EOL}"
LangString ForeignFolder ${LANG_GERMAN} "Der Ordner${EOL}${EOL}$INSTDIR${EOL}${EOL}enthält bereits andere Dateien und keine${EOL}Pixtrim-Installation. Die Installation würde sie${EOL}überschreiben und die Deinstallation sie löschen.${EOL}${EOL}Bitte wählen Sie einen leeren oder neuen Ordner.${EOL}"
LangString InUse ${LANG_ENGLISH} "Pixtrim is running:${EOL}${EOL}$0${EOL}${EOL}Please close every Pixtrim window and wait for any${EOL}pixtrim-batch to finish, then click Retry.${EOL}"
LangString InUse ${LANG_GERMAN} "Pixtrim läuft noch:${EOL}${EOL}$0${EOL}${EOL}Bitte schließen Sie alle Pixtrim-Fenster und warten Sie,${EOL}bis pixtrim-batch fertig ist; klicken Sie dann auf${EOL}Wiederholen.${EOL}"
LangString OldUninstallFailed ${LANG_ENGLISH} "The installed version could not be removed (exit code $0).${EOL}Nothing else was changed.${EOL}"
LangString OldUninstallFailed ${LANG_GERMAN} "Die installierte Version konnte nicht entfernt werden${EOL}(Rückgabewert $0). Sonst wurde nichts geändert.${EOL}"

;--------------------------------------------------------------------------
; Install mode, shared by setup and uninstaller

; ChooseMode DEFAULT: sets $AllUsers from /AllUsers or /CurrentUser, else
; from DEFAULT; sets the shell folders and SHCTX to match. An all-users
; mode without administrator rights starts this program again elevated
; (interactive) or ends with ERROR_ELEVATION_REQUIRED (silent).
!macro ChooseMode UN
Function ${UN}ChooseMode
  Exch $0 ; default mode
  Push $1
  Push $2
  ${GetParameters} $1
  StrCpy $AllUsers $0
  ClearErrors
  ${GetOptions} $1 "/CurrentUser" $2
  ${IfNot} ${Errors}
    StrCpy $AllUsers 0
  ${EndIf}
  ClearErrors
  ${GetOptions} $1 "/AllUsers" $2
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
  ${EndIf}
  ${If} $AllUsers == 1
    UserInfo::GetAccountType
    Pop $2
    ${If} $2 != "Admin"
      ${If} ${Silent}
        SetErrorLevel ${ERROR_ELEVATION_REQUIRED}
        Quit
      ${EndIf}
      MessageBox MB_OKCANCEL|MB_ICONINFORMATION "$(NeedAdmin)" IDCANCEL +2
      ; The uninstaller runs from a copy in %TEMP%: start the one in the
      ; installation folder again.
      !if "${UN}" == "un."
        ExecShell "runas" "$INSTDIR\uninstall.exe" "/AllUsers"
      !else
        ExecShell "runas" "$EXEPATH" "$1"
      !endif
      Quit
    ${EndIf}
    SetShellVarContext all
    StrCpy $ModeSwitch "/AllUsers"
  ${Else}
    SetShellVarContext current
    StrCpy $ModeSwitch "/CurrentUser"
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro ChooseMode ""
!insertmacro ChooseMode "un."

; Whether a Pixtrim program runs: both programs hold a named mutex while
; they run (packaging/windows/running_mark.cpp), "Local\" for this session,
; "Global\" for every session. A per-user installation is looked for in
; this session only, one for all users in every session. Sets $0 to
; $INSTDIR when the mutex exists: opened, or refused to us because another
; user's program holds it (ERROR_ACCESS_DENIED).
!define SYNCHRONIZE 0x00100000
!define ERROR_ACCESS_DENIED 5
!macro CheckRunningMark
  ${If} $0 == ""
    ${If} $AllUsers == 1
      StrCpy $2 "Global\Velmora.Pixtrim.Running"
    ${Else}
      StrCpy $2 "Local\Velmora.Pixtrim.Running"
    ${EndIf}
    System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w r2) p .r1 ?e'
    Pop $2
    ${If} $1 != 0
      System::Call 'kernel32::CloseHandle(p r1)'
      StrCpy $0 "$INSTDIR"
    ${ElseIf} $2 == ${ERROR_ACCESS_DENIED}
      StrCpy $0 "$INSTDIR"
    ${EndIf}
  ${EndIf}
!macroend
; The same for a version from before the mutex: $0 is the installed program
; file that cannot be opened for writing. Windows locks the file of a
; running program (and of its DLLs); replacing or removing the folder then
; would leave it half old or half gone. Opening for appending creates
; nothing and changes nothing in an existing file. (Wine allows it, so
; there only the mutex tells.)
!macro TryOpenForWriting FILE
  ${If} $0 == ""
  ${AndIf} ${FileExists} "$INSTDIR\${FILE}"
    ClearErrors
    FileOpen $1 "$INSTDIR\${FILE}" a
    ${If} ${Errors}
      StrCpy $0 "$INSTDIR\${FILE}"
    ${Else}
      FileClose $1
    ${EndIf}
  ${EndIf}
!macroend
; WaitNotInUse: returns with $0 "" once the program is not running; asks
; the user to close it (Retry/Cancel) and returns the file in $0 after
; Cancel. A silent run ends at once with ERROR_SHARING_VIOLATION.
!macro WaitNotInUse UN
Function ${UN}WaitNotInUse
  Push $1
  Push $2
  ${Do}
    StrCpy $0 ""
    !insertmacro CheckRunningMark
    !insertmacro TryOpenForWriting "pixtrim.exe"
    !insertmacro TryOpenForWriting "pixtrim-batch.exe"
    ${If} $0 == ""
      ${Break}
    ${EndIf}
    ${If} ${Silent}
      SetErrorLevel ${ERROR_SHARING_VIOLATION}
      Quit
    ${EndIf}
    ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(InUse)" IDRETRY`
      ${Break}
    ${EndIf}
  ${Loop}
  Pop $2
  Pop $1
FunctionEnd
!macroend
!insertmacro WaitNotInUse ""
!insertmacro WaitNotInUse "un."

; ForeignFolder: $0 is 1 when $INSTDIR exists and holds files but no Pixtrim
; installation (neither its uninstaller beside its program nor the folder
; the uninstall entry names), else 0. Installing there would overwrite the
; files and uninstalling would delete them.
Function ForeignFolder
  Push $1
  StrCpy $0 0
  ${DirState} "$INSTDIR" $1
  ${If} $1 == 1
    StrCpy $0 1
    ${If} ${FileExists} "$INSTDIR\uninstall.exe"
    ${AndIf} ${FileExists} "$INSTDIR\pixtrim.exe"
      StrCpy $0 0
    ${EndIf}
    ReadRegStr $1 SHCTX "${UNINST_KEY}" "InstallLocation"
    ${If} $1 != ""
    ${AndIf} $1 == $INSTDIR
      StrCpy $0 0
    ${EndIf}
  ${EndIf}
  Pop $1
FunctionEnd

; The finish page's "Start Pixtrim". A setup for all users runs elevated:
; the program is started through Explorer, so that it runs as the user
; signed in and not with the setup's administrator rights.
Function StartProgram
  ${If} $AllUsers == 1
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\pixtrim.exe"'
  ${Else}
    Exec '"$INSTDIR\pixtrim.exe"'
  ${EndIf}
FunctionEnd

Function DirectoryLeave
  Call ForeignFolder
  ${If} $0 == 1
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(ForeignFolder)"
    Abort
  ${EndIf}
  Call WaitNotInUse
  ${If} $0 != ""
    Abort
  ${EndIf}
FunctionEnd

;--------------------------------------------------------------------------
; Sections

Section "!$(SecProgramName)" SecProgram
  SectionIn RO
  ; Asked again: the program may have been started since the folder page.
  Call WaitNotInUse
  ${If} $0 != ""
    Abort
  ${EndIf}
  ; An installed version in this folder leaves first through its own
  ; uninstaller, so no file of it stays behind unlisted. _?= runs it in
  ; place and waits for it; the user's settings stay as always.
  ${If} ${FileExists} "$INSTDIR\uninstall.exe"
    DetailPrint "$INSTDIR\uninstall.exe /S $ModeSwitch"
    StrCpy $0 ""
    ExecWait '"$INSTDIR\uninstall.exe" /S $ModeSwitch _?=$INSTDIR' $0
    ${If} $0 != 0
      ; It refused (its program was started meanwhile) or could not run:
      ; the installation stays as it is rather than half replaced.
      ${If} ${Silent}
        ${If} $0 == ""
          StrCpy $0 2
        ${EndIf}
        SetErrorLevel $0
        Quit
      ${EndIf}
      MessageBox MB_OK|MB_ICONSTOP "$(OldUninstallFailed)"
      Abort
    ${EndIf}
    Delete "$INSTDIR\uninstall.exe"
  ${EndIf}

  !include "${FILES_NSH}"

  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\Pixtrim.lnk" "$INSTDIR\pixtrim.exe"
  ; Explorer's Send to hands the selected files and folders to the program
  ; as command-line arguments.
  CreateShortcut "$SENDTO\Pixtrim.lnk" "$INSTDIR\pixtrim.exe"

  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayName" "Pixtrim"
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINST_KEY}" "Publisher" "Velmora"
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\pixtrim.exe"
  WriteRegStr SHCTX "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" $ModeSwitch'
  WriteRegStr SHCTX "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S $ModeSwitch'
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoRepair" 1
SectionEnd

Section /o "$(SecDesktopName)" SecDesktop
  SetOutPath "$INSTDIR"
  CreateShortcut "$DESKTOP\Pixtrim.lnk" "$INSTDIR\pixtrim.exe"
SectionEnd

; Last: the size of the installed folder, in KiB as Windows expects it.
Section "-EstimatedSize"
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "$(SecProgramDesc)"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "$(SecDesktopDesc)"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  ; Elevated means all users, as on every program's setup.
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 == "Admin"
    Push 1
  ${Else}
    Push 0
  ${EndIf}
  Call ChooseMode
  ; /D=folder wins; then the folder of an installed version (an upgrade).
  ${If} $INSTDIR == ""
    ReadRegStr $INSTDIR SHCTX "${UNINST_KEY}" "InstallLocation"
  ${EndIf}
  ${If} $INSTDIR == ""
    ${If} $AllUsers == 1
      StrCpy $INSTDIR "$PROGRAMFILES64\Pixtrim"
    ${Else}
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\Pixtrim"
    ${EndIf}
  ${EndIf}
  ; A silent setup has no folder page to refuse a folder on.
  ${If} ${Silent}
    Call ForeignFolder
    ${If} $0 == 1
      SetErrorLevel ${ERROR_DIR_NOT_EMPTY}
      Quit
    ${EndIf}
    Call WaitNotInUse
  ${EndIf}
  ; An upgrade keeps a desktop shortcut the user chose before.
  ${If} ${FileExists} "$DESKTOP\Pixtrim.lnk"
    SectionSetFlags ${SecDesktop} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

;--------------------------------------------------------------------------
; Uninstaller

Function un.onInit
  ; The entry names the mode (/AllUsers or /CurrentUser); started without
  ; one, the all-users entry decides whether it is this folder's.
  ReadRegStr $0 HKLM "${UNINST_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    Push 1
  ${Else}
    Push 0
  ${EndIf}
  Call un.ChooseMode
  ; The uninstaller runs from a copy in %TEMP% (_?= names the folder):
  ; while the program runs, nothing is removed.
  Call un.WaitNotInUse
  ${If} $0 != ""
    Quit
  ${EndIf}
FunctionEnd

Section "Uninstall"
  !include "${UNFILES_NSH}"
  ; The help page the program writes beside itself when it is opened.
  Delete "$INSTDIR\pixtrim.htm"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\Pixtrim.lnk"
  Delete "$SENDTO\Pixtrim.lnk"
  Delete "$DESKTOP\Pixtrim.lnk"

  DeleteRegKey SHCTX "${UNINST_KEY}"
  ; HKCU\Software\Velmora\Pixtrim, the user's settings, stays.
SectionEnd
