; The client's Windows installer (makensis; cmake/Windows.cmake passes VERSION,
; STAGE, the folder with vessa.exe and licencas/, ICON, the client's icon, and
; OUTFILE).
;
; It takes the switches of the installers the store ships, as the self-update
; passes them: /SILENT or /VERYSILENT (no windows), /SUPPRESSMSGBOXES, /NORESTART
; (it never restarts Windows anyway), /CLOSEAPPLICATIONS, and /DIR="folder".
; The client is per machine, as it runs elevated and writes the machine's folders:
; Program Files\Zelvor Labs\Vessa, the uninstall key in HKLM's 64-bit view, a
; Start menu entry for all users.
;
; The self-update names the quitting client's process id in VESSA_ESPERAR_PROCESSO:
; the installer waits for that process to end (up to a minute), replaces the
; program and then starts the new version.

Unicode true
Target amd64-unicode   ; vessa.exe is 64-bit, and so is the Wine that tests it
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT "Zelvor Labs Vessa"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define SILENT_UNINSTALL "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Zelvor Labs\Vessa"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails nevershow
ShowUninstDetails nevershow
BrandingText "Zelvor Labs"
; The same script builds the same setup: the files carry no build-time dates (an
; installed file gets the time of its installation).
SetDateSave off

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1046 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1046 "CompanyName" "Zelvor Labs"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalador do ${PRODUCT}"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1046 "LegalCopyright" "Zelvor Labs"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\vessa.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Iniciar o Vessa"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

Var waitFor     ; the process id of the client that asked for this update, or empty

; Sets the mode from the switches on the command line (both programs take them).
!macro TakeSwitches
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/SILENT" $R1
    ${IfNot} ${Errors}
        SetSilent silent
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/VERYSILENT" $R1
    ${IfNot} ${Errors}
        SetSilent silent
    ${EndIf}
!macroend

Function .onInit
    SetRegView 64
    SetShellVarContext all
    !insertmacro TakeSwitches
    ClearErrors
    ${GetOptions} $R0 "/DIR=" $R1
    ${IfNot} ${Errors}
    ${AndIf} $R1 != ""
        StrCpy $INSTDIR $R1
    ${EndIf}
    ReadEnvStr $waitFor VESSA_ESPERAR_PROCESSO
FunctionEnd

Section "Vessa"
    ; The client that started this update is quitting; its program file is
    ; replaced only once it has gone, so the new one never meets the old one.
    ${If} $waitFor != ""
        System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i $waitFor) p .R2'
        ${If} $R2 != 0
            System::Call 'kernel32::WaitForSingleObject(p R2, i 60000) i .R3'
            System::Call 'kernel32::CloseHandle(p R2)'
        ${EndIf}
    ${EndIf}

    SetOutPath "$INSTDIR"

    ; A program that is still running may be renamed but not overwritten: the old
    ; file moves aside and goes at once, or when Windows next starts.
    ${If} ${FileExists} "$INSTDIR\vessa.exe"
        Delete "$INSTDIR\vessa.exe.antigo"
        ClearErrors
        Rename "$INSTDIR\vessa.exe" "$INSTDIR\vessa.exe.antigo"
        ${If} ${Errors}
            MessageBox MB_ICONSTOP "Não foi possível substituir $INSTDIR\vessa.exe." /SD IDOK
            SetErrorLevel 4
            Quit
        ${EndIf}
        Delete /REBOOTOK "$INSTDIR\vessa.exe.antigo"
    ${EndIf}

    ClearErrors
    File "${STAGE}\vessa.exe"
    SetOutPath "$INSTDIR\licencas"
    File "${STAGE}\licencas\*.*"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\unins000.exe"
    ${If} ${Errors}
        MessageBox MB_ICONSTOP "Não foi possível gravar os arquivos em $INSTDIR." /SD IDOK
        SetErrorLevel 4
        Quit
    ${EndIf}

    CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\vessa.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Zelvor Labs"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vessa.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\unins000.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\unins000.exe" ${SILENT_UNINSTALL}'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $R4 $R5 $R6
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $R4

    ; The new version takes over from the one that asked for it.
    ${If} $waitFor != ""
        Exec '"$INSTDIR\vessa.exe"'
    ${EndIf}
SectionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
    !insertmacro TakeSwitches
FunctionEnd

Section "Uninstall"
    Delete "$INSTDIR\vessa.exe"
    Delete "$INSTDIR\vessa.exe.antigo"
    RMDir /r "$INSTDIR\licencas"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    Delete "$INSTDIR\unins000.exe"
    RMDir "$INSTDIR"
    RMDir "$INSTDIR\.."
SectionEnd
