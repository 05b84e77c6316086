; Morvane's installer for 64-bit Windows, built by makensis from the cross-build (make windows).
; It installs for the current user alone, so it needs no administrator rights.
; Defines given by CMake: VERSION, VERSION_QUAD, PUBLISHER, COPYRIGHT, BIN_DIR (the three .exe
; files), ICON and OUT_FILE. The source is UTF-8 (makensis -INPUTCHARSET UTF8).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Morvane"
; Explorer's menu on a folder, and on the background of an open folder: "%1" and "%V" are that
; folder. Per user, as the rest of the installation.
!define FOLDER_VERB "Software\Classes\Directory\shell\Morvane"
!define BACKGROUND_VERB "Software\Classes\Directory\Background\shell\Morvane"

Name "Morvane"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\Morvane"
; Installed again over an earlier version: into the same folder.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"


!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\morvane.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The installer speaks the language Windows shows its own texts in: French on a French system,
; English, the first, on any other. So do the entries it writes for Explorer.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "French"
LangString VERB_TEXT ${LANG_ENGLISH} "Tag with Morvane"
LangString VERB_TEXT ${LANG_FRENCH} "Étiqueter avec Morvane"

VIProductVersion "${VERSION_QUAD}"
!macro VERSION_KEYS LANGUAGE DESCRIPTION
  VIAddVersionKey /LANG=${LANGUAGE} "ProductName" "Morvane"
  VIAddVersionKey /LANG=${LANGUAGE} "ProductVersion" "${VERSION}"
  VIAddVersionKey /LANG=${LANGUAGE} "FileVersion" "${VERSION}"
  VIAddVersionKey /LANG=${LANGUAGE} "FileDescription" "${DESCRIPTION}"
  VIAddVersionKey /LANG=${LANGUAGE} "CompanyName" "${PUBLISHER}"
  VIAddVersionKey /LANG=${LANGUAGE} "LegalCopyright" "${COPYRIGHT}"
!macroend
!insertmacro VERSION_KEYS ${LANG_ENGLISH} "Morvane Setup"
!insertmacro VERSION_KEYS ${LANG_FRENCH} "Installation de Morvane"

Section "Morvane"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${BIN_DIR}/morvane.exe"
  File "${BIN_DIR}/morvane-analyse.exe"
  File "${BIN_DIR}/morvane-annuler.exe"
  WriteUninstaller "$INSTDIR\desinstaller.exe"

  CreateShortCut "$SMPROGRAMS\Morvane.lnk" "$INSTDIR\morvane.exe" "" "$INSTDIR\morvane.exe" 0

  WriteRegStr HKCU "${FOLDER_VERB}" "" "$(VERB_TEXT)"
  WriteRegStr HKCU "${FOLDER_VERB}" "Icon" "$INSTDIR\morvane.exe,0"
  WriteRegStr HKCU "${FOLDER_VERB}\command" "" '"$INSTDIR\morvane.exe" "%1"'
  WriteRegStr HKCU "${BACKGROUND_VERB}" "" "$(VERB_TEXT)"
  WriteRegStr HKCU "${BACKGROUND_VERB}" "Icon" "$INSTDIR\morvane.exe,0"
  WriteRegStr HKCU "${BACKGROUND_VERB}\command" "" '"$INSTDIR\morvane.exe" "%V"'

  ; The entry in the list of installed programs.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Morvane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\morvane.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\desinstaller.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\desinstaller.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Takes away what the installer put there, file by file; the journal (id3journal.txt in the
; profile folder) is the user's and stays, as would anything the user put in the folder.
Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Morvane.lnk"
  DeleteRegKey HKCU "${FOLDER_VERB}"
  DeleteRegKey HKCU "${BACKGROUND_VERB}"
  Delete "$INSTDIR\morvane.exe"
  Delete "$INSTDIR\morvane-analyse.exe"
  Delete "$INSTDIR\morvane-annuler.exe"
  Delete "$INSTDIR\desinstaller.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
